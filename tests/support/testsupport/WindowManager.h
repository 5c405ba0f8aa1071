#pragma once

// A window manager on the test's X display, as every real desktop has one:
// started when none runs, waited for until it announces itself on the root
// window (_NET_SUPPORTING_WM_CHECK), and stopped at the end. JUCE's windows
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
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) == 0) {
            if (!isRunning(connection)) {
                std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
                if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
                    pid = -1;
                const auto end = std::chrono::steady_clock::now() + timeout;
                while (pid > 0 && !isRunning(connection) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            running = isRunning(connection);
        }
        xcb_disconnect(connection);
    }

    ~ScopedWindowManager()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Whether a window manager runs on the display (this one or another).
    bool isRunning() const { return running; }

    ScopedWindowManager(const ScopedWindowManager&) = delete;
    ScopedWindowManager& operator=(const ScopedWindowManager&) = delete;

private:
    static bool isRunning(xcb_connection_t* connection)
    {
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        if (atom == nullptr)
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool found =
            property != nullptr && property->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(property) == 4;
        std::free(property);
        std::free(atom);
        return found;
    }

    pid_t pid = -1;
    bool running = false;
};

} // namespace testsupport
