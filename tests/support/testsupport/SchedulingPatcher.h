#pragma once

#include "runtime/EngineInterface.h"
#include "testsupport/RecordingPatcher.h"

namespace testsupport {

// A patcher that, in every block, schedules `eventsPerBlock` clock ticks for
// itself spread over the next block, and counts the ticks it receives. It
// records nothing, so its steady state allocates nothing of its own.
class SchedulingPatcher : public RecordingPatcher {
public:
    explicit SchedulingPatcher(int eventsPerBlock) : eventsPerBlock_(eventsPerBlock) {}

    long ticks = 0;

    void processClockEvent(PRT::MillisecondsTime, PRT::ClockId, bool, double) override { ++ticks; }
    // Parameters are kept and reported to the engine, without recording.
    void setParameterValue(PRT::ParameterIndex index, double value, PRT::MillisecondsTime) override
    {
        if (index < 0 || static_cast<std::size_t>(index) >= values.size())
            return;
        values[static_cast<std::size_t>(index)] = value;
        engineLink()->notifyParameterValueChanged(index, value, false);
    }
    void onParameterEvent(PRT::ParameterIndex index, double value, PRT::MillisecondsTime time) override
    {
        setParameterValue(index, value, time);
    }
    void process(const PRT::SampleValue* const* in, PRT::Index numIn, PRT::SampleValue* const* out, PRT::Index numOut,
                 PRT::Index frames) override
    {
        RecordingPatcher::process(in, numIn, out, numOut, frames);
        PRT::EngineInterface* engine = engineLink();
        const double blockMs = static_cast<double>(frames) * 1000.0 / sampleRate;
        const double next = engine->getCurrentTime() + blockMs;
        for (int i = 0; i < eventsPerBlock_; ++i)
            engine->scheduleClockEvent(this, i % 4, next + blockMs * i / eventsPerBlock_);
    }

private:
    int eventsPerBlock_;
};

} // namespace testsupport
