// The web view with the real browser program under an X server: a fixture
// page that exercises the bridge, and the product page from the plug-in's
// resource table. Run by its own ctest entry under xvfb-run
// (VRB_WEBVIEW_SMOKE=1); skipped elsewhere.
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
#include <filesystem>
#include <iostream>

// Gives the test the process id that the peer keeps. It stands outside the unnamed namespace
// because a specialisation must be declared in a namespace that encloses its template.
template <>
struct PRT::TestPeer<QV::ChildProcessWebViewPeer>
{
    static pid_t processId(const QV::ChildProcessWebViewPeer& peer) { return peer.processId; }
};

namespace {

using QV::WebView;

// Copies the bytes, so the source may go after the call, as the PNG stream and the file's memory
// block in `smokeResource` do.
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
        // Only the part after the last slash counts: "/lib/juce/index.js" is looked up under the
        // name that `resourceNameFor` makes of "index.js".
        const auto name = VRB::resourceNameFor(path.fromLastOccurrenceOf("/", false, false).toStdString());
        const char* data = BinaryData::getNamedResource(name.c_str(), size);
        if (data == nullptr)
            return std::nullopt;
        return resourceOf(data, static_cast<size_t>(size), "text/javascript");
    }
    if (path == "/img/dot.png") {
        // One opaque red pixel, made in memory, which matches the [255, 0, 0, 255] that the first
        // test expects in the report.
        juce::Image dot(juce::Image::ARGB, 1, 1, true);
        dot.setPixelAt(0, 0, juce::Colour(255, 0, 0));
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(dot, png);
        return resourceOf(png.getData(), png.getDataSize(), "image/png");
    }
    // The leading slash has to go: `getChildFile` takes an absolute path as it is and would leave
    // the fixture folder.
    const auto file = juce::File(VRB_SMOKE_PAGE_FOLDER).getChildFile(path.trimCharactersAtStart("/"));
    if (!file.existsAsFile())
        return std::nullopt;
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    // Whatever is not .html is served as JavaScript, the type browsers demand for module scripts.
    // A fixture file of another kind needs a case of its own.
    return resourceOf(bytes.getData(), bytes.getSize(),
                      file.hasFileExtension("html") ? "text/html" : "text/javascript");
}

// Keeps the URL of each finished load in order, so a second load or a move to another page shows
// up in the list.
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

    // A borrowed pointer, set when the view asks for its peer. The view owns the peer, so this is
    // valid only until `view` is reset.
    QV::ChildProcessWebViewPeer* peer = nullptr;
    juce::var report;
    int fromFrame = 0;
    // Declared before the options because `sendEvent` captures it by reference. It is still empty
    // then, and is filled before the page is loaded and can call anything.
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
                                               // Completes from the message loop, after the native
                                               // function has returned. The answer is therefore
                                               // built at once and captured by value, together with
                                               // `complete`, instead of keeping a reference to
                                               // `args`.
                                               juce::Timer::callAfterDelay(
                                                   100, [complete, answer = echo(args)] { complete(answer); });
                                           })
                       .withNativeFunction("sendEvent",
                                           [&](const auto&, auto complete) {
                                               auto* payload = new juce::DynamicObject();
                                               payload->setProperty("x", 1);
                                               // The event goes out before the call is completed,
                                               // so a page has to be listening before it makes this
                                               // call.
                                               view->emitEventIfBrowserIsVisible("test::event", juce::var(payload));
                                               complete(juce::var());
                                           })
                       .withNativeFunction("fromFrame",
                                           [&](const auto&, auto complete) {
                                               // Counts calls that must not arrive: the test
                                               // expects zero at the end.
                                               ++fromFrame;
                                               complete(juce::var());
                                           })
                       .withNativeFunction("report", [&](const auto& args, auto complete) {
                           // Without arguments `args[0]` is a void var, which then fails the
                           // `isObject` check after the loop. The report is stored and the call
                           // completed before the loop is told to stop.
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
    // Blocks until `report` or the time limit stops the loop; the native functions and the delayed
    // answer run inside it. After a timeout `report` is still void.
    juce::MessageManager::getInstance()->runDispatchLoop();

    ASSERT_TRUE(report.isObject()) << "no report from the page";
    EXPECT_FALSE(report.hasProperty("error")) << report["error"].toString();
    EXPECT_EQ(report["modules"].toString(), "helper loaded");
    // Each value reaches the page in an array, even a single one: "VRB" arrives as ["VRB"].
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
    // Read while the view still exists, since `peer` dangles after the reset below.
    const pid_t program = PRT::TestPeer<QV::ChildProcessWebViewPeer>::processId(*peer);
    // `kill` takes zero or a negative id as a group of processes, so the check below would say
    // nothing about this program.
    ASSERT_GT(program, 0);
    view.reset();
    // The destructor has reaped the program (within its two seconds).
    EXPECT_EQ(::kill(program, 0), -1);
    // Signal 0 sends nothing and only asks whether the process exists. An ended process that has
    // not been waited for still counts as existing, so ESRCH shows that it was reaped as well.
    EXPECT_EQ(errno, ESRCH);
}

// The product page as the editor serves it, from the plug-in's table, with
// the test's probe module added to the entry document.
std::optional<WebView::Resource> productPageResource(const QV::JuceWebBrowserComponent& browser,
                                                     const juce::String& path)
{
    // Answered before the table is asked: `smokeResource` finds js/page-probe.js in the fixture
    // folder and serves it as JavaScript.
    if (path == "/js/page-probe.js")
        return smokeResource(path);
    auto resource = QV::getResource(browser, path, {BinaryData::getNamedResource, {}, {}});
    // Compared by relative path, so that "/" and "/VRB.html" both get the probe.
    if (resource && browser.getRelativePath(path) == "VRB.html") {
        // The bytes carry no terminating zero, so their count is passed along. Without a "</body>"
        // the page would be served unchanged, no report would come, and the test would run into
        // its time limit.
        const auto html = juce::String::fromUTF8(reinterpret_cast<const char*>(resource->data.data()),
                                                 static_cast<int>(resource->data.size()))
                              .replace("</body>", "<script type=\"module\" src=\"/js/page-probe.js\"></script></body>");
        // The resource's size counts UTF-8 bytes, which can be more than the characters in `html`.
        const auto utf8 = html.toStdString();
        resource = resourceOf(utf8.data(), utf8.size(), "text/html");
    }
    return resource;
}

// `value` also serves as the default, and the exponent is 1 throughout: Decay, made with 50, has
// both its value and its default at 50. The returned var holds a counted reference that frees the
// object.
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
    // The indices follow the order of this list. The request that the test expects names the same
    // seven in another order, so the reply does not follow the request's.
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
    // Changes the object that `state` refers to, not a copy. Text that fails to parse would give a
    // void var and a null pointer here, so the JSON above must stay valid.
    state.getDynamicObject()->setProperty("params", params);
    return state;
}

