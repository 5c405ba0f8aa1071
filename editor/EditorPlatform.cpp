#include "editor/EditorPlatform.h"

#include "plugin/core/state/DebugLog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace QV {
namespace {

// The desktop's active window and its process, read from the EWMH
// properties of the root window (_NET_ACTIVE_WINDOW) and of that window
// (_NET_WM_PID). One display connection, opened on first use and kept for
// the process; message thread only.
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
        if (display == nullptr)
            return std::nullopt;
        const auto window = readCardinal(DefaultRootWindow(display), activeWindow, XA_WINDOW);
        if (!window || *window == 0)
            return std::nullopt;
        return readCardinal(static_cast<Window>(*window), windowPid, XA_CARDINAL);
    }

private:
    ActiveWindowProcess() : display(XOpenDisplay(nullptr))
    {
        if (display != nullptr) {
            activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            windowPid = XInternAtom(display, "_NET_WM_PID", False);
        }
    }
    ~ActiveWindowProcess()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    std::optional<unsigned long> readCardinal(Window window, Atom property, Atom type)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // A window that vanished in between is an X error; the handler that
        // JUCE installs ignores it, and the read gives nothing.
        if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &remaining,
                               &data) != Success)
            return std::nullopt;
        std::optional<unsigned long> value;
        if (data != nullptr && actualType == type && format == 32 && count == 1)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data != nullptr)
            XFree(data);
        return value;
    }

    Display* display = nullptr;
    Atom activeWindow = None;
    Atom windowPid = None;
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
