// The page's window under an X server with a window manager (the smoke
// run's, SmokeWindowManager.cpp): the socket
// window the editor keeps for the browser program's window, and the
// program's end. Run by the web view's smoke entry under xvfb-run
// (VRB_WEBVIEW_SMOKE=1); skipped elsewhere.
#include "editor/webview/ChildProcessWebViewPeer.h"
#include "editor/webview/EmbeddedWindow.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>
#include <algorithm>
#include <string>

#include <unistd.h>

namespace embedded_window_test {

namespace {

// One step of a run of the message loop: what to do, then what to wait for.
struct Step
{
    std::string name;
    std::function<void()> act;
    std::function<bool()> until = [] { return true; };
};

// Runs the message loop (once: JUCE's loop cannot run again in the same
// test) through `steps` in order, each waited for at most `timeoutMs`;
// gives the name of the step that timed out, or nothing.
std::string runSteps(std::vector<Step> steps, int timeoutMs = 10000)
{
    struct Driver : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } driver;
    std::size_t next = 0;
    bool acted = false;
    juce::uint32 deadline = 0;
    std::string timedOut;
    driver.tick = [&] {
        while (next < steps.size()) {
            auto& step = steps[next];
            if (!acted) {
                step.act();
                acted = true;
                deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
            }
            if (!step.until()) {
                if (juce::Time::getMillisecondCounter() < deadline)
                    return;
                timedOut = step.name;
                break;
            }
            ++next;
            acted = false;
        }
        juce::MessageManager::getInstance()->stopDispatchLoop();
    };
    driver.startTimer(20);
    juce::MessageManager::getInstance()->runDispatchLoop();
    return timedOut;
}

// The server's view of a window, on a connection of the test's own.
class XProbe
{
public:
    struct State
    {
        std::uint32_t parent = 0;
        juce::Rectangle<int> geometry;
        int mapState = -1; // XCB_MAP_STATE_*
    };

    XProbe() : connection(xcb_connect(nullptr, nullptr)) {}
    ~XProbe() { xcb_disconnect(connection); }

    // A window of the test's own, 400 x 300 and mapped: a top-level one
    // (left alone by the window manager) or one inside `parent`.
    std::uint32_t makeWindow(std::uint32_t parent = 0)
    {
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const auto window = xcb_generate_id(connection);
        const std::uint32_t unmanaged[] = {1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, parent != 0 ? parent : screen->root, 0, 0, 400, 300,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          parent != 0 ? 0 : XCB_CW_OVERRIDE_REDIRECT, parent != 0 ? nullptr : unmanaged);
        xcb_map_window(connection, window);
        sync();
        return window;
    }

    // Unmaps `window` and maps it again, both done by the server on return.
    void hideAndShow(std::uint32_t window)
    {
        xcb_unmap_window(connection, window);
        xcb_map_window(connection, window);
        sync();
    }

    // Whether the window or pixmap exists.
    bool exists(std::uint32_t drawable) const
    {
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, drawable), nullptr);
        std::free(geometry);
        return geometry != nullptr;
    }

    // Nothing when the window does not exist.
    std::optional<State> of(std::uint32_t window) const
    {
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        auto* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        std::optional<State> state;
        if (geometry != nullptr && attributes != nullptr && tree != nullptr)
            state = State{
                tree->parent, {geometry->x, geometry->y, geometry->width, geometry->height}, attributes->map_state};
        std::free(geometry);
        std::free(attributes);
        std::free(tree);
        return state;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    xcb_connection_t* connection;
};

struct RecordingClient : QV::WebViewPeer::Client
{
    std::optional<QV::WebViewResource> resourceRequested(const juce::String&) override { return std::nullopt; }
    void messageFromPage(const juce::String&) override {}
    void pageLoaded(const juce::String&) override {}
    void pageEngineEnded() override { ++ended; }
    int ended = 0;
};

// The web view programs this process started.
std::vector<pid_t> webViewPrograms()
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text) || text.find("(vrb-webview-hos") == std::string::npos)
            continue;
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent && parent == ::getpid() && state != "Z")
            found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return found;
}

