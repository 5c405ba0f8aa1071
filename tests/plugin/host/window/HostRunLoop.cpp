/*
 * Plays the host's side of Linux::IRunLoop on the test's own thread. Each RunLoopObject hands its
 * calls to the shared lists of file descriptor handlers and timers, marked with the object they
 * came through, so that entries can be counted and switched off per object. Nothing is called back
 * on its own: the test has to pump the loop with runUntil or runFor, which repeat runOnce. One
 * pass handles X events, waits in poll, calls the ready descriptor handlers, then the due timers,
 * then X events again.
 */
#include "HostRunLoop.h"

#include <algorithm>
#include <cstring>

#include <poll.h>

using namespace Steinberg;

namespace vst3host {

HostRunLoop::HostRunLoop(Display* d, XEventHandler handler) : display(d), onXEvent(std::move(handler)) {}

// Gives back the reference add took for each entry still listed, those of retired objects
// included.
HostRunLoop::~HostRunLoop()
{
    for (auto& h : fdHandlers)
        h.handler->release();
    for (auto& t : timers)
        t.handler->release();
}

tresult PLUGIN_API HostRunLoop::RunLoopObject::queryInterface(const TUID wanted, void** object)
{
    if (std::memcmp(wanted, FUnknown_iid, sizeof(TUID)) == 0 ||
        std::memcmp(wanted, Linux::IRunLoop_iid, sizeof(TUID)) == 0) {
        *object = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostRunLoop::RunLoopObject::registerEventHandler(Linux::IEventHandler* handler,
                                                                    Linux::FileDescriptor fd)
{
    return host.add(this, handler, fd);
}

tresult PLUGIN_API HostRunLoop::RunLoopObject::unregisterEventHandler(Linux::IEventHandler* handler)
{
    return host.remove(this, handler);
}

tresult PLUGIN_API HostRunLoop::RunLoopObject::registerTimer(Linux::ITimerHandler* handler,
                                                             Linux::TimerInterval milliseconds)
{
    return host.add(this, handler, milliseconds);
}

tresult PLUGIN_API HostRunLoop::RunLoopObject::unregisterTimer(Linux::ITimerHandler* handler)
{
    return host.remove(this, handler);
}

// Only sets the flag: the object's entries stay listed with their references, but runOnce passes
// them over from its next poll on.
void HostRunLoop::RunLoopObject::retire() { retired = true; }

HostRunLoop::RunLoopObject& HostRunLoop::makeViewObject()
{
    // Held by pointer, so the object's address, which the entries keep as their mark, stays the
    // same when the container grows.
    viewObjects.push_back(std::make_unique<RunLoopObject>(*this));
    return *viewObjects.back();
}

bool HostRunLoop::runs(const RunLoopObject* through) const { return !through->isRetired(); }

std::size_t HostRunLoop::registrations() const
{
    const auto running =
        std::count_if(fdHandlers.begin(), fdHandlers.end(), [&](const FdHandler& h) { return runs(h.through); }) +
        std::count_if(timers.begin(), timers.end(), [&](const Timer& t) { return runs(t.through); });
    return static_cast<std::size_t>(running);
}

// Unlike registrations, this counts entries of a retired object too, so it shows what was never
// unregistered.
std::size_t HostRunLoop::registrationsThrough(const Linux::IRunLoop* through) const
{
    const auto made =
        std::count_if(fdHandlers.begin(), fdHandlers.end(), [&](const FdHandler& h) { return h.through == through; }) +
        std::count_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.through == through; });
    return static_cast<std::size_t>(made);
}

tresult HostRunLoop::add(RunLoopObject* through, Linux::IEventHandler* handler, int fd)
{
    // A call through a retired object is counted, even one with bad arguments, and then handled
    // like any other.
    if (!runs(through))
        ++lateCalls;
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    handler->addRef();
    fdHandlers.push_back({through, handler, fd});
    return kResultOk;
}

// Takes out every entry of this handler made through this object, whatever its descriptor; the
// same handler registered through another object stays.
tresult HostRunLoop::remove(RunLoopObject* through, Linux::IEventHandler* handler)
{
    if (!runs(through))
        ++lateCalls;
    bool found = false;
    for (auto it = fdHandlers.begin(); it != fdHandlers.end();) {
        if (it->handler == handler && it->through == through) {
            it->handler->release();
            it = fdHandlers.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found ? kResultOk : kInvalidArgument;
}

tresult HostRunLoop::add(RunLoopObject* through, Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (!runs(through))
        ++lateCalls;
    // An interval of 0 would be due on every pass.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    handler->addRef();
    const std::chrono::milliseconds interval(milliseconds);
    timers.push_back({through, handler, interval, std::chrono::steady_clock::now() + interval});
    return kResultOk;
}

tresult HostRunLoop::remove(RunLoopObject* through, Linux::ITimerHandler* handler)
{
    if (!runs(through))
        ++lateCalls;
    bool found = false;
    for (auto it = timers.begin(); it != timers.end();) {
        if (it->handler == handler && it->through == through) {
            it->handler->release();
            it = timers.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found ? kResultOk : kInvalidArgument;
}

bool HostRunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Asked before the first pass, so a condition already true succeeds even with a timeout of 0,
    // and nothing is run.
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        // Slices of 20 ms at most, so that a condition which wakes no descriptor is still noticed:
        // a timeout of 50 ms waits up to 20, 20 and 10 ms.
        runOnce(
            std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now), std::chrono::milliseconds(20)));
    }
    return true;
}

void HostRunLoop::runFor(std::chrono::milliseconds duration)
{
    runUntil([] { return false; }, duration);
}

void HostRunLoop::drainDisplay()
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        onXEvent(event);
    }
}

