#pragma once

#include "testsupport/FakeEngine.h"

#include <vector>

namespace testsupport {

// A fake engine that tells the time and records the clock events, data-ref
// updates and parameter bangs that patchers ask of it, in call order.
class RecordingEngine : public FakeEngine {
public:
    struct ScheduledClock {
        PRT::EventTarget* target;
        PRT::ClockId clockId;
        PRT::MillisecondsTime time;
        bool operator==(const ScheduledClock&) const = default;
    };
    std::vector<ScheduledClock> clocks;
    std::vector<PRT::DataRefIndex> dataRefUpdates;
    std::vector<PRT::ParameterIndex> parameterBangs;
    struct Notification {
        PRT::ParameterIndex index;
        double value;
        bool operator==(const Notification&) const = default;
    };
    std::vector<Notification> notifications;
    int presetTouches = 0;

    void notifyParameterValueChanged(PRT::ParameterIndex index, double value, bool) override
    {
        notifications.push_back({index, value});
    }
    void markPresetTouched() override { ++presetTouches; }

    void scheduleClockEvent(PRT::EventTarget* target, PRT::ClockId clockId, PRT::MillisecondsTime time) override
    {
        clocks.push_back({target, clockId, time});
    }
    void scheduleClockEventWithValue(PRT::EventTarget* target, PRT::ClockId clockId, PRT::MillisecondsTime time,
                                     double) override
    {
        clocks.push_back({target, clockId, time});
    }
    void sendDataRefUpdated(PRT::DataRefIndex index) override { dataRefUpdates.push_back(index); }
    void queueParameterBang(PRT::ParameterIndex index, PRT::MillisecondsTime) override
    {
        parameterBangs.push_back(index);
    }
};

} // namespace testsupport
