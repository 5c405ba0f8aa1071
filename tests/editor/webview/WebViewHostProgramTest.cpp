// The web view program itself, spoken to over its socket as the plug-in
// does: frames it must refuse are logged on its stderr and leave it
// working, its context menu offers the inspector only when developer
// extras are asked for, and a page whose web process keeps ending stops
// until it is next shown. Runs under xvfb-run in the smoke test's ctest
// entry (VRB_WEBVIEW_SMOKE=1); skipped elsewhere.
#include "HostProgram.h"
#include "editor/webview/FrameChannel.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/wait.h>

namespace web_view_host_program_test {

namespace {

using testsupport::HostProgram;

const std::string goodStart = R"({"type": "start", "socketWindow": 0, "initialisationData": "{\"osName\": [\"linux\"]}",
    "backend": "", "developerExtras": false, "contentSecurityPolicy": ""})";

TEST(WebViewHostProgram, RefusesFramesWithAMissingOrMistypedMemberAndGoesOn)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    testsupport::TempFolder temp;
    const auto errors = (temp.path() / "stderr.txt").string();
    HostProgram program(errors);
    ASSERT_TRUE(program.started());

    struct Case
    {
        const char* header;
        const char* reason; // what the log line names
    };
    const Case beforeStart[] = {
        // A start that is refused starts nothing: the good one below works.
        {R"({"type": "start", "socketWindow": "x", "initialisationData": "{}", "backend": "",
             "developerExtras": false, "contentSecurityPolicy": ""})",
         R"("start" frame: "socketWindow" is not a non-negative integer)"},
        {R"({"type": "start", "socketWindow": 0, "initialisationData": "[1]", "backend": "",
             "developerExtras": false, "contentSecurityPolicy": ""})",
         R"("start" frame: "initialisationData" is not the JSON text of an object)"},
        {R"({"type": "start", "socketWindow": 0, "initialisationData": "{", "backend": "",
             "developerExtras": false, "contentSecurityPolicy": ""})",
         R"("start" frame: "initialisationData" is not the JSON text of an object)"},
        {R"({"type": "start", "socketWindow": 0, "initialisationData": "{}", "backend": "",
             "developerExtras": "no", "contentSecurityPolicy": ""})",
         R"("start" frame: "developerExtras" is not a boolean)"},
        {R"({"type": "start", "socketWindow": 0, "initialisationData": "{}", "backend": 1,
             "developerExtras": false, "contentSecurityPolicy": ""})",
         R"("start" frame: "backend" is not a text)"},
        {R"({"type": "start", "socketWindow": 0, "initialisationData": "{}", "backend": "",
             "developerExtras": false})",
         R"("start" frame: "contentSecurityPolicy" is not a text)"},
    };
    const Case afterStart[] = {
        {R"({"type": "bounds", "width": "x", "height": 300})", R"("bounds" frame: "width" is not an integer)"},
        {R"({"type": "bounds", "width": 400})", R"("bounds" frame: "height" is not an integer)"},
        {R"({"type": "bounds", "width": 400.5, "height": 300})", R"("bounds" frame: "width" is not an integer)"},
        {R"({"type": "bounds", "width": 4294967296, "height": 300})", R"("bounds" frame: "width" is not an integer)"},
        {R"({"type": "navigate", "url": 5})", R"("navigate" frame: "url" is not a text)"},
        {R"({"type": "page", "text": null})", R"("page" frame: "text" is not a text)"},
        {R"({"type": "resource", "id": "0", "found": true, "mime": ""})",
         R"("resource" frame: "id" is not a non-negative integer)"},
        {R"({"type": "resource", "id": -1, "found": true, "mime": ""})",
         R"("resource" frame: "id" is not a non-negative integer)"},
        {R"({"type": "resource", "id": 0, "found": "yes", "mime": ""})",
         R"("resource" frame: "found" is not a boolean)"},
        {R"({"type": "resource", "id": 0, "found": true, "mime": 7})", R"("resource" frame: "mime" is not a text)"},
        {R"({"type": 7})", R"(no "type" text)"},
        {R"({"type": "jump"})", R"(unknown type "jump")"},
        {R"([1, 2])", "not a JSON object"},
        {R"(not json)", "not a JSON object"},
    };
    for (const auto& c : beforeStart)
        ASSERT_TRUE(program.send(c.header));
    ASSERT_TRUE(program.send(goodStart));
    for (const auto& c : afterStart)
        ASSERT_TRUE(program.send(c.header));

    // Still working: a page is asked for, served and reported loaded.
    ASSERT_TRUE(program.send(R"({"type": "bounds", "width": 400, "height": 300})"));
    ASSERT_TRUE(program.send(R"({"type": "navigate", "url": "juce://juce.backend/page.html"})"));
    const auto request = program.receive();
    ASSERT_EQ(request.header, R"({"id":0,"path":"/page.html","type":"request"})");
    // The answer with a mistyped id is refused; the right one is used.
    ASSERT_TRUE(program.send(R"({"type": "resource", "id": "0", "found": true, "mime": "text/html"})"));
    ASSERT_TRUE(program.send(R"({"type": "resource", "id": 0, "found": true, "mime": "text/html"})",
                             "<!DOCTYPE html><p>served</p>"));
    const auto loaded = program.receive();
    EXPECT_EQ(loaded.header, R"({"type":"loaded","url":"juce://juce.backend/page.html"})");

    // Ends as it should when the plug-in closes the socket: not killed.
    const int status = program.closeAndWait();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const auto refusals = testsupport::linesOfFileWith(errors, "vrb-webview-host: refused a frame: ");
    std::vector<std::string> expected;
    for (const auto& c : beforeStart)
        expected.push_back(std::string("vrb-webview-host: refused a frame: ") + c.reason);
    for (const auto& c : afterStart)
        expected.push_back(std::string("vrb-webview-host: refused a frame: ") + c.reason);
    expected.push_back(R"(vrb-webview-host: refused a frame: "resource" frame: "id" is not a non-negative integer)");
    EXPECT_EQ(refusals, expected);
}

// A page may post any text and ask for any path: the program passes on
// every message the plug-in can read (up to 16 MiB of JSON text, which the
// frame's header carries escaped to at most twice its length) and every
// request whose header fits a frame; it leaves out, with a line on stderr, a
// message that is longer or whose escape would not fit a frame header, and a
// request whose header would not fit (the page's request then fails), and it
// goes on working.
TEST(WebViewHostProgram, PassesOnEveryPageMessageThePlugInReadsAndLeavesOutWhatNoFrameCarries)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    testsupport::TempFolder temp;
    const auto errors = (temp.path() / "stderr.txt").string();
    HostProgram program(errors);
    ASSERT_TRUE(program.started());

    // The messages, in this order: JSON text of exactly 16 MiB, all quotes
    // and backslashes; 16 MiB and one byte; 16 MiB of U+0001, six bytes each
    // when escaped. Then two requests whose paths are k = (64 MiB - 36) / 2
    // backslashes, which a URL keeps and the header's JSON doubles:
    // {"id":N,"path":"/\\...\\","type":"request"} takes 16 + 1 + 2k + 19
    // bytes, 64 MiB; the second path ends in one "x" more. (Plain letters
    // would need a URL twice as long, and copying a URL between WebKit's
    // processes is most of this test's time.)
    const char* page = R"(<!DOCTYPE html><script>
const post = (text) => window.postMessage({ __vrbJuceMessage: text }, "*");
const limit = 16 * 1024 * 1024;
post(JSON.stringify(['"'.repeat((limit - 4) / 2)]));
post("x".repeat(limit + 1));
post("\x01".repeat(limit));
(async () => {
  for (const last of ["", "x"]) {
    try {
      await fetch("juce://juce.backend/" + "\\".repeat((64 * 1024 * 1024 - 36) / 2) + last);
      post("served");
    } catch {
      post("failed");
    }
  }
})();
</script>)";
    ASSERT_TRUE(program.send(goodStart));
    ASSERT_TRUE(program.send(R"({"type": "bounds", "width": 400, "height": 300})"));
    ASSERT_TRUE(program.send(R"({"type": "navigate", "url": "juce://juce.backend/page.html"})"));
    ASSERT_EQ(program.receive().header, R"({"id":0,"path":"/page.html","type":"request"})");
    ASSERT_TRUE(program.send(R"({"type": "resource", "id": 0, "found": true, "mime": "text/html"})", page));

    std::vector<std::string> messages;
    std::vector<std::size_t> requestSizes;
    while (messages.size() < 3) {
        const auto frame = program.receive(60000);
        ASSERT_FALSE(frame.header.empty())
            << "the page's messages stopped after " << messages.size() << "; the program's stderr:\n"
            << testsupport::readTextFile(errors);
        const auto header = nlohmann::json::parse(frame.header);
        if (header["type"] == "message") {
            messages.push_back(header["text"].get<std::string>());
        } else if (header["type"] == "request") {
            requestSizes.push_back(frame.header.size());
            ASSERT_TRUE(program.send(R"({"type": "resource", "id": )" + header["id"].dump() +
                                         R"(, "found": true, "mime": "text/plain"})",
                                     "x"));
        }
    }
    std::string quotes = "[\"";
    for (int i = 0; i < (16 * 1024 * 1024 - 4) / 2; ++i)
        quotes += "\\\"";
    quotes += "\"]";
    EXPECT_EQ(messages[0].size(), 16u * 1024u * 1024u);
    EXPECT_TRUE(messages[0] == quotes);
    EXPECT_EQ(messages[1], "served");
    EXPECT_EQ(messages[2], "failed");
    EXPECT_EQ(requestSizes, std::vector<std::size_t>{64u * 1024u * 1024u});

    const int status = program.closeAndWait();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // {"text":"...","type":"message"}: 9 + 6 x 16 MiB + 19 bytes.
    EXPECT_EQ(
        testsupport::linesOfFileWith(errors, "vrb-webview-host: "),
        (std::vector<std::string>{
            "vrb-webview-host: a message from the page was not sent: 16777217 bytes, more than 16777216",
            R"(vrb-webview-host: a "message" frame was not sent: its header of 100663324 bytes is longer than 67108864)",
            R"(vrb-webview-host: a "request" frame was not sent: its header of 67108865 bytes is longer than 67108864)",
        }));
}

// The mapped override-redirect windows on the screen (menus, tooltips),
// leaving out the small helper windows GTK keeps off screen.
std::vector<Window> popupWindows(Display* display)
{
    std::vector<Window> popups;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return popups;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            attributes.override_redirect && attributes.x >= 0 && attributes.y >= 0)
            popups.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return popups;
}

// A mapped 400 x 300 window of the test's own for the page to be embedded
// in, which the run's window manager leaves where it is.
Window mapSocketWindow(Display* display)
{
    const Window socketWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
    XSetWindowAttributes unmanaged{};
    unmanaged.override_redirect = True;
    XChangeWindowAttributes(display, socketWindow, CWOverrideRedirect, &unmanaged);
    XMapWindow(display, socketWindow);
    XSync(display, False);
    return socketWindow;
}

// The height in pixels of the context menu that a right click on an empty
// page shows, with the page embedded in an X window of the test's own; 0
// when no menu appeared after three clicks a second apart.
int contextMenuHeight(bool developerExtras, const std::string& errors)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    const Window socketWindow = mapSocketWindow(display);

    int height = 0;
    HostProgram program(errors);
    if (program.started()) {
        program.send(R"({"type": "start", "socketWindow": )" + std::to_string(socketWindow) +
                     R"(, "initialisationData": "{}", "backend": "", "developerExtras": )" +
                     (developerExtras ? "true" : "false") + R"(, "contentSecurityPolicy": ""})");
        program.send(R"({"type": "navigate", "url": "juce://juce.backend/page.html"})");
        program.receive(); // the request
        program.send(R"({"type": "resource", "id": 0, "found": true, "mime": "text/html"})",
                     "<!DOCTYPE html><p>page</p>");
        program.receive(); // loaded
        // The page's size: the program maps its window in the socket.
        program.send(R"({"type": "bounds", "width": 400, "height": 300})");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        const auto before = popupWindows(display);
        const auto newPopupHeight = [&] {
            for (const auto window : popupWindows(display)) {
                XWindowAttributes attributes;
                if (std::find(before.begin(), before.end(), window) == before.end() &&
                    XGetWindowAttributes(display, window, &attributes) != 0 && attributes.height > 20)
                    return attributes.height;
            }
            return 0;
        };
        // A click that came too early for the page is tried again.
        for (int click = 0; click < 3 && height == 0; ++click) {
            XTestFakeMotionEvent(display, -1, 100, 100, 0);
            XTestFakeButtonEvent(display, 3, True, 0);
            XTestFakeButtonEvent(display, 3, False, 0);
            XFlush(display);
            for (int i = 0; i < 50 && height == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                height = newPopupHeight();
            }
        }
        // The menu may be sized after it is mapped: wait until it holds.
        for (int i = 0; i < 20 && height > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int now = newPopupHeight();
            if (now == height)
                break;
            height = now;
        }
        program.closeAndWait();
    }
    XDestroyWindow(display, socketWindow);
    XCloseDisplay(display);
    return height;
}

// Developer extras add the inspector's entry to the page's context menu;
// the program leaves them off unless the plug-in asks (a release build of
// the web view never does: see WebViewTest).
TEST(WebViewHostProgram, ContextMenuOffersTheInspectorOnlyWhenDeveloperExtrasAreAskedFor)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    testsupport::TempFolder temp;
    const int without = contextMenuHeight(false, (temp.path() / "without.txt").string());
    const int with = contextMenuHeight(true, (temp.path() / "with.txt").string());
    EXPECT_GT(without, 0) << "no context menu";
    EXPECT_GT(with, without) << "the inspector's entry makes the menu taller";
}