void HostRunLoop::runOnce(std::chrono::milliseconds wait)
{
    // Xlib may already have read events into its queue, where poll on the connection can't see
    // them. Finding the queue empty, XPending also flushes the requests not yet sent.
    drainDisplay();
    const auto now = std::chrono::steady_clock::now();
    // The wait ends at the earliest timer: with 20 ms asked, a timer due in 7 ms makes it 7, and
    // one 3 ms overdue makes it 0, since a negative timeout would let poll block without end.
    for (const auto& t : timers)
        if (runs(t.through))
            wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                           std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now)));

    std::vector<pollfd> fds;
    std::vector<FdHandler> polled;
    // The X connection takes index 0, so fds[i] belongs to polled[i - 1]; the two lists must grow
    // together.
    fds.push_back({ConnectionNumber(display), POLLIN, 0});
    for (const auto& h : fdHandlers) {
        if (runs(h.through)) {
            fds.push_back({h.fd, POLLIN, 0});
            polled.push_back(h);
        }
    }
    ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));

    // A handler may register or remove handlers (the plug-in's own among
    // them) while it runs: each one is called only while still registered.
    std::vector<FdHandler> ready;
    for (std::size_t i = 1; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            ready.push_back(polled[i - 1]);
    for (const auto& r : ready) {
        // The copies in ready hold no reference, so the pointer is only compared until its entry
        // is found.
        const bool stillThere = std::any_of(fdHandlers.begin(), fdHandlers.end(), [&](const FdHandler& h) {
            return h.handler == r.handler && h.fd == r.fd && h.through == r.through && runs(h.through);
        });
        if (stillThere) {
            ++calls;
            // Keeps the handler alive through its own call, in which it may unregister itself and
            // lose the list's reference.
            r.handler->addRef();
            r.handler->onFDIsSet(r.fd);
            r.handler->release();
        }
    }

    const auto after = std::chrono::steady_clock::now();
    std::vector<Linux::ITimerHandler*> due;
    for (auto& t : timers) {
        if (t.due <= after && runs(t.through)) {
            due.push_back(t.handler);
            // Counted from now, so missed ticks are dropped: with an interval of 10 ms, a timer
            // due at 100 and reached at 137 fires once and is next due at 147.
            t.due = after + t.interval;
        }
    }
    for (auto* handler : due) {
        const bool stillThere =
            std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
        if (stillThere) {
            ++calls;
            handler->addRef();
            handler->onTimer();
            handler->release();
        }
    }
    // Xlib calls made in the handlers may have queued events.
    drainDisplay();
    if (onIdle)
        onIdle();
}

} // namespace vst3host
