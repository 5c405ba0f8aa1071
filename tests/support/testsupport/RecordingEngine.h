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
    // The scheduled events neither delivered by `deliverUntil` nor flushed.
    std::vector<ScheduledClock> pending;
    struct FlushedClock {
        PRT::EventTarget* target;
        PRT::ClockId clockId;
        bool execute;
        bool operator==(const FlushedClock&) const = default;
    };
    std::vector<FlushedClock> flushes;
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
        pending.push_back({target, clockId, time});
    }
    // Drops the pending events of the target and id unrun (execute false
    // is all the patch asks for).
    void flushClockEvents(PRT::EventTarget* target, PRT::ClockId clockId, bool execute) override
    {
        flushes.push_back({target, clockId, execute});
        std::erase_if(pending, [&](const ScheduledClock& c) { return c.target == target && c.clockId == clockId; });
    }
    // Runs the pending events due before `until`, earliest first and in
    // scheduling order among equal times, including those they schedule.
    void deliverUntil(PRT::MillisecondsTime until)
    {
        for (;;) {
            auto next = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->time < until && (next == pending.end() || it->time < next->time))
                    next = it;
            if (next == pending.end())
                return;
            const ScheduledClock c = *next;
            pending.erase(next);
            c.target->processClockEvent(c.time, c.clockId, false, 0);
        }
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
