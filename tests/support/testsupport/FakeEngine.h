/*
 * Stands in for the engine where a test needs an EngineInterface but not its effects. Calls that
 * schedule, send, post or queue drop their arguments, so nothing comes back later as an event. The
 * one piece of state is a public clock value that the test sets by hand.
 */
#pragma once

#include "runtime/EngineInterface.h"

namespace testsupport {

// An engine that only tells the time; every service does nothing.
class FakeEngine : public PRT::EngineInterface {
public:
    // Starts at 0 and is not advanced by any method here; a test assigns it to move time.
    PRT::MillisecondsTime now = 0;

    // A clock scheduled here never fires, even once the time passes its due time; the test has to
    // deliver the event itself.
    void scheduleClockEvent(PRT::EventTarget*, PRT::ClockId, PRT::MillisecondsTime) override {}
    void scheduleClockEventWithValue(PRT::EventTarget*, PRT::ClockId, PRT::MillisecondsTime, double) override {}
    void flushClockEvents(PRT::EventTarget*, PRT::ClockId, bool) override {}
    void flushClockEventsWithValue(PRT::EventTarget*, PRT::ClockId, double, bool) override {}
    void sendMidiEvent(PRT::MidiPort, int, int, int, PRT::MillisecondsTime) override {}
    void sendMidiEventList(PRT::MidiPort, const PRT::list&, PRT::MillisecondsTime) override {}
    void sendOutlet(PRT::EngineLink*, PRT::OutletIndex, double, std::uint64_t) override {}
    void sendDataRefUpdated(PRT::DataRefIndex) override {}
    void postTempo(double) override {}
    void postTransport(std::int32_t) override {}
    void postBeatTime(double) override {}
    void postTimeSignature(std::int64_t, std::int64_t) override {}
    void postNumber(PRT::MessageTag, PRT::MessageTag, double, PRT::MillisecondsTime) override {}
    void postList(PRT::MessageTag, PRT::MessageTag, const PRT::list&, PRT::MillisecondsTime) override {}
    void postBang(PRT::MessageTag, PRT::MessageTag, PRT::MillisecondsTime) override {}
    void notifyParameterValueChanged(PRT::ParameterIndex, double, bool) override {}
    // The change is neither stored nor applied, so moving the time on does not bring it into
    // effect.
    void queueParameterChange(PRT::ParameterIndex, double, PRT::MillisecondsTime) override {}
    void queueParameterBang(PRT::ParameterIndex, PRT::MillisecondsTime) override {}
    void retargetEvents(PRT::EventTarget*, PRT::EventTarget*) override {}
    void copyEventsForTarget(PRT::EventTarget*) override {}
    // Reads the field on every call, so a new time shows at the next query.
    PRT::MillisecondsTime getCurrentTime() const override { return now; }
    void markPresetTouched() override {}
};

} // namespace testsupport