#define SKIP_WITHOUT_X_SERVER                                                                                          \
    if (std::getenv("VRB_WEBVIEW_SMOKE") == nullptr)                                                                   \
    GTEST_SKIP() << "runs under xvfb-run as its own ctest entry"

// The socket is at least 1 x 1 at every moment, mapped only while it has an
// area in a window that can be seen, follows the component inside its
// peer's window, hides while the window is minimised, and goes quietly with
// a peer window destroyed under it.
TEST(WebViewSmoke, PageSocketWindowIsNeverEmptyAndShownOnlyWhereItCanBeSeen)
{
    SKIP_WITHOUT_X_SERVER;
    juce::ScopedJuceInitialiser_GUI juce;
    XProbe probe;

    juce::Component top;
    top.setBounds(40, 40, 400, 300);
    QV::EmbeddedWindow embedded;
    int seenChanges = 0;
    embedded.onVisibilityChanged = [&] { ++seenChanges; };
    top.addAndMakeVisible(embedded);
    const auto socket = embedded.getSocketWindow();
    ASSERT_NE(socket, 0u);

    // Before the window exists: 1 x 1, unmapped, under the root.
    const auto before = probe.of(socket);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->geometry.getWidth(), 1);
    EXPECT_EQ(before->mapState, XCB_MAP_STATE_UNMAPPED);

    juce::uint32 peerWindow = 0;
    int changes = 0;
    const auto timedOut = runSteps({
        {"on the desktop, without area",
         [&] {
             top.addToDesktop(0);
             top.setVisible(true);
             peerWindow = static_cast<std::uint32_t>(
                 reinterpret_cast<juce::pointer_sized_uint>(top.getPeer()->getNativeHandle()));
             // In the peer's window, still without area: unmapped, never empty.
             const auto state = probe.of(socket);
             ASSERT_TRUE(state.has_value());
             EXPECT_EQ(state->parent, peerWindow);
             EXPECT_EQ(state->mapState, XCB_MAP_STATE_UNMAPPED);
             EXPECT_GE(state->geometry.getWidth(), 1);
             EXPECT_FALSE(embedded.isSeen());
         }},
        {"shown with an area", [&] { embedded.setBounds(10, 20, 200, 100); }, [&] { return embedded.isSeen(); }},
        {"without area again",
         [&] {
             const auto state = probe.of(socket);
             EXPECT_EQ(state->geometry, juce::Rectangle<int>(10, 20, 200, 100));
             EXPECT_EQ(state->mapState, XCB_MAP_STATE_VIEWABLE);
             embedded.setBounds(0, 0, 0, 0);
             EXPECT_FALSE(embedded.isSeen());
             const auto hidden = probe.of(socket);
             EXPECT_EQ(hidden->mapState, XCB_MAP_STATE_UNMAPPED);
             EXPECT_GE(hidden->geometry.getWidth(), 1);
             EXPECT_GE(hidden->geometry.getHeight(), 1);
             embedded.setBounds(10, 20, 200, 100);
             EXPECT_TRUE(embedded.isSeen());
         }},
        {"hidden while minimised",
         [&] {
             changes = seenChanges;
             top.getPeer()->setMinimised(true);
         },
         [&] { return !embedded.isSeen() && seenChanges > changes; }},
        {"shown again", [&] { top.getPeer()->setMinimised(false); }, [&] { return embedded.isSeen(); }},
        // The peer's window destroyed with the socket in it.
        {"gone with the peer's window", [&] { top.removeFromDesktop(); },
         [&] { return !embedded.isSeen() && !probe.of(socket).has_value(); }},
    });
    EXPECT_EQ(timedOut, "");
}

