// Hostile input against the editor's readers of outside data: the one JSON
// reader behind them, the update service's reply, the page's messages and
// the web view program's frame headers. Each input that once crashed, hung
// or misread is kept here.

#include "ChildProcessPeer.h"
#include "EditorFixture.h"

#include "plugin/JsonToVar.h"

#include <gtest/gtest.h>

namespace hostile_editor_input_test {

namespace {

using testsupport::countOccurrences;

// The params array, the payload and the outer object are left open here. A complete message needs
// a suffix such as ],"resultId":92}} after its parameters; a text that appends only brackets stays
// unclosed.
const std::string invokePrefix = R"({"eventId":"__juce__invoke","payload":{"name":"setState","params":[)";

// {"m4097": 0, ..., "m1": 0}: one member more than an object may have.
std::string objectOf4097Members()
{
    std::string text = "{";
    // The names differ, so dropping duplicates could not bring the count back down to 4096. At i =
    // 1 the closing brace takes the place of the comma.
    for (int i = 4097; i >= 1; --i)
        text += "\"m" + std::to_string(i) + "\": 0" + (i > 1 ? "," : "}");
    return text;
}

// An empty optional means the text was refused. The reason is dropped here; refusalOf returns it.
std::optional<juce::var> read(std::string_view text, QV::OutsideJsonLimits limits = {})
{
    std::string error;
    return QV::readOutsideJson(text, limits, error);
}

std::string refusalOf(std::string_view text, QV::OutsideJsonLimits limits = {})
{
    std::string error;
    // Only the first 80 characters go into a failure message, since some inputs are 100,000
    // brackets long. The check does not end the test, so the reason is still returned for the
    // caller to compare.
    EXPECT_FALSE(QV::readOutsideJson(text, limits, error)) << text.substr(0, 80);
    return error;
}

TEST(OutsideJsonReader, SizeAndDepthAreBoundedExactly)
{
    // The quotes count towards the size: 8 digits and 2 quotes make 10 bytes, while 9 digits make
    // 11.
    EXPECT_TRUE(read("\"12345678\"", {10, 64}));
    EXPECT_EQ(refusalOf("\"123456789\"", {10, 64}), "longer than 10 bytes");
    EXPECT_TRUE(read("[[[]]]", {100, 3}));
    EXPECT_EQ(refusalOf("[[[[]]]]", {100, 3}), "JSON nested deeper than 3 levels");
    // Without limits given, the defaults of OutsideJsonLimits apply: 64 open arrays are read and
    // the 65th is refused.
    EXPECT_TRUE(read(std::string(64, '[') + std::string(64, ']')));
    EXPECT_EQ(refusalOf(std::string(65, '[') + std::string(65, ']')), "JSON nested deeper than 64 levels");
}

TEST(OutsideJsonReader, ValuesAsTheEditorUsesThem)
{
    const auto value = read(R"({"b": [1, 2147483648, 0.5, "t\u00e9", true, null], "a": {}})");
    ASSERT_TRUE(value);
    auto* object = value->getDynamicObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getProperties().getName(0).toString(), "b"); // in the text's order
    const auto& b = (*value)["b"];
    EXPECT_TRUE(b[0].isInt());
    EXPECT_TRUE(b[1].isInt64());
    EXPECT_EQ(static_cast<juce::int64>(b[1]), 2147483648LL);
    EXPECT_EQ(static_cast<double>(b[2]), 0.5);
    EXPECT_EQ(b[3].toString(), juce::String::fromUTF8("t\xc3\xa9"));
    EXPECT_TRUE(b[4].isBool());
    EXPECT_TRUE(b[5].isVoid());
    EXPECT_TRUE((*value)["a"].isObject());
}

// The inputs that reached JUCE's recursive parser from the three paths.
TEST(OutsideJsonReader, FoundInputsAreRefusedOrReadAtTheirTrueValue)
{
    const std::pair<const char*, std::string> refused[] = {
        {"update reply of 65,536 [", std::string(65536, '[')},
        {"frame header of 59,000 [", std::string(59000, '[')},
        {"page message of 100,000 [", std::string(100000, '[')},
        {"single-quoted quote hiding 100,000 [", invokePrefix + "'\"'," + std::string(100000, '[')},
        {"cut-off UTF-8 sequence", "\xfb\x7b"},
        {"number beyond a double", "1e2222222222"},
    };
    // The wording of the reason is left open here; it only has to be present, as an empty one
    // would tell the log nothing.
    for (const auto& [label, text] : refused)
        EXPECT_FALSE(refusalOf(text).empty()) << label;

    // JUCE's parser read this as 7766279631452241919.
    const auto big = read("99999999999999999999");
    ASSERT_TRUE(big);
    // The 20 digits exceed the int64 maximum of about 9.22e18, so the value has to become a
    // double. 1e20 has an exact double, which is why it can be compared without a tolerance.
    EXPECT_TRUE(big->isDouble());
    EXPECT_EQ(static_cast<double>(*big), 1e20);
}

struct HostileEditorInput : testsupport::EditorFixture
{
    void openPage()
    {
        open();
        call("getPluginState", "[]");
        takeEvents();
    }

