// The web view with the real browser program under an X server: fixture
// pages that exercise the bridge, the lock that keeps the page on its
// origin and the content security policy (against a live listener on
// 127.0.0.1), and the product page from the plug-in's resource table. Run
// by its own ctest entry under xvfb-run (VRB_WEBVIEW_SMOKE=1); skipped
// elsewhere.
#include "../ChildProcessPeer.h"
#include "../LocalListener.h"
#include "VRBResources.h"
#include "editor/JuceWebBrowserComponent.h"
#include "editor/ResourceProvider.h"
#include "editor/webview/ChildProcessWebViewPeer.h"
#include "editor/webview/WebView.h"
#include "resources/ResourceNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

namespace web_view_smoke_test {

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

// A peer factory for the system's browser program, keeping the peer made.
WebView::PeerFactory browserProgram(QV::ChildProcessWebViewPeer** made = nullptr)
{
    return [made] {
        auto peer = std::make_unique<QV::ChildProcessWebViewPeer>(std::getenv("VRB_WEBVIEW_HOST"));
        if (made != nullptr)
            *made = peer.get();
        return peer;
    };
}

void runMessageLoopFor(int ms);

// What a page reported through the native "report", which ends the run.
struct PageReport
{
    juce::var report;

    WebView::Options withReportNative(const WebView::Options& options)
    {
        return options.withNativeFunction("report", [this](const auto& args, auto complete) {
            report = args[0];
            complete(juce::var());
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    }

    // Shows `view` at `url` and runs the message loop until the report came
    // or `timeoutMs` passed.
    void run(WebView& view, const juce::String& url, int timeoutMs = 30000)
    {
        // On the desktop, under the run's window manager
        // (SmokeWindowManager.cpp): the page is shown only while it can be
        // seen.
        view.setBounds(0, 0, 400, 300);
        view.addToDesktop(0);
        view.setVisible(true);
        view.goToURL(url);
        runMessageLoopFor(timeoutMs);
    }
};

// Runs the message loop until something stops it or `ms` have passed.
void runMessageLoopFor(int ms)
{
    auto running = std::make_shared<bool>(true);
    juce::Timer::callAfterDelay(ms, [running] {
        if (*running)
            juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    *running = false;
}

TEST(WebViewSmoke, PageLoadsModulesCallsNativesAndGetsEvents)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    juce::ScopedJuceInitialiser_GUI juce;

    QV::ChildProcessWebViewPeer* peer = nullptr;
    PageReport page;
    std::unique_ptr<RecordingWebView> view;
    const auto echo = [](const juce::Array<juce::var>& args) { return juce::var(args); };

    auto options = WebView::Options()
                       .withPeer(browserProgram(&peer))
                       .withInitialisationData("productCode", "VRB")
                       .withInitialisationData("osName", "linux")
                       .withResourceProvider(smokeResource)
                       .withNativeFunction("echoNow", [&](const auto& args, auto complete) { complete(echo(args)); })
                       .withNativeFunction("echoLater",
                                           [&](const auto& args, auto complete) {
                                               juce::Timer::callAfterDelay(
                                                   100, [complete, answer = echo(args)] { complete(answer); });
                                           })
                       .withNativeFunction("sendEvent", [&](const auto&, auto complete) {
                           auto* payload = new juce::DynamicObject();
                           payload->setProperty("x", 1);
                           view->emitEventIfBrowserIsVisible("test::event", juce::var(payload));
                           complete(juce::var());
                       });

    view = std::make_unique<RecordingWebView>(page.withReportNative(options));
    page.run(*view, WebView::getResourceProviderRoot() + "index.html");

    const auto& report = page.report;
    ASSERT_TRUE(report.isObject()) << "no report from the page";
    EXPECT_FALSE(report.hasProperty("error")) << report["error"].toString();
    EXPECT_EQ(report["modules"].toString(), "helper loaded");
    EXPECT_EQ(juce::JSON::toString(report["initialisationData"], true),
              R"({"productCode": ["VRB"], "osName": ["linux"]})");
    EXPECT_EQ(juce::JSON::toString(report["now"], true), R"([1, "two", {"three": 3}])");
    EXPECT_EQ(juce::JSON::toString(report["later"], true), R"([1, "two", {"three": 3}])");
    EXPECT_EQ(static_cast<int>(report["event"]["x"]), 1);
    EXPECT_EQ(juce::JSON::toString(report["pixel"], true), "[255, 0, 0, 255]");
    EXPECT_EQ(view->loaded, juce::StringArray({"juce://juce.backend/index.html"}));

    ASSERT_NE(peer, nullptr);
    const pid_t program = PRT::TestPeer<QV::ChildProcessWebViewPeer>::processId(*peer);
    ASSERT_GT(program, 0);
    view.reset();
    // The destructor handed the program to the reaper, which reaps it once
    // it has ended (killed two seconds later at the latest): not even a
    // zombie is left. Waited for up to a minute: a loaded machine may keep
    // the reaper off the cores for seconds, a reaper that never reaps stays.
    bool reaped = false;
    for (int i = 0; i < 6000 && !reaped; ++i) {
        reaped = ::kill(program, 0) == -1 && errno == ESRCH;
        if (!reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reaped);
}

// The lock alone, without a content security policy: the page tries to
// leave its origin every way it can (navigation by script and by link, a
// data: top document, new windows by script and by link, a frame of another
// origin) towards a live listener, and tries to call a native from a data:
// frame and from a sandboxed frame of its own origin. The listener hears
// only the one fetch that shows it was reachable.
TEST(WebViewSmoke, LockKeepsThePageOnItsOriginAndTheNativesInItsTopFrame)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::LocalListener listener;

    PageReport page;
    int fromFrame = 0;
    std::unique_ptr<RecordingWebView> view;
    auto options = WebView::Options()
                       .withPeer(browserProgram())
                       .withContentSecurityPolicy({})
                       .withInitialisationData("listener", juce::String(listener.origin()))
                       .withResourceProvider(smokeResource)
                       .withNativeFunction("sendOpenEvent",
                                           [&](const auto&, auto complete) {
                                               view->emitEventIfBrowserIsVisible("test::open", juce::var());
                                               complete(juce::var());
                                           })
                       .withNativeFunction("fromFrame", [&](const auto&, auto complete) {
                           ++fromFrame;
                           complete(juce::var());
                       });
    view = std::make_unique<RecordingWebView>(page.withReportNative(options));
    page.run(*view, WebView::getResourceProviderRoot() + "lock.html");
    runMessageLoopFor(500); // late requests and messages

    const auto& report = page.report;
    ASSERT_TRUE(report.isObject()) << "no report from the page";
    EXPECT_FALSE(report.hasProperty("error")) << report["error"].toString();
    EXPECT_EQ(report["reachable"].toString(), "answered");
    EXPECT_EQ(report["stayedOnPage"].toString(), "juce://juce.backend/lock.html");
    EXPECT_EQ(report["windowOpen"].toString(), "refused");
    EXPECT_EQ(listener.requests(), std::vector<std::string>{"GET /reachable"});
    EXPECT_EQ(fromFrame, 0);
    EXPECT_EQ(report["eventWindowOpen"].toString(), "refused");
    EXPECT_EQ(view->loaded, juce::StringArray({"juce://juce.backend/lock.html"}));
}

// The product page's policy on a fixture page: every kind of request to the
// live listener is refused in the page (the listener hears nothing), while
// the page's own origin still serves files and images.
TEST(WebViewSmoke, PagePolicyKeepsEveryRequestOnThePagesOrigin)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::LocalListener listener;

    PageReport page;
    auto options = WebView::Options()
                       .withPeer(browserProgram())
                       .withContentSecurityPolicy(QV::JuceWebBrowserComponent::pageContentSecurityPolicy)
                       .withInitialisationData("listener", juce::String(listener.origin()))
                       .withResourceProvider(smokeResource);
    RecordingWebView view(page.withReportNative(options));
    page.run(view, WebView::getResourceProviderRoot() + "policy.html");
    runMessageLoopFor(500);

    const auto& report = page.report;
    ASSERT_TRUE(report.isObject()) << "no report from the page";
    EXPECT_FALSE(report.hasProperty("error")) << report["error"].toString();
    EXPECT_EQ(listener.requests(), std::vector<std::string>{});
    // Each request was refused by the policy (not lost on the way): one
    // violation each, a frame's address given by its origin only.
    const auto origin = listener.origin();
    const auto socketOrigin = "ws" + origin.substr(4);
    std::vector<std::string> violations;
    for (const auto& v : *report["violations"].getArray())
        violations.push_back(v.toString().toStdString());
    std::sort(violations.begin(), violations.end());
    std::vector<std::string> expected{"connect-src " + origin + "/beacon",
                                      "connect-src " + origin + "/fetch",
                                      "connect-src " + socketOrigin + "/websocket",
                                      "font-src " + origin + "/font.woff2",
                                      "frame-src " + origin,
                                      "img-src " + origin + "/image.png",
                                      "script-src-elem " + origin + "/script.js",
                                      "style-src-elem " + origin + "/style.css"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(violations, expected);
    EXPECT_EQ(report["ownImage"].toString(), "loaded");
    EXPECT_EQ(static_cast<int>(report["ownFile"]), 200);
}

// The product page as the editor serves it, from the plug-in's table, with
// the test's probe module added to the entry document.
std::optional<WebView::Resource> productPageResource(const QV::JuceWebBrowserComponent& browser,
                                                     const juce::String& path)
{
    if (path == "/js/page-probe.js")
        return smokeResource(path);
    auto resource = QV::getResource(browser, path, {BinaryData::getNamedResource, {}, {}});
    if (resource && browser.getRelativePath(path) == "VRB.html") {
        const auto html = juce::String::fromUTF8(reinterpret_cast<const char*>(resource->data.data()),
                                                 static_cast<int>(resource->data.size()))
                              .replace("</body>", "<script type=\"module\" src=\"/js/page-probe.js\"></script></body>");
        const auto utf8 = html.toStdString();
        resource = resourceOf(utf8.data(), utf8.size(), "text/html");
    }
    return resource;
}

juce::var pluginParameter(const char* name, int index, double value, const char* unit, double min, double max)
{
    auto* param = new juce::DynamicObject();
    param->setProperty("name", name);
    param->setProperty("index", index);
    param->setProperty("value", value);
    param->setProperty("unit", unit);
    param->setProperty("min", min);
    param->setProperty("max", max);
    param->setProperty("default", value);
    param->setProperty("exponent", 1.0);
    return juce::var(param);
}

// A state reply with the Lite parameters and one factory program.
juce::var pluginState()
{
    juce::Array<juce::var> params{pluginParameter("Sphere", 0, 0, "", 0, 1),
                                  pluginParameter("Decay", 1, 50, "%", 0, 100),
                                  pluginParameter("Amount", 2, 100, "%", 0, 100),
                                  pluginParameter("Azimuth", 3, 0, "&deg;", -180, 180),
                                  pluginParameter("Elevation", 4, 0, "&deg;", -90, 90),
                                  pluginParameter("Width", 5, 100, "%", 0, 100),
                                  pluginParameter("Volume", 6, 0, "dB", -18, 18)};
    auto state = juce::JSON::parse(R"({"isBypassed": false, "track": {"name": "Track 1"}, "settings": {}, "state": null,
        "uiState": null, "programs": {"categories": [{"name": "factory", "items": ["Factory/Default"]},
        {"name": "user", "items": []}], "current": {"type": 0, "index": 0, "name": "Factory/Default"}}})");
    state.getDynamicObject()->setProperty("params", params);
    return state;
}

struct RepeatingTimer : juce::Timer
{
    std::function<void()> tick;
    void timerCallback() override { tick(); }
};

// The product page in the browser view as the editor shows it, under its
// policy, given a state and then meter frames every 47 ms until its probe
// reports. `probe` is the probe's task (the initialisation value "probe").
struct ProductPageRun
{
    juce::var stateRequest;
    juce::var report;

    void run(const juce::String& probe)
    {
        std::unique_ptr<QV::JuceWebBrowserComponent> view;
        RepeatingTimer meters;
        meters.tick = [&view] {
            // A 0.5 sine at the input and its reverberation.
            const auto frame = juce::JSON::parse(R"({"peak": {"dry": [0.5, 0.5], "wet": [0.2, 0.15]},
                                                     "rms": {"dry": [0.354, 0.3], "wet": [0.14, 0.1]}})");
            view->emitEventIfBrowserIsVisible("juce::draw", frame);
        };
        const auto answerTrue = [](const auto&, auto complete) { complete(juce::var(true)); };

        PageReport page;
        auto options =
            WebView::Options()
                .withPeer(browserProgram())
                .withInitialisationData("osName", "win")
                .withInitialisationData("vendorName", "Quorrel by Tandrel")
                .withInitialisationData("productCode", "VRB")
                .withInitialisationData("productName", "Vellumor Reverb Lite")
                .withInitialisationData("productVersion", "1.0.4")
                .withInitialisationData("productVersionName", "Lite")
                .withInitialisationData("productBuildNumber", "0")
                .withInitialisationData("productBuildTimestamp", "1790336929")
                .withInitialisationData("probe", probe)
                .withResourceProvider([&view](const juce::String& path) { return productPageResource(*view, path); })
                .withNativeFunction("getPluginState",
                                    [&](const auto& args, auto complete) {
                                        stateRequest = juce::var(args);
                                        complete(pluginState());
                                        meters.startTimer(47);
                                    })
                .withNativeFunction("checkForUpdate", answerTrue)
                .withNativeFunction("setState", answerTrue);

        view = std::make_unique<QV::JuceWebBrowserComponent>(page.withReportNative(options));
        view->setBounds(0, 0, 817, 322);
        view->addToDesktop(0);
        view->setVisible(true);
        view->goToURL(QV::JuceWebBrowserComponent::getRootURL());
        runMessageLoopFor(40000);
        meters.stopTimer();
        report = page.report;
        view.reset();
    }
};

TEST(WebViewSmoke, ProductPageAsksForItsStateAndDrawsMeterFramesWithinItsPolicy)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    juce::ScopedJuceInitialiser_GUI juce;

