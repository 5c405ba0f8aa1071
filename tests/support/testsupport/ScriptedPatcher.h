#pragma once

#include "runtime/EngineInterface.h"
#include "testsupport/RecordingPatcher.h"

#include <functional>
#include <stdexcept>
#include <vector>

namespace testsupport {

// A recording patcher whose reactions a test scripts: what it does when a
// clock fires, when it is set up, processes or applies a preset. Parameter
// changes are reported to the engine as a generated patcher would.
class ScriptedPatcher : public RecordingPatcher {
public:
    using RecordingPatcher::RecordingPatcher;

    std::function<void(ScriptedPatcher&, PRT::MillisecondsTime, PRT::ClockId)> onClock;
    std::function<void(ScriptedPatcher&)> onInitialize;
    std::function<void(ScriptedPatcher&)> onProcess;
    std::function<void(ScriptedPatcher&, PRT::MillisecondsTime)> onApplyPreset;

    std::vector<double> clockTimes;          // exact times of every clock delivery
    std::vector<double> processTimes;        // engine time seen inside process
    std::vector<double> dispatchEngineTimes; // engine time seen while a clock is delivered

    double maxValue = 1e300; // parameter values are constrained to at most this

    PRT::EngineInterface& engine() { return *engineLink(); }

    double constrainParameterValue(PRT::ParameterIndex, double value) const override
    {
        return value > maxValue ? maxValue : value;
    }

    void processClockEvent(PRT::MillisecondsTime time, PRT::ClockId id, bool hasValue, double value) override
    {
        RecordingPatcher::processClockEvent(time, id, hasValue, value);
        clockTimes.push_back(time);
        dispatchEngineTimes.push_back(engine().getCurrentTime());
        if (onClock)
            onClock(*this, time, id);
    }
    void initialize() override
    {
        RecordingPatcher::initialize();
        if (onInitialize)
            onInitialize(*this);
    }
    void process(const PRT::SampleValue* const* in, PRT::Index numIn, PRT::SampleValue* const* out, PRT::Index numOut,
                 PRT::Index frames) override
    {
        processTimes.push_back(engine().getCurrentTime());
        RecordingPatcher::process(in, numIn, out, numOut, frames);
        if (onProcess)
            onProcess(*this);
    }
    void setParameterValue(PRT::ParameterIndex index, double value, PRT::MillisecondsTime time) override
    {
        RecordingPatcher::setParameterValue(index, value, time);
        if (engineLink() != nullptr)
            engine().notifyParameterValueChanged(index, value, false);
    }
    // As generated patchers do: a parameter event runs the setter.
    void onParameterEvent(PRT::ParameterIndex index, double value, PRT::MillisecondsTime time) override
    {
        RecordingPatcher::onParameterEvent(index, value, time);
        setParameterValue(index, value, time);
    }
    void applyPreset(PRT::MillisecondsTime time, PRT::PatcherStateInterface& state) override
    {
        RecordingPatcher::applyPreset(time, state);
        if (onApplyPreset)
            onApplyPreset(*this, time);
    }
};

} // namespace testsupport
