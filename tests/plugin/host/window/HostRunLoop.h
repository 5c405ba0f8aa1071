#pragma once

// The host's message loop: the Linux run loop a VST3 view asks its frame
// for (file descriptors and timers the plug-in registers), together with
// the host's own X connection. Every call is made on the host's message
// thread; the plug-in's handlers are called there too.

#include "Vst3Plugin.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <vector>

namespace vst3host {

class HostRunLoop : public Steinberg::Linux::IRunLoop
{
public:
    using XEventHandler = std::function<void(const XEvent&)>;

    // `onXEvent` receives every event of the host's display.
    HostRunLoop(Display* display, XEventHandler onXEvent);
    ~HostRunLoop();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    VST3HOST_UNCOUNTED

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Runs the loop until `done` gives true (checked after every round) or
    // `timeout` has passed; gives whether `done` was met.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs the loop for `duration`.
    void runFor(std::chrono::milliseconds duration);

    // Handlers and timers the plug-in has registered and not yet removed.
    std::size_t registrations() const { return fdHandlers.size() + timers.size(); }

private:
    // One round: waits at most `wait` for a descriptor or timer, then calls
    // what is due and hands the display's events on.
    void runOnce(std::chrono::milliseconds wait);
    void drainDisplay();

    struct FdHandler
    {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    Display* display;
    XEventHandler onXEvent;
    std::vector<FdHandler> fdHandlers;
    std::vector<Timer> timers;
};

} // namespace vst3host
