// The line protocol of the stdio browser engine: what it writes for each
// call of the web view, and what it makes of the lines it receives.

#include "StdioWebViewPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stdio_web_view_peer_test {

namespace {

using vrbtest::StdioWebViewPeer;

// Logs each callback as one string, its kind followed by its argument, so a test can compare
// kinds, arguments and order in a single check.
struct RecordingClient : QV::WebViewPeer::Client {
    std::vector<std::string> calls;

    std::optional<QV::WebViewResource> resourceRequested(const juce::String& path) override
    {
        calls.push_back("request " + path.toStdString());
        // One path is known and any other gives no resource, which lets a test reach both forms of
        // the reply.
        if (path != "/js/a.js")
            return std::nullopt;
        QV::WebViewResource resource;
        // Three bytes fill exactly four Base64 characters, so the body expected for them has no
        // padding.
        for (const char c : std::string("ok\n"))
            resource.data.push_back(static_cast<std::byte>(c));
        resource.mimeType = "text/javascript";
        return resource;
    }
    void messageFromPage(const juce::String& json) override { calls.push_back("message " + json.toStdString()); }
    void pageLoaded(const juce::String& url) override { calls.push_back("loaded " + url.toStdString()); }
};

// The peer's writer appends to lines, so lines is declared before the peer and outlives it. The
// same holds for the client, whose address the peer keeps from start onwards.
struct StdioWebViewPeerTest : ::testing::Test {
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::string> lines;
    RecordingClient client;
    StdioWebViewPeer peer{[this](const std::string& line) { lines.push_back(line); }};

    // Drops the line that start itself writes, so a test sees only what its own calls produce.
    void start()
    {
        QV::WebViewPeer::Setup setup;
        setup.initialisationDataJson = R"({"productName": ["Vellumor Reverb Lite"], "osName": ["win"]})";
        peer.start(client, setup);
        lines.clear();
    }
    juce::var lastLine() const { return lines.empty() ? juce::var() : juce::JSON::parse(lines.back()); }
};

TEST_F(StdioWebViewPeerTest, StartGivesTheInitialisationDataBridgeScriptAndPolicyOnOneLine)
{
    QV::WebViewPeer::Setup setup;
    setup.initialisationDataJson = R"({"productName": ["Vellumor Reverb Lite"], "osName": ["win"]})";
    setup.developerExtras = true;
    setup.contentSecurityPolicy = "default-src 'self'; img-src 'self' data:";
    peer.start(client, setup);

    ASSERT_EQ(lines.size(), 1u);
    // A reader that splits its input at newlines would take a raw one as the end of the message,
    // so the script's line breaks may occur only in escaped form.
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
    const auto start = juce::JSON::parse(lines[0]);
    EXPECT_EQ(start["type"].toString(), "start");
    // These lookups work only when the initialisation data is nested as an object; on a string
    // they would find nothing.
    EXPECT_EQ(start["initialisationData"]["productName"][0].toString(), "Vellumor Reverb Lite");
    EXPECT_EQ(start["initialisationData"]["osName"][0].toString(), "win");
    EXPECT_TRUE(start["backend"].toString().contains("function vrbCreateJuceBackend("));
    EXPECT_TRUE(static_cast<bool>(start["developerExtras"]));
    EXPECT_EQ(start["contentSecurityPolicy"].toString(), "default-src 'self'; img-src 'self' data:");
}

TEST_F(StdioWebViewPeerTest, EachCallOfTheWebViewIsOneLine)
{
    start();
    peer.goToURL("juce://juce.backend/");
    peer.setPageBounds({0, 0, 817, 322});
    // An empty rectangle has to be written as well, since zero by zero is what hides the page.
    peer.setPageBounds({});
    peer.sendToPage(R"({"eventId":"juce::param","payload":{"index":1,"value":62.5}})");

    const std::vector<std::string> expected{
        R"({"type": "navigate", "url": "juce://juce.backend/"})",
        R"({"type": "bounds", "width": 817, "height": 322})",
        R"({"type": "bounds", "width": 0, "height": 0})",
        R"({"type": "page", "text": "{\"eventId\":\"juce::param\",\"payload\":{\"index\":1,\"value\":62.5}}"})",
    };
    // The loop below indexes both vectors by the expected size, so a wrong count must end the test
    // here.
    ASSERT_EQ(lines.size(), expected.size());
    // Both sides are parsed and printed again in the same way, so spacing does not count, but the
    // order of the properties does.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(juce::JSON::toString(juce::JSON::parse(lines[i]), true),
                  juce::JSON::toString(juce::JSON::parse(expected[i]), true))
            << lines[i];
}

TEST_F(StdioWebViewPeerTest, RequestsAreAnsweredWithTheClientsResourceInBase64)
{
    start();
    ASSERT_TRUE(peer.receive(R"({"type": "request", "id": 7, "path": "/js/a.js"})"));
    ASSERT_TRUE(peer.receive(R"({"type": "request", "id": 8, "path": "/lib/img/resizer-nw-se.svg"})"));

    EXPECT_EQ(client.calls, (std::vector<std::string>{"request /js/a.js", "request /lib/img/resizer-nw-se.svg"}));
    ASSERT_EQ(lines.size(), 2u);
    const auto found = juce::JSON::parse(lines[0]);
    EXPECT_EQ(found["type"].toString(), "resource");
    EXPECT_EQ(static_cast<int>(found["id"]), 7);
    EXPECT_TRUE(static_cast<bool>(found["found"]));
    EXPECT_EQ(found["mime"].toString(), "text/javascript");
    EXPECT_EQ(found["body"].toString(), "b2sK"); // "ok\n"
    const auto missing = juce::JSON::parse(lines[1]);
    EXPECT_EQ(static_cast<int>(missing["id"]), 8);
    EXPECT_FALSE(static_cast<bool>(missing["found"]));
    // The property must be absent, not empty, because an empty body would mean a resource without
    // bytes.
    EXPECT_FALSE(missing.hasProperty("body"));
}

TEST_F(StdioWebViewPeerTest, MessagesAndLoadsReachTheClientAndOtherLinesAreLeftToTheCaller)
{
    start();
    // taken is what receive must return, and calls is what the client must have logged for that
    // line.
    struct Case {
        std::string line;
        bool taken;
        std::vector<std::string> calls;
    };
    // The control line is well formed but of a type the peer does not know, so it is handed back.
    // The last two are declined earlier: one does not parse, the other is an array.
    const std::vector<Case> cases{
        {R"({"type": "message", "text": "{\"eventId\":\"__juce__invoke\"}"})",
         true,
         {R"(message {"eventId":"__juce__invoke"})"}},
        {R"({"type": "loaded", "url": "http://vrb.test/"})", true, {"loaded http://vrb.test/"}},
        {R"({"type": "control", "id": 1, "command": "log"})", false, {}},
        {"not json", false, {}},
        {"[1, 2]", false, {}},
    };
    for (const auto& c : cases) {
        client.calls.clear();
        EXPECT_EQ(peer.receive(c.line), c.taken) << c.line;
        EXPECT_EQ(client.calls, c.calls) << c.line;
    }
    // None of these lines asks for a reply, so nothing may be written, even for those the peer
    // declines.
    EXPECT_TRUE(lines.empty());
}

TEST_F(StdioWebViewPeerTest, NothingReachesAClientBeforeStart)
{
    // After start this same line is accepted; here only the missing client makes the peer decline
    // it.
    EXPECT_FALSE(peer.receive(R"({"type": "loaded", "url": "http://vrb.test/"})"));
    EXPECT_TRUE(client.calls.empty());
}

} // namespace

} // namespace stdio_web_view_peer_test