// Set `tick` before starting the timer: calling an empty `std::function` throws.
struct RepeatingTimer : juce::Timer
{
    std::function<void()> tick;
    void timerCallback() override { tick(); }
};

TEST(WebViewSmoke, ProductPageAsksForItsStateAndDrawsMeterFrames)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    juce::ScopedJuceInitialiser_GUI juce;

    std::unique_ptr<QV::JuceWebBrowserComponent> view;
    juce::var stateRequest;
    juce::var report;
    // Declared after `view`, so it is destroyed first and cannot tick at a view that is gone.
    RepeatingTimer meters;
    meters.tick = [&view] {
        // A 0.5 sine at the input and its reverberation.
        const auto frame = juce::JSON::parse(R"({"peak": {"dry": [0.5, 0.5], "wet": [0.2, 0.15]},
                                                 "rms": {"dry": [0.354, 0.3], "wet": [0.14, 0.1]}})");
        view->emitEventIfBrowserIsVisible("juce::draw", frame);
    };
    const auto answerTrue = [](const auto&, auto complete) { complete(juce::var(true)); };

    auto options =
        WebView::Options()
            .withPeer([] { return std::make_unique<QV::ChildProcessWebViewPeer>(std::getenv("VRB_WEBVIEW_HOST")); })
            .withInitialisationData("osName", "win")
            .withInitialisationData("vendorName", "Quorrel by Tandrel")
            .withInitialisationData("productCode", "VRB")
            .withInitialisationData("productName", "Vellumor Reverb Lite")
            .withInitialisationData("productVersion", "1.0.4")
            .withInitialisationData("productVersionName", "Lite")
            .withInitialisationData("productBuildNumber", "0")
            .withInitialisationData("productBuildTimestamp", "1790336929")
            .withResourceProvider([&view](const juce::String& path) { return productPageResource(*view, path); })
            .withNativeFunction("getPluginState",
                                [&](const auto& args, auto complete) {
                                    // Keeps the whole argument list, not just the first: the page
                                    // passes each parameter name as an argument of its own, which
                                    // gives the flat array checked below.
                                    stateRequest = juce::var(args);
                                    complete(pluginState());
                                    // Meter frames start only once the state has been answered. At
                                    // 47 ms each, the ten frames that the test asks for take about
                                    // half a second.
                                    meters.startTimer(47);
                                })
            .withNativeFunction("checkForUpdate", answerTrue)
            .withNativeFunction("setState", answerTrue)
            .withNativeFunction("report", [&](const auto& args, auto complete) {
                report = args[0];
                meters.stopTimer();
                complete(juce::var());
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });

    // Must be assigned before `goToURL`, because the resource provider dereferences `view` for
    // each path the page requests.
    view = std::make_unique<QV::JuceWebBrowserComponent>(options);
    view->setBounds(0, 0, 817, 322);
    view->setVisible(true);
    view->goToURL(QV::JuceWebBrowserComponent::getRootURL());

    juce::Timer::callAfterDelay(40000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    // When the time limit ended the loop, `report` has not stopped the timer. Stopping it twice
    // does no harm.
    meters.stopTimer();

    EXPECT_EQ(juce::JSON::toString(stateRequest, true),
              R"(["Sphere", "Azimuth", "Elevation", "Width", "Decay", "Amount", "Volume"])");
    ASSERT_TRUE(report.isObject()) << "no report from the page";
    EXPECT_FALSE(report.hasProperty("error")) << report["error"].toString();
    EXPECT_EQ(report["title"].toString(), "Vellumor Reverb Lite");
    EXPECT_TRUE(static_cast<bool>(report["shown"]));
    EXPECT_EQ(juce::JSON::toString(report["errors"], true), "[]");
    EXPECT_GE(static_cast<int>(report["frames"]), 10);
    EXPECT_GT(static_cast<double>(report["litShare"]), 0.05);
    // The timings are printed and not checked, as they depend on the machine.
    std::cout << "product page in WebKit: one onDraw " << static_cast<double>(report["drawMs"])
              << " ms, animation frames " << static_cast<double>(report["frameIntervalMs"]) << " ms apart\n";
    // Destroyed here, while the variables that its native functions capture by reference still
    // exist; at the end of the scope they would go before `view`.
    view.reset();
}

} // namespace
