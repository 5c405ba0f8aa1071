#include "HostRunLoop.h"

#include <algorithm>
#include <cstring>

#include <poll.h>

using namespace Steinberg;

namespace vst3host {

HostRunLoop::HostRunLoop(Display* d, XEventHandler handler) : display(d), onXEvent(std::move(handler)) {}

HostRunLoop::~HostRunLoop()
{
    for (auto& h : fdHandlers)
        h.handler->release();
    for (auto& t : timers)
        t.handler->release();
}

tresult PLUGIN_API HostRunLoop::queryInterface(const TUID wanted, void** object)
{
    if (std::memcmp(wanted, FUnknown_iid, sizeof(TUID)) == 0 ||
        std::memcmp(wanted, Linux::IRunLoop_iid, sizeof(TUID)) == 0) {
        *object = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    handler->addRef();
    fdHandlers.push_back({handler, fd});
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    bool found = false;
    for (auto it = fdHandlers.begin(); it != fdHandlers.end();) {
        if (it->handler == handler) {
            it->handler->release();
            it = fdHandlers.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API HostRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    handler->addRef();
    const std::chrono::milliseconds interval(milliseconds);
    timers.push_back({handler, interval, std::chrono::steady_clock::now() + interval});
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    bool found = false;
    for (auto it = timers.begin(); it != timers.end();) {
        if (it->handler == handler) {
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
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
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
    drainDisplay();
    const auto now = std::chrono::steady_clock::now();
    for (const auto& t : timers)
        wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now)));

    std::vector<pollfd> fds;
    fds.push_back({ConnectionNumber(display), POLLIN, 0});
    for (const auto& h : fdHandlers)
        fds.push_back({h.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));

    // A handler may register or remove handlers (the plug-in's own among
    // them) while it runs: each one is called only while still registered.
    std::vector<FdHandler> ready;
    for (std::size_t i = 1; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            ready.push_back(fdHandlers[i - 1]);
    for (const auto& r : ready) {
        const bool stillThere = std::any_of(fdHandlers.begin(), fdHandlers.end(),
                                            [&](const FdHandler& h) { return h.handler == r.handler && h.fd == r.fd; });
        if (stillThere) {
            r.handler->addRef();
            r.handler->onFDIsSet(r.fd);
            r.handler->release();
        }
    }

    const auto after = std::chrono::steady_clock::now();
    std::vector<Linux::ITimerHandler*> due;
    for (auto& t : timers) {
        if (t.due <= after) {
            due.push_back(t.handler);
            t.due = after + t.interval;
        }
    }
    for (auto* handler : due) {
        const bool stillThere =
            std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
        if (stillThere) {
            handler->addRef();
            handler->onTimer();
            handler->release();
        }
    }
    drainDisplay();
}

} // namespace vst3host
