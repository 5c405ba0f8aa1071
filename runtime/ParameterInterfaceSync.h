#pragma once

#include "runtime/EventHandler.h"
#include "runtime/ParameterEventInterface.h"

#include <vector>

namespace PRT {

class EngineCore;

// A parameter interface for a client on the engine's own thread: events go
// straight into the engine's schedule and come back to the handler at once.
// Make and destroy it only while the engine is not processing.
class ParameterInterfaceSync : public ParameterEventInterfaceImpl {
public:
    ParameterInterfaceSync(EngineCore& engine, EventHandler* handler);
    ~ParameterInterfaceSync() override;

    ParameterIndex getNumParameters() const override;
    ConstCharPointer getParameterName(ParameterIndex index) const override;
    ConstCharPointer getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const override;
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time) override;
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue normalised) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;

    void insertEvent(EventVariant&& event) override;
    void setScheduleHook(ScheduleHook) override {}
    void deliverEvents() override {}

    void onPatcherReplaced() override;
    void queueParameterNotification(const ParameterEvent& source, ParameterIndex index, ParameterValue value) override;
    void drainIncomingEvents(std::vector<EventVariant>&, MillisecondsTime) override {}
    void flushNotifications(MillisecondsTime) override {}
    void queueOutgoingEvent(EventVariant&& event) override;
    void wakeHandler() override {}
    bool isRegistered() const override { return true; }
    bool takeRegistered() override { return false; }
    void unregister() override {}

protected:
    // The synchronous insertion; returns the time the event was given.
    MillisecondsTime insertNow(EventVariant&& event);

    EngineCore& engine_;
    EventHandler* handler_;
    std::vector<double> shadow_;
};

// Like the synchronous interface, and every inserted event is dispatched at
// once (unless the engine is already dispatching).
class ParameterInterfaceTrigger final : public ParameterInterfaceSync {
public:
    using ParameterInterfaceSync::ParameterInterfaceSync;

    void insertEvent(EventVariant&& event) override;
    void setScheduleHook(ScheduleHook hook) override;
};

} // namespace PRT
