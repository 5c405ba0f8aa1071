/*
 * Stands between engine and test as a parameter interface with all its state in public members.
 * Notifications, outgoing events and patcher replacements go into one list, so their relative
 * order can be checked, while flushes, wake-ups and drains are only counted. In the other
 * direction, inserted events wait in a vector until the engine drains them. Parameter queries
 * describe an interface with no parameters.
 */
#pragma once

#include "runtime/Events.h"
#include "runtime/ParameterEventInterface.h"
#include "testsupport/EventText.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// A parameter interface that records, as text, what the engine gives it, and
// hands the engine the events a test put into `incoming` at the next block.
// Not thread-safe: use it from the engine's thread only.
class RecordingInterface : public PRT::ParameterEventInterfaceImpl {
public:
    std::vector<std::string> calls; // notifications, outgoing events, patcher replacements
    std::vector<PRT::EventVariant> incoming;
    int flushCount = 0;
    int wakeCount = 0;
    int drainCount = 0;
    bool registered = true;

    PRT::ParameterIndex getNumParameters() const override { return 0; }
    PRT::ConstCharPointer getParameterName(PRT::ParameterIndex) const override { return ""; }
    PRT::ConstCharPointer getParameterId(PRT::ParameterIndex) const override { return ""; }
    void getParameterInfo(PRT::ParameterIndex, PRT::ParameterInfoRecord*) const override {}
    double getParameterValue(PRT::ParameterIndex) override { return 0; }
    void setParameterValue(PRT::ParameterIndex, double, PRT::MillisecondsTime) override {}
    double convertToNormalizedParameterValue(PRT::ParameterIndex, double v) const override { return v; }
    double convertFromNormalizedParameterValue(PRT::ParameterIndex, double v) const override { return v; }

    void insertEvent(PRT::EventVariant&& event) override { incoming.push_back(std::move(event)); }
    void setScheduleHook(PRT::ScheduleHook) override {}
    void deliverEvents() override {}

    void onPatcherReplaced() override { calls.emplace_back("onPatcherReplaced"); }
    void queueParameterNotification(const PRT::ParameterEvent& source, PRT::ParameterIndex index, double value) override
    {
        char b[96];
        std::snprintf(b, sizeof b, "notify %lld %g source=%lld", static_cast<long long>(index), value,
                      static_cast<long long>(source.parameterIndex));
        calls.emplace_back(b);
    }
    void drainIncomingEvents(std::vector<PRT::EventVariant>& events, PRT::MillisecondsTime now) override
    {
        ++drainCount;
        for (auto& e : incoming) {
            // A late event is moved up to the time of the drain: with now at 10, an event stamped
            // 4 becomes 10 and one stamped 12 keeps its time. This happens before the insertion so
            // that the event enters the ordered list with its final time.
            if (e.getTime() < now)
                e.setTime(now);
            PRT::insertEventOrdered(events, std::move(e));
        }
        // The loop has moved from each entry, so they are dropped here and the next drain sees
        // only events added since.
        incoming.clear();
    }
    void flushNotifications(PRT::MillisecondsTime) override { ++flushCount; }
    void queueOutgoingEvent(PRT::EventVariant&& event) override
    {
        // Takes ownership, so the event ends with this call and only its text is kept.
        const PRT::EventVariant taken(std::move(event));
        calls.push_back(describeEvent(taken));
    }
    void wakeHandler() override { ++wakeCount; }
    bool isRegistered() const override { return registered; }
    // Reports the flag and clears it in one step: a second call returns false until a test sets
    // the flag again.
    bool takeRegistered() override { return std::exchange(registered, false); }
    void unregister() override {}
};

} // namespace testsupport
