#pragma once

// The host's message loop: it runs what the plug-in registers (file
// descriptors and timers) on the Linux run loop objects a VST3 view asks
// its frame for, together with the host's own X connection. Every call is
// made on the host's message thread; the plug-in's handlers are called
// there too.
//
// Hosts differ in the run loop objects they hand out: Ardour gives every
// view one object (`sharedObject`); others give each view one of its own
// (`makeViewObject`), which this loop runs until the view is removed
// (`RunLoopObject::retire`): from then on what was registered through it is
// no longer called, as when a host destroys the loop of a closed window,
// and a call that still reaches it is counted as a fault
// (`callsAfterRetirement`).

#include "Vst3Plugin.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vst3host {

class HostRunLoop
{
public:
    using XEventHandler = std::function<void(const XEvent&)>;

    // A run loop object that views are given, run by this loop.
    class RunLoopObject : public Steinberg::Linux::IRunLoop
    {
    public:
        explicit RunLoopObject(HostRunLoop& loop) : host(loop) {}

        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
        VST3HOST_UNCOUNTED

        Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                           Steinberg::Linux::FileDescriptor fd) override;
        Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
        Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                    Steinberg::Linux::TimerInterval milliseconds) override;
        Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

        // Its view is gone: what was registered here is no longer called.
        void retire();
        bool isRetired() const { return retired; }

    private:
        HostRunLoop& host;
        bool retired = false;
    };

    // `onXEvent` receives every event of the host's display.
    HostRunLoop(Display* display, XEventHandler onXEvent);
    ~HostRunLoop();

    // The one object handed to every view that has none of its own.
    RunLoopObject& sharedObject() { return shared; }
    // A new run loop object for one view; it lives as long as this loop.
    RunLoopObject& makeViewObject();
    // Called once in every round of the loop, after the handlers.
    void setIdleCallback(std::function<void()> callback) { onIdle = std::move(callback); }

    // Runs the loop until `done` gives true (checked after every round) or
    // `timeout` has passed; gives whether `done` was met.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs the loop for `duration`.
    void runFor(std::chrono::milliseconds duration);

    // Handlers and timers the plug-in has registered and not yet removed,
    // through any run loop object that is still run.
    std::size_t registrations() const;
    // Those made through the run loop object `through`.
    std::size_t registrationsThrough(const Steinberg::Linux::IRunLoop* through) const;
    // Calls of the plug-in's handlers and timers made so far.
    long handlerCalls() const { return calls; }
    // Calls the plug-in made on a view's run loop after its view was removed.
    long callsAfterRetirement() const { return lateCalls; }

private:
    Steinberg::tresult add(RunLoopObject* through, Steinberg::Linux::IEventHandler* handler, int fd);
    Steinberg::tresult remove(RunLoopObject* through, Steinberg::Linux::IEventHandler* handler);
    Steinberg::tresult add(RunLoopObject* through, Steinberg::Linux::ITimerHandler* handler,
                           Steinberg::Linux::TimerInterval milliseconds);
    Steinberg::tresult remove(RunLoopObject* through, Steinberg::Linux::ITimerHandler* handler);
    // Whether what was registered through `through` is still run.
    bool runs(const RunLoopObject* through) const;

    // One round: waits at most `wait` for a descriptor or timer, then calls
    // what is due and hands the display's events on.
    void runOnce(std::chrono::milliseconds wait);
    void drainDisplay();

    struct FdHandler
    {
        RunLoopObject* through;
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        RunLoopObject* through;
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    Display* display;
    XEventHandler onXEvent;
    std::function<void()> onIdle;
    std::vector<FdHandler> fdHandlers;
    std::vector<Timer> timers;
    RunLoopObject shared{*this};
    std::vector<std::unique_ptr<RunLoopObject>> viewObjects;
    long calls = 0;
    long lateCalls = 0;
};

} // namespace vst3host
