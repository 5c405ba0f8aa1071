#pragma once

// A window manager on the test's X display, as every real desktop has one:
// started when none runs, waited for until it announces itself on the root
// window (_NET_SUPPORTING_WM_CHECK) and takes a window into a frame of its
// own, and stopped at the end. JUCE's windows
// need one (they use atoms that only a window manager creates), and a
// plug-in's window is always opened under one. XCB (which, unlike Xlib,
// defines no macros that clash with other headers); the caller's thread.
// Link X11::xcb.

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {

class ScopedWindowManager {
public:
    explicit ScopedWindowManager(const std::string& program = "openbox",
                                 std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        // The connection stays open until the end: a manager that lags may
        // still act on the probe window's id (below) after it is gone, and
        // while this client holds its ids no other client's window takes it.
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) == 0) {
            if (!isRunning(connection)) {
                std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
                if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
                    pid = -1;
                const auto end = std::chrono::steady_clock::now() + timeout;
                while (pid > 0 && !isRunning(connection) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            running = isRunning(connection) && manages(connection, timeout);
        }
    }

    ~ScopedWindowManager()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        xcb_disconnect(connection);
    }

    // Whether a window manager runs on the display (this one or another).
    bool isRunning() const { return running; }

    ScopedWindowManager(const ScopedWindowManager&) = delete;
    ScopedWindowManager& operator=(const ScopedWindowManager&) = delete;

private:
    // Whether the manager takes a new window (reparents it into a frame of
    // its own) within `timeout`. Announced, it may still be starting, and
    // a manager may drop what was asked of it meanwhile: the window is
    // mapped again every half second until it is taken.
    static bool manages(xcb_connection_t* connection, std::chrono::seconds timeout)
    {
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t probe = xcb_generate_id(connection);
        const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
        bool framed = false;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!framed && std::chrono::steady_clock::now() < end) {
            xcb_unmap_window(connection, probe);
            xcb_map_window(connection, probe);
            xcb_flush(connection);
            const auto retry = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!framed && std::chrono::steady_clock::now() < retry) {
                xcb_generic_event_t* event = xcb_poll_for_event(connection);
                if (event == nullptr) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY)
                    framed = reinterpret_cast<xcb_reparent_notify_event_t*>(event)->parent != screen->root;
                std::free(event);
            }
        }
        xcb_destroy_window(connection, probe);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        return framed;
    }

    // EWMH: the root names a check window, which names itself; after the
    // manager has gone the root may still name its destroyed window.
    static bool isRunning(xcb_connection_t* connection)
    {
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        if (atom == nullptr)
            return false;
        const auto checkWindowOf = [&](xcb_window_t window) -> xcb_window_t {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            xcb_window_t found = 0;
            if (property != nullptr && property->type == XCB_ATOM_WINDOW &&
                xcb_get_property_value_length(property) == 4)
                std::memcpy(&found, xcb_get_property_value(property), sizeof found);
            std::free(property);
            return found;
        };
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_window_t check = checkWindowOf(root);
        const bool found = check != 0 && checkWindowOf(check) == check;
        std::free(atom);
        return found;
    }

    xcb_connection_t* connection = nullptr;
    pid_t pid = -1;
    bool running = false;
};

} // namespace testsupport