    // The payload of the one "juce::versioncheck" event the next tick sends.
    juce::var versionCheckAfter(const std::string& reply)
    {
        processor->handleUpdateCheckResult(reply);
        // Events left from before the tick are dropped, so the count below covers this one tick.
        record->messagesToPage.clear();
        editor->timerCallback();
        EXPECT_EQ(record->messagesToPage.size(), 1u);
        // The size check above does not stop the test, so front() is reached only when there is a
        // message; otherwise the checks go on with a void value.
        const auto message =
            record->messagesToPage.empty() ? juce::var() : juce::JSON::parse(record->messagesToPage.front());
        EXPECT_EQ(message["eventId"].toString(), "juce::versioncheck");
        record->messagesToPage.clear();
        return message["payload"];
    }
};

TEST_F(HostileEditorInput, UpdateRepliesAreReadWithinTheirBounds)
{
    openPage();
    // The two quotes and the v's between them fill the limit to the byte. One space more, which
    // JSON allows after a value, is then refused for its length alone.
    const std::string atLimit = std::string("\"").append(QV::maxUpdateReplyBytes - 2, 'v').append("\"");
    const struct
    {
        const char* label;
        std::string reply;
        std::string refusal; // empty: read
    } cases[] = {
        {"65,536 [", std::string(65536, '['), "update reply refused: JSON nested deeper than 64 levels"},
        {"number beyond a double", R"({"status": "success", "data": {"version": 1e2222222222}})",
         "update reply refused: not valid JSON"},
        {"one byte too long", atLimit + " ", "update reply refused: longer than 65536 bytes"},
        {"not JSON", "<html>", "update reply refused: not valid JSON"},
        {"an object of 4,097 members", objectOf4097Members(),
         "update reply refused: JSON object with more than 4096 members"},
        {"at the limit", atLimit, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The log keeps growing over the cases and "not valid JSON" is expected from two of them,
        // so each case checks for one more line than before. The case that is read has no line to
        // count.
        const int before = c.refusal.empty() ? 0 : countOccurrences(data.logText(), c.refusal);
        const auto payload = versionCheckAfter(c.reply);
        if (c.refusal.empty()) {
            EXPECT_EQ(payload.toString().length(), static_cast<int>(QV::maxUpdateReplyBytes) - 2);
        } else {
            // A refused reply still raises the event, with null as its payload, so the page gets
            // an answer either way.
            EXPECT_TRUE(payload.isVoid());
            EXPECT_EQ(countOccurrences(data.logText(), c.refusal), before + 1);
        }
    }

    // The number is written into the event's JSON and parsed again by versionCheckAfter, so this
    // covers its way out to the page as well as the reading.
    const auto version = versionCheckAfter(R"({"status": "success", "data": {"version": 99999999999999999999}})");
    EXPECT_EQ(version["status"].toString(), "success");
    EXPECT_EQ(static_cast<double>(version["data"]["version"]), 1e20);
}

TEST_F(HostileEditorInput, PageMessagesThatReachedTheParserAreDroppedAndLogged)
{
    openPage();
    // A known state and parameter value are set first, so that a refused message which still took
    // effect would show at the end.
    EXPECT_EQ(call("setState", R"([{"kept": true}])"), juce::var("true"));
    call("setParamValue", "[1, 80]"); // Decay
    auto* decay = processor->getParameters()[1];
    const float decayBefore = decay->getValue();

    // The brackets balance, so with the matching suffix the message is well formed and only its
    // depth of more than 64 levels can get it refused.
    const std::string deep100 = std::string(100, '[') + std::string(100, ']');
    const std::pair<const char*, std::string> corpus[] = {
        {"100,000 [", std::string(100000, '[')},
        // JUCE read the single-quoted string; the depth check saw a string
        // opening there and never closing, so the value behind it went
        // unchecked and was stored 100 levels deep.
        {"single-quoted quote, then a value 100 deep", invokePrefix + "'\"'," + deep100 + R"(],"resultId":90}})"},
        {"single-quoted quote, then 100,000 [", invokePrefix + "'\"'," + std::string(100000, '[')},
        {"number beyond a double",
         R"({"eventId":"__juce__invoke","payload":{"name":"setParamValue","params":[1, 1e2222222222],"resultId":91}})"},
        {"a value 100 deep", invokePrefix + deep100 + R"(],"resultId":92}})"},
        {"an object of 4,097 members", invokePrefix + objectOf4097Members() + R"(],"resultId":93}})"},
    };
    for (const auto& [label, text] : corpus) {
        SCOPED_TRACE(label);
        const int before = countOccurrences(data.logText(), "page message refused");
        record->messagesToPage.clear();
        // The text goes straight to the client because callNative would wrap it in a complete
        // envelope of its own, and these messages must arrive broken or unclosed as they are.
        record->client->messageFromPage(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        EXPECT_TRUE(record->messagesToPage.empty()); // no native ran, so no answer
        EXPECT_EQ(countOccurrences(data.logText(), "page message refused"), before + 1);
    }
    EXPECT_EQ(juce::JSON::toString(processor->getPluginData().getPluginState(), true), R"({"kept": true})");
    // The corpus holds a setParamValue for this same parameter with a number beyond a double.
    // Comparing with the value read earlier makes the check independent of the scale getValue
    // uses.
    EXPECT_EQ(decay->getValue(), decayBefore);
}

// A client that records what the peer hands it.
struct RecordingClient : QV::WebViewPeer::Client
{
    std::optional<QV::WebViewResource> resourceRequested(const juce::String& path) override
    {
        requests.add(path);
        return std::nullopt;
    }
    void messageFromPage(const juce::String& json) override { messages.add(json); }
    void pageLoaded(const juce::String& url) override { loads.add(url); }

    juce::StringArray requests, messages, loads;
};

TEST_F(HostileEditorInput, FrameHeadersFromTheProgramAreReadWithinBounds)
{
    using FramePeer = PRT::TestPeer<QV::ChildProcessWebViewPeer>;
    // The peer is not started; the client is set directly through TestPeer and the headers are
    // handed to handleFrame, as if they had come from the program.
    QV::ChildProcessWebViewPeer peer({});
    RecordingClient client;
    FramePeer::setClient(peer, client);

    // The first three headers and the last are stopped by the JSON reader. The numeric type and
    // the bare array are valid JSON and fail only the later check of the header's shape. Quotes
    // are looked for in the escaped form in which the log holds them.
    const std::pair<std::string, std::string> corpus[] = {
        {std::string(59000, '['), "frame from the web view program refused: JSON nested deeper than 64 levels"},
        {"\xfb\x7b", "frame from the web view program refused: not valid JSON"},
        {R"({"type": "message", "text": "x", "n": 1e2222222222})",
         "frame from the web view program refused: not valid JSON"},
        {R"({"type": 5, "text": "x"})",
         "frame from the web view program refused: not an object with a text &quot;type&quot;"},
        {R"(["message"])", "frame from the web view program refused: not an object with a text &quot;type&quot;"},
        {objectOf4097Members(), "frame from the web view program refused: JSON object with more than 4096 members"},
    };
    for (const auto& [header, line] : corpus) {
        SCOPED_TRACE(header.substr(0, 40));
        const int before = countOccurrences(data.logText(), line);
        FramePeer::handleFrame(peer, header);
        EXPECT_EQ(countOccurrences(data.logText(), line), before + 1);
    }
    // Checked once after the whole corpus: the client collects over all the headers, so a single
    // one passed on would show here.
    EXPECT_TRUE(client.messages.isEmpty());
    EXPECT_TRUE(client.loads.isEmpty());
    EXPECT_TRUE(client.requests.isEmpty());

    // The same peer must still accept good frames after the refusals. The message text is JSON
    // inside a JSON string: one level of escaping is removed and the inner text reaches the client
    // as a string.
    FramePeer::handleFrame(peer, R"({"type": "message", "text": "{\"eventId\": \"x\"}"})");
    FramePeer::handleFrame(peer, R"({"type": "loaded", "url": "juce://juce.backend/"})");
    EXPECT_EQ(client.messages, juce::StringArray({R"({"eventId": "x"})"}));
    EXPECT_EQ(client.loads, juce::StringArray({"juce://juce.backend/"}));
}

} // namespace

} // namespace hostile_editor_input_test
