// The web view with the real browser program under an X server. Run by its
// own ctest entry under xvfb-run (VRB_WEBVIEW_SMOKE=1); skipped elsewhere.
#include "VRBResources.h"
#include "editor/webview/ChildProcessWebViewPeer.h"
#include "editor/webview/WebView.h"
#include "resources/ResourceNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

template <>
struct PRT::TestPeer<QV::ChildProcessWebViewPeer>
{
    static pid_t processId(const QV::ChildProcessWebViewPeer& peer) { return peer.processId; }
};

namespace {

using QV::WebView;

WebView::Resource resourceOf(const void* data, size_t size, const char* mimeType)
{
    WebView::Resource r{std::vector<std::byte>(size), mimeType};
    std::memcpy(r.data.data(), data, size);
    return r;
}

// The fixture page's files, and the bridge's modules from the plug-in's
// resource table under lib/juce/.
std::optional<WebView::Resource> smokeResource(const juce::String& path)
{
    if (path.startsWith("/lib/juce/")) {
        int size = 0;
        const auto name = VRB::resourceNameFor(path.fromLastOccurrenceOf("/", false, false).toStdString());
        const char* data = BinaryData::getNamedResource(name.c_str(), size);
        if (data == nullptr)
            return std::nullopt;
        return resourceOf(data, static_cast<size_t>(size), "text/javascript");
    }
    if (path == "/img/dot.png") {
        juce::Image dot(juce::Image::ARGB, 1, 1, true);
        dot.setPixelAt(0, 0, juce::Colour(255, 0, 0));
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(dot, png);
        return resourceOf(png.getData(), png.getDataSize(), "image/png");
    }
    const auto file = juce::File(VRB_SMOKE_PAGE_FOLDER).getChildFile(path.trimCharactersAtStart("/"));
    if (!file.existsAsFile())
        return std::nullopt;
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return resourceOf(bytes.getData(), bytes.getSize(),
                      file.hasFileExtension("html") ? "text/html" : "text/javascript");
}

struct RecordingWebView : WebView
{
    using WebView::WebView;
    void pageFinishedLoading(const juce::String& url) override { loaded.add(url); }
    juce::StringArray loaded;
};

TEST(WebViewSmoke, PageLoadsModulesCallsNativesAndGetsEvents)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    juce::ScopedJuceInitialiser_GUI juce;

    QV::ChildProcessWebViewPeer* peer = nullptr;
    juce::var report;
    int fromFrame = 0;
    std::unique_ptr<RecordingWebView> view;
    const auto echo = [](const juce::Array<juce::var>& args) { return juce::var(args); };

    auto options = WebView::Options()
                       .withPeer([&peer] {
                           auto made = std::make_unique<QV::ChildProcessWebViewPeer>(std::getenv("VRB_WEBVIEW_HOST"));
                           peer = made.get();
                           return made;
                       })
                       .withInitialisationData("productCode", "VRB")
                       .withInitialisationData("osName", "linux")
                       .withResourceProvider(smokeResource)
                       .withNativeFunction("echoNow", [&](const auto& args, auto complete) { complete(echo(args)); })
                       .withNativeFunction("echoLater",
                                           [&](const auto& args, auto complete) {
                                               juce::Timer::callAfterDelay(
                                                   100, [complete, answer = echo(args)] { complete(answer); });
                                           })
                       .withNativeFunction("sendEvent",
                                           [&](const auto&, auto complete) {
                                               auto* payload = new juce::DynamicObject();
                                               payload->setProperty("x", 1);
                                               view->emitEventIfBrowserIsVisible("test::event", juce::var(payload));
                                               complete(juce::var());
                                           })
                       .withNativeFunction("fromFrame",
                                           [&](const auto&, auto complete) {
                                               ++fromFrame;
                                               complete(juce::var());
                                           })
                       .withNativeFunction("report", [&](const auto& args, auto complete) {
                           report = args[0];
                           complete(juce::var());
                           juce::MessageManager::getInstance()->stopDispatchLoop();
                       });

    view = std::make_unique<RecordingWebView>(options);
    // Not put on the desktop: JUCE 7.0.5's windows need a window manager's
    // atoms that a bare X server lacks. The page runs all the same.
    view->setBounds(0, 0, 400, 300);
    view->setVisible(true);
    view->goToURL(WebView::getResourceProviderRoot() + "index.html");

    // Only a broken page or program lets this fire.
    juce::Timer::callAfterDelay(30000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();

    ASSERT_TRUE(report.isObject()) << "no report from the page";
    EXPECT_FALSE(report.hasProperty("error")) << report["error"].toString();
    EXPECT_EQ(report["modules"].toString(), "helper loaded");
    EXPECT_EQ(juce::JSON::toString(report["initialisationData"], true),
              R"({"productCode": ["VRB"], "osName": ["linux"]})");
    EXPECT_EQ(report["stayedOnPage"].toString(), "juce://juce.backend/index.html");
    EXPECT_EQ(report["windowOpen"].toString(), "refused");
    EXPECT_EQ(juce::JSON::toString(report["now"], true), R"([1, "two", {"three": 3}])");
    EXPECT_EQ(juce::JSON::toString(report["later"], true), R"([1, "two", {"three": 3}])");
    EXPECT_EQ(static_cast<int>(report["event"]["x"]), 1);
    EXPECT_EQ(juce::JSON::toString(report["pixel"], true), "[255, 0, 0, 255]");
    EXPECT_EQ(fromFrame, 0);
    EXPECT_EQ(view->loaded, juce::StringArray({"juce://juce.backend/index.html"}));

    ASSERT_NE(peer, nullptr);
    const pid_t program = PRT::TestPeer<QV::ChildProcessWebViewPeer>::processId(*peer);
    ASSERT_GT(program, 0);
    view.reset();
    // The destructor has reaped the program (within its two seconds).
    EXPECT_EQ(::kill(program, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
