// The web view program's guards, each tried by a page inside the program as
// the editor embeds it (in an X window of the test's own, clicked through
// XTest where WebKit asks for a user's gesture): the bridge enters only the
// top frame, and what the program refuses it logs on its stderr. Each test
// runs under xvfb-run as its own ctest entry (VRB_WEBVIEW_SMOKE=1); skipped
// elsewhere.
#include "HostProgram.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace web_view_host_guards_test {

namespace {

using testsupport::HostProgram;

// The program showing the test's pages in a window of 400 x 300 pixels:
// every request for a path is answered from `pages` (other paths are not
// found), and what the program sends back is recorded.
class EmbeddedPages
{
public:
    EmbeddedPages(std::map<std::string, std::string> servedPages, const std::string& backend = "")
        : pages(std::move(servedPages)), errors((temp.path() / "stderr.txt").string()), program(errors)
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr || !program.started())
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        program.send(nlohmann::json{
            {"type", "start"},
            {"socketWindow", window},
            {"initialisationData", "{}"},
            {"backend", backend},
            {"developerExtras", false},
            {"contentSecurityPolicy",
             ""}}.dump());
        program.send(R"({"type": "bounds", "width": 400, "height": 300})");
    }

    ~EmbeddedPages()
    {
        program.closeAndWait();
        if (display != nullptr) {
            if (window != 0)
                XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }

    bool ready() const { return display != nullptr && program.started(); }

    void navigate(const std::string& path)
    {
        program.send(nlohmann::json{{"type", "navigate"}, {"url", "juce://juce.backend" + path}}.dump());
    }

    // Serves requests and records messages, loads and requested paths until
    // `lastMessage` arrives or `ms` have passed.
    void runUntil(const std::string& lastMessage, int ms = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (std::find(messages.begin(), messages.end(), lastMessage) != messages.end())
                return;
            const auto frame = program.receive(100);
            if (frame.header.empty())
                continue;
            const auto header = nlohmann::json::parse(frame.header);
            if (header["type"] == "message") {
                messages.push_back(header["text"].get<std::string>());
            } else if (header["type"] == "loaded") {
                loaded.push_back(header["url"].get<std::string>());
            } else if (header["type"] == "request") {
                const auto path = header["path"].get<std::string>();
                requested.push_back(path);
                const auto page = pages.find(path);
                program.send(nlohmann::json{{"type", "resource"},
                                            {"id", header["id"]},
                                            {"found", page != pages.end()},
                                            {"mime", "text/html"}}
                                 .dump(),
                             page != pages.end() ? page->second : std::string());
            }
        }
    }

    // A left click at (x, y) of the page, as a user's: the program's
    // windows inside the test's window are mapped first, as the editor's
    // XEmbed host does.
    void click(int x, int y)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
            for (unsigned int i = 0; i < count; ++i)
                XMapWindow(display, children[i]);
            if (children != nullptr)
                XFree(children);
        }
        XSync(display, False);
        // The window manager may have framed and placed the window anywhere:
        // the page's (x, y) on the screen.
        int screenX = x, screenY = y;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screenX, &screenY, &child);
        XTestFakeMotionEvent(display, -1, screenX, screenY, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XFlush(display);
    }

    // Clicks at (x, y) until the program logs a line that holds `part`: a
    // click that came too early for the page is tried again, up to three
    // times, each waited for up to 5 s (a loaded machine may take that
    // long to answer it), serving the page meanwhile.
    void clickUntilLogged(int x, int y, const std::string& part)
    {
        for (int attempt = 0; attempt < 3 && logLines(part).empty(); ++attempt) {
            click(x, y);
            for (int waited = 0; waited < 5000 && logLines(part).empty(); waited += 250)
                runUntil("never", 250);
        }
    }

    // The program's stderr lines that hold `part`.
    std::vector<std::string> logLines(const std::string& part) const
    {
        return testsupport::linesOfFileWith(errors, part);
    }

    std::vector<std::string> messages, loaded, requested;

private:
    std::map<std::string, std::string> pages;
    testsupport::TempFolder temp;
    std::string errors;
    HostProgram program;
    Display* display = nullptr;
    Window window = 0;
};

// A page script that posts `text` to the plug-in as the page's bridge does.
constexpr const char* postScript = "const post = (text) => window.postMessage({ __vrbJuceMessage: text }, \"*\");\n";

// The page's bridge (the "backend" script and the object it makes) and the
// native handler's world enter the top frame only: a frame of the page's
// own origin has no window.__JUCE__, and what it posts to itself or to the
// top reaches nobody, while the top frame's own messages pass.
TEST(WebViewHostGuards, TheBridgeEntersOnlyTheTopFrame)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    const std::string top = std::string("<!DOCTYPE html><script>") + postScript + R"(
window.addEventListener("load", () => setTimeout(() => {
    post("top: " + typeof window.__JUCE__);
    post("frame: " + typeof document.getElementById("frame").contentWindow.__JUCE__);
    post("done");
}, 500));
</script><iframe id="frame" src="/frame.html"></iframe>)";
    const std::string frame = std::string("<!DOCTYPE html><script>") + postScript + R"(
