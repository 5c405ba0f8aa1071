#pragma once

#include "runtime/Events.h"
#include "runtime/PatcherInterface.h"

#include <functional>
#include <vector>

namespace PRT {

// Called with a time whenever a clock event is scheduled.
using ScheduleHook = std::function<void(MillisecondsTime)>;

// A doorway to the patch's parameters and events for one client. The engine
// itself answers this interface too.
class ParameterEventInterface : public ParameterInterface {
public:
    ~ParameterEventInterface() override = default;

    // Takes the event over; the caller's variant is left valueless.
    virtual void insertEvent(EventVariant&& event) = 0;
    virtual void setScheduleHook(ScheduleHook hook) = 0;
    // Hands the events waiting for the client to its handler, on the calling
    // thread.
    virtual void deliverEvents() = 0;
};

// What the engine calls on each registered interface, on the audio thread.
class ParameterEventInterfaceImpl : public ParameterEventInterface {
public:
    // The installed patcher was replaced: refresh the parameter values.
    virtual void onPatcherReplaced() = 0;
    // A parameter changed while no preset or start-up was loading. `source` is
    // the parameter event being dispatched, or an empty one.
    virtual void queueParameterNotification(const ParameterEvent& source, ParameterIndex index,
                                            ParameterValue value) = 0;
    // Moves the client's queued events into the engine's schedule, none
    // earlier than `now`.
    virtual void drainIncomingEvents(std::vector<EventVariant>& events, MillisecondsTime now) = 0;
    virtual void flushNotifications(MillisecondsTime now) = 0;
    // Takes the event over for delivery to the client.
    virtual void queueOutgoingEvent(EventVariant&& event) = 0;
    virtual void wakeHandler() = 0;
    virtual bool isRegistered() const = 0;
    // Clears the registered flag; returns its earlier value.
    virtual bool takeRegistered() = 0;
    virtual void unregister() = 0;
    // Stops every further call from the audio thread into the client's
    // handler and returns once no such call is in progress, so the handler
    // may be deleted right after. Interfaces that call their handler only on
    // the engine's own thread have nothing to do.
    virtual void detachHandler() {}

protected:
    bool eventsPending = false;
};

} // namespace PRT