// A host's window above the editor hidden and shown again before the
// socket reads its events (a quick close and reopen in a host that hides
// its window): the socket still reports the window hidden, then shown.
TEST(WebViewSmoke, PageSocketSeesAWindowHiddenAndShownAtOnce)
{
    SKIP_WITHOUT_X_SERVER;
    juce::ScopedJuceInitialiser_GUI juce;
    XProbe probe;
    const auto hostWindow = probe.makeWindow();
    const auto hostChild = probe.makeWindow(hostWindow);

    juce::Component editor;
    editor.setBounds(0, 0, 400, 300);
    QV::EmbeddedWindow embedded;
    bool seenHidden = false;
    embedded.onVisibilityChanged = [&] { seenHidden = seenHidden || !embedded.isWindowShown(); };
    editor.addAndMakeVisible(embedded);
    embedded.setBounds(0, 0, 400, 300);

    const auto timedOut = runSteps({
        {"attached to the host's window",
         [&] {
             editor.setVisible(true);
             editor.addToDesktop(0, reinterpret_cast<void*>(static_cast<juce::pointer_sized_uint>(hostChild)));
         },
         [&] { return embedded.isSeen(); }},
        {"hidden and shown again at once",
         [&] {
             seenHidden = false;
             probe.hideAndShow(hostChild);
         },
         [&] { return seenHidden && embedded.isSeen() && embedded.isWindowShown(); }},
        {"taken from the host's window", [&] { editor.removeFromDesktop(); }, [&] { return !embedded.isSeen(); }},
    });
    EXPECT_EQ(timedOut, "");
}

// A program still connected when the editor frees its windows (ending, or
// stopped), which keeps what it made in the server when its connection
// closes, as the web view program does: freeing the socket's children ends
// its connection and leaves nothing of it in the server.
TEST(WebViewSmoke, PageSocketFreesAllOfAProgramStillConnected)
{
    SKIP_WITHOUT_X_SERVER;
    juce::ScopedJuceInitialiser_GUI juce;
    XProbe probe;
    QV::EmbeddedWindow embedded;
    const auto socket = embedded.getSocketWindow();
    ASSERT_NE(socket, 0u);

    auto* program = xcb_connect(nullptr, nullptr);
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(program)).data;
    const auto window = xcb_generate_id(program);
    xcb_create_window(program, XCB_COPY_FROM_PARENT, window, socket, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const auto pixmap = xcb_generate_id(program);
    xcb_create_pixmap(program, screen->root_depth, pixmap, socket, 16, 16);
    xcb_set_close_down_mode(program, XCB_CLOSE_DOWN_RETAIN_TEMPORARY);
    std::free(xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
    ASSERT_TRUE(probe.exists(window));
    ASSERT_TRUE(probe.exists(pixmap));

    embedded.releaseChildren();
    EXPECT_FALSE(probe.exists(window));
    EXPECT_FALSE(probe.exists(pixmap));
    std::free(xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
    EXPECT_NE(xcb_connection_has_error(program), 0) << "the program's connection ended";
    xcb_disconnect(program);
}

// A program that cannot start, or that is killed while the page is open,
// is reported to the client; its window (and the socket) go.
TEST(WebViewSmoke, EngineThatCannotStartOrIsKilledIsReported)
{
    SKIP_WITHOUT_X_SERVER;
    juce::ScopedJuceInitialiser_GUI juce;
    {
        RecordingClient client;
        QV::ChildProcessWebViewPeer peer("/nonexistent/vrb-webview-host");
        peer.start(client, {});
        EXPECT_EQ(client.ended, 1);
        ASSERT_NE(peer.getEmbeddingComponent(), nullptr);
        EXPECT_FALSE(peer.getEmbeddingComponent()->isVisible());
        EXPECT_FALSE(peer.isShowingPage());
    }
    {
        RecordingClient client;
        const auto before = webViewPrograms();
        QV::ChildProcessWebViewPeer peer(std::getenv("VRB_WEBVIEW_HOST"));
        peer.start(client, {});
        EXPECT_EQ(client.ended, 0);
        ASSERT_NE(peer.getEmbeddingComponent(), nullptr);
        const auto after = webViewPrograms();
        ASSERT_EQ(after.size(), before.size() + 1);
        for (const auto pid : after)
            if (std::find(before.begin(), before.end(), pid) == before.end())
                ::kill(pid, SIGKILL);
        EXPECT_EQ(runSteps({{"the killed program reported", [] {}, [&] { return client.ended == 1; }}}), "");
        // Anything sent after goes nowhere.
        peer.setPageBounds({0, 0, 400, 300});
        peer.sendToPage("{}");
    }
}

} // namespace

} // namespace embedded_window_test
