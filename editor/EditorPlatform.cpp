#include "editor/EditorPlatform.h"

#include "editor/webview/XcbConnection.h"

#include "plugin/core/state/DebugLog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <xcb/xcb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace QV {
namespace {

// The desktop's active window and its process, read from the EWMH
// properties of the root window (_NET_ACTIVE_WINDOW) and of that window
// (_NET_WM_PID). One XCB connection of its own, opened on first use and
// kept for the process; message thread only. The active window may close
// between the two reads: the server's error then comes back on this
// connection as the reply's error and the read gives nothing. (On JUCE's
// Xlib connection it would reach the host's X error handler, which inside
// a plug-in commonly ends the host.)
class ActiveWindowProcess
{
public:
    static ActiveWindowProcess& instance()
    {
        static ActiveWindowProcess one;
        return one;
    }

    // The process id of the active window; nothing when there is no display,
    // no active window or the window does not tell its process.
    std::optional<long> find()
    {
        if (connection == nullptr)
            return std::nullopt;
        const auto window = readCardinal(root, activeWindow, XCB_ATOM_WINDOW);
        if (!window || *window == 0)
            return std::nullopt;
        return readCardinal(*window, windowPid, XCB_ATOM_CARDINAL);
    }

private:
    ActiveWindowProcess()
    {
        const auto display = connectToDefaultScreen();
        connection = display.connection;
        if (connection == nullptr)
            return;
        root = display.screen->root;
        activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
        windowPid = internAtom(connection, "_NET_WM_PID");
    }
    ~ActiveWindowProcess()
    {
        if (connection != nullptr)
            xcb_disconnect(connection);
    }

    std::optional<std::uint32_t> readCardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        if (root == 0 || property == XCB_ATOM_NONE)
            return std::nullopt;
        xcb_generic_error_t* error = nullptr;
        const XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1), &error));
        std::free(error);
        if (reply == nullptr || reply->type != type || reply->format != 32 ||
            xcb_get_property_value_length(reply.get()) != 4)
            return std::nullopt;
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
        return value;
    }

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t windowPid = XCB_ATOM_NONE;
};

// The parent of a process, from /proc/<pid>/stat ("pid (name) state ppid
// ..."; the name may hold blanks and parentheses, so reading starts after
// the last ")"); nothing when unreadable.
std::optional<long> parentOf(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return std::nullopt;
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long parent = 0;
    if (!(rest >> state >> parent))
        return std::nullopt;
    return parent;
}

bool anotherProcessHasTheActiveWindow()
{
    const auto pid = ActiveWindowProcess::instance().find();
    // A window of unknown process does not pause the editor; neither does
    // one of this process or of a program it started (the page's browser
    // engine).
    if (!pid.has_value())
        return false;
    const long self = static_cast<long>(getpid());
    return *pid != self && parentOf(*pid) != std::optional<long>(self);
}

} // namespace

bool isHostWithStallDetection(int juceHostType)
{
    using Host = juce::PluginHostType;
    switch (juceHostType) {
    case Host::AbletonLive6:
    case Host::AbletonLive7:
    case Host::AbletonLive8:
    case Host::AbletonLive9:
    case Host::AbletonLive10:
    case Host::AbletonLive11:
    case Host::AbletonLiveGeneric:
    case Host::BitwigStudio:
        return true;
    default:
        return false;
    }
}

EditorPlatform makeSystemEditorPlatform()
{
    EditorPlatform platform;
    platform.now = [] { return systemMilliseconds(); };
    platform.isOtherProcessInFront = anotherProcessHasTheActiveWindow;
    platform.hostDetectsStalls = isHostWithStallDetection(static_cast<int>(juce::PluginHostType().type));
    return platform;
}

} // namespace QV