post("from the frame to itself");
parent.postMessage({ __vrbJuceMessage: "from the frame to the top" }, "*");
</script>)";
    EmbeddedPages page({{"/top.html", top}, {"/frame.html", frame}},
                       "function vrbCreateJuceBackend(post, data) { return { post, data }; }");
    ASSERT_TRUE(page.ready());
    page.navigate("/top.html");
    page.runUntil("done");
    EXPECT_EQ(page.messages, (std::vector<std::string>{"top: object", "frame: undefined", "done"}));
    EXPECT_EQ(page.requested, (std::vector<std::string>{"/top.html", "/frame.html"}));
}

// New windows are refused: a link to a blank target, followed by a user's
// click, is refused at its policy decision, with a line in the log; and
// window.open in a click's handler gives no window. The page goes on, and
// nothing of either window is asked for.
TEST(WebViewHostGuards, NewWindowsAreRefusedAndLogged)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    const std::string top = std::string("<!DOCTYPE html><style>body { margin: 0 } a, div { display: block; ") +
                            "height: 150px }</style><script>" + postScript + R"(
window.addEventListener("load", () => {
    document.getElementById("open").addEventListener("click", () => {
        post(window.open("/opened.html") === null ? "open refused" : "open gave a window");
    });
    post("ready");
});
</script><a href="/linked.html" target="_blank">link</a><div id="open">open</div>)";
    EmbeddedPages page({{"/top.html", top}, {"/linked.html", "linked"}, {"/opened.html", "opened"}});
    ASSERT_TRUE(page.ready());
    page.navigate("/top.html");
    page.runUntil("ready");
    ASSERT_EQ(page.messages, std::vector<std::string>{"ready"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    page.clickUntilLogged(100, 75, "refused a new window for");
    for (int attempt = 0; attempt < 3 && page.messages.size() < 2; ++attempt) {
        page.click(100, 225);
        page.runUntil("open refused", 5000);
    }
    EXPECT_EQ(page.messages, (std::vector<std::string>{"ready", "open refused"}));
    EXPECT_EQ(page.logLines("vrb-webview-host: refused a new window for juce://juce.backend/linked.html").size(), 1u);
    EXPECT_EQ(page.requested, std::vector<std::string>{"/top.html"});
    EXPECT_EQ(page.loaded, std::vector<std::string>{"juce://juce.backend/top.html"});
}

// A data: document may fill a frame inside the page, never the top frame:
// the page's own navigation of the top frame to one is refused at the
// response (the main frame's main resource), with a line in the log, and
// the page stays; the frame's data: document passes.
TEST(WebViewHostGuards, ATopDocumentFromElsewhereIsRefusedAndLogged)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    const std::string top = std::string("<!DOCTYPE html><script>") + postScript + R"(
window.addEventListener("load", () => {
    location.href = "data:text/plain,elsewhere";
    setTimeout(() => post("still at " + location.href), 1000);
});
</script><iframe src="data:text/html,<p>frame</p>"></iframe>)";
    EmbeddedPages page({{"/top.html", top}});
    ASSERT_TRUE(page.ready());
    page.navigate("/top.html");
    page.runUntil("still at juce://juce.backend/top.html");
    EXPECT_EQ(page.messages, std::vector<std::string>{"still at juce://juce.backend/top.html"});
    EXPECT_EQ(page.logLines("vrb-webview-host: refused"),
              std::vector<std::string>{"vrb-webview-host: refused a top document from data:text/plain,elsewhere"});
    EXPECT_EQ(page.loaded, std::vector<std::string>{"juce://juce.backend/top.html"});
}

// A link to a data: document that a user clicks: the navigation itself is
// let through (frames may hold data: documents), and the response that
// would become the top document is refused. The page stays and goes on
// (its timer still posts from it), nothing else is loaded, and the refusal
// is logged. (WebKit shows no data: document in a top frame either; the
// log line is what tells the program's refusal from WebKit's.)
TEST(WebViewHostGuards, AClickedLinkToADataDocumentLeavesThePageWhereItIs)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    const std::string top = std::string("<!DOCTYPE html><style>body { margin: 0 } a { display: block; ") +
                            "height: 300px }</style><script>" + postScript + R"(
window.addEventListener("load", () => {
    post("ready");
    setInterval(() => post("still at " + location.href), 500);
});
</script><a href="data:text/html,elsewhere">link</a>)";
    EmbeddedPages page({{"/top.html", top}});
    ASSERT_TRUE(page.ready());
    page.navigate("/top.html");
    page.runUntil("ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    page.clickUntilLogged(100, 150, "vrb-webview-host: refused");
    page.messages.clear();
    page.runUntil("still at juce://juce.backend/top.html", 5000);
    EXPECT_EQ(page.messages, std::vector<std::string>{"still at juce://juce.backend/top.html"});
    EXPECT_EQ(page.loaded, std::vector<std::string>{"juce://juce.backend/top.html"});
    EXPECT_EQ(page.logLines("vrb-webview-host: refused"),
              std::vector<std::string>{"vrb-webview-host: refused a top document from data:text/html,elsewhere"});
}

} // namespace

} // namespace web_view_host_guards_test