    ProductPageRun page;
    page.run("meters");
    const auto& report = page.report;

    EXPECT_EQ(juce::JSON::toString(page.stateRequest, true),
              R"(["Sphere", "Azimuth", "Elevation", "Width", "Decay", "Amount", "Volume"])");
    ASSERT_TRUE(report.isObject()) << "no report from the page";
    EXPECT_FALSE(report.hasProperty("error")) << report["error"].toString();
    EXPECT_EQ(report["title"].toString(), "Vellumor Reverb Lite");
    EXPECT_EQ(report["aboutEntry"].toString(), "About Vellumor Reverb Lite");
    EXPECT_TRUE(static_cast<bool>(report["shown"]));
    EXPECT_EQ(juce::JSON::toString(report["errors"], true), "[]");
    EXPECT_EQ(juce::JSON::toString(report["violations"], true), "[]");
    EXPECT_GE(static_cast<int>(report["frames"]), 10);
    EXPECT_GT(static_cast<double>(report["litShare"]), 0.05);
    std::cout << "product page in WebKit: one onDraw " << static_cast<double>(report["drawMs"])
              << " ms, animation frames " << static_cast<double>(report["frameIntervalMs"]) << " ms apart\n";
}

// The name dialog's Paste, chosen from its field's context menu as the user
// does, puts the system clipboard's text into the field.
TEST(WebViewSmoke, PasteFromTheNameFieldsMenuPutsTheClipboardTextInTheField)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SystemClipboard::copyTextToClipboard("Cathedral 2");

    ProductPageRun page;
    page.run("paste");
    const auto& report = page.report;

    ASSERT_TRUE(report.isObject()) << "no report from the page";
    EXPECT_FALSE(report.hasProperty("error")) << report["error"].toString();
    const auto& paste = report["paste"];
    EXPECT_TRUE(static_cast<bool>(paste["menuShown"]));
    EXPECT_TRUE(static_cast<bool>(paste["focused"]));
    EXPECT_EQ(paste["value"].toString(), "Cathedral 2");
}

} // namespace

} // namespace web_view_smoke_test