// WebKit's web processes running below `program` (zombies left out).
std::set<pid_t> webProcessesBelow(pid_t program)
{
    std::map<pid_t, pid_t> parents;
    std::set<pid_t> engines;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text) || text.rfind(')') == std::string::npos)
            continue;
        const auto pid = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        char state = '?';
        long parent = 0;
        if (!(rest >> state >> parent) || state == 'Z')
            continue;
        parents[pid] = static_cast<pid_t>(parent);
        if (text.find("(WebKitWebProces") != text.npos)
            engines.insert(pid);
    }
    std::set<pid_t> below;
    for (const auto engine : engines)
        for (pid_t p = engine; p > 1 && parents.count(p) != 0; p = parents[p])
            if (parents[p] == program) {
                below.insert(engine);
                break;
            }
    return below;
}

// Whether the screen shows at (x, y) of `window` the colour 0xRRGGBB, each
// channel within 8.
bool showsColour(Display* display, Window window, int x, int y, unsigned long colour)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    for (const int shift : {0, 8, 16}) {
        const auto shown = static_cast<int>((pixel >> shift) & 0xff);
        const auto wanted = static_cast<int>((colour >> shift) & 0xff);
        if (std::abs(shown - wanted) > 8)
            return false;
    }
    return true;
}

// When WebKit's web process ends, the program loads the page again, half a
// second later while it is shown; the fourth end within a minute shows the
// stopped page instead (dark, #1c1d1f), and the page is not loaded again
// until it is next shown, however often it would crash.
TEST(WebViewHostProgram, AWebProcessEndedFourTimesInAMinuteStopsThePageUntilItIsShownAgain)
{
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)
        GTEST_SKIP() << "runs under xvfb-run as its own ctest entry";
    testsupport::TempFolder temp;
    const auto errors = (temp.path() / "stderr.txt").string();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window socketWindow = mapSocketWindow(display);

    constexpr unsigned long pageColour = 0x20a040;
    constexpr unsigned long stoppedColour = 0x1c1d1f;
    const auto shows = [&](unsigned long colour) {
        for (int i = 0; i < 100; ++i) {
            if (showsColour(display, socketWindow, 200, 150, colour))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };

    HostProgram program(errors);
    ASSERT_TRUE(program.started());
    // The next frame's header, an empty object when none came.
    const auto next = [&](int ms = 60000) {
        const auto header = nlohmann::json::parse(program.receive(ms).header, nullptr, false);
        return header.is_object() ? header : nlohmann::json::object();
    };
    // The page asked for, served and reported loaded.
    const auto pageLoads = [&] {
        const auto request = next();
        if (request.value("type", "") != "request" || request.value("path", "") != "/page.html")
            return "a request for the page, not " + request.dump();
        program.send(R"({"type": "resource", "id": )" + request["id"].dump() +
                         R"(, "found": true, "mime": "text/html"})",
                     "<!DOCTYPE html><body style=\"background:#20a040\"></body>");
        const auto loaded = next();
        if (loaded.value("type", "") != "loaded" || loaded.value("url", "") != "juce://juce.backend/page.html")
            return "the page loaded, not " + loaded.dump();
        return std::string();
    };
    std::set<pid_t> killed;
    const auto killTheWebProcess = [&] {
        auto engines = webProcessesBelow(program.processId());
        for (const auto pid : killed)
            engines.erase(pid);
        for (const auto pid : engines)
            ::kill(pid, SIGKILL);
        killed.insert(engines.begin(), engines.end());
        return engines.size();
    };

    ASSERT_TRUE(program.send(R"({"type": "start", "socketWindow": )" + std::to_string(socketWindow) +
                             R"(, "initialisationData": "{}", "backend": "", "developerExtras": false,
                                 "contentSecurityPolicy": ""})"));
    ASSERT_TRUE(program.send(R"({"type": "bounds", "width": 400, "height": 300})"));
    ASSERT_TRUE(program.send(R"({"type": "navigate", "url": "juce://juce.backend/page.html"})"));
    ASSERT_EQ(pageLoads(), "");
    EXPECT_TRUE(shows(pageColour)) << "the page is not drawn";

    const auto firstEnd = std::chrono::steady_clock::now();
    for (int end = 1; end <= 3; ++end) {
        ASSERT_EQ(killTheWebProcess(), 1u) << "before end " << end;
        ASSERT_EQ(pageLoads(), "") << "after end " << end;
    }
    ASSERT_EQ(killTheWebProcess(), 1u) << "before end 4";
    ASSERT_LT(std::chrono::steady_clock::now() - firstEnd, std::chrono::seconds(50)) << "four ends not within a minute";
    const auto stopped = next();
    ASSERT_EQ(stopped.value("type", "") + " " + stopped.value("url", ""), "loaded about:blank")
        << "the stopped page, not " << stopped.dump();
    EXPECT_TRUE(shows(stoppedColour)) << "the stopped page is not drawn";
    // Not loaded again while it stays shown (a reload would come within
    // half a second).
    EXPECT_EQ(next(2000), nlohmann::json::object()) << "loaded again although stopped";

    // Hidden and shown again: the page is loaded again.
    ASSERT_TRUE(program.send(R"({"type": "bounds", "width": 0, "height": 0})"));
    ASSERT_TRUE(program.send(R"({"type": "bounds", "width": 400, "height": 300})"));
    EXPECT_EQ(pageLoads(), "") << "when shown again";
    EXPECT_TRUE(shows(pageColour)) << "the page is not drawn when shown again";

    const int status = program.closeAndWait();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(testsupport::linesOfFileWith(errors, "it ended too often").size(), 1u);
    XDestroyWindow(display, socketWindow);
    XCloseDisplay(display);
}

} // namespace

} // namespace web_view_host_program_test
