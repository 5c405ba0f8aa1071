#pragma once

// A small deterministic patch for the processor's tests: 2 inputs, 4
// outputs. Outputs 1 and 2 are a one-pole low-pass of inputs 1 and 2 (so the
// result depends on how blocks follow each other), outputs 3 and 4 are the
// inputs halved (the meter signals). It remembers the block lengths it ran.
// Parameters: "Gain" (0..2, visible), "Tone_Std" (hidden category),
// "Hidden" (not visible). Presets hold {"<id>": {"value": v}} for each of
// them; applying one sets the values and reports those that changed to the
// engine.

#include "testsupport/RecordingPatcher.h"

#include <algorithm>
#include <array>
#include <vector>

namespace testsupport {

// The rest of the patcher interface is the recording patcher's.
class FilterPatcher : public RecordingPatcher
{
public:
    static constexpr double coefficient = 0.25;

    // Every block length seen since the last prepare, up to a fixed count
    // (no allocation on the audio thread).
    std::array<PRT::Index, 4096> blockLengths{};
    std::size_t blockCount = 0;
    double sampleRate = 0;
    PRT::Index preparedBlockSize = 0;
    int prepareCount = 0;
    int parameterSets = 0; // setParameterValue calls

    PRT::ParameterIndex getNumParameters() const override { return 3; }
    PRT::ConstCharPointer getParameterName(PRT::ParameterIndex index) const override
    {
        static const char* names[] = {"Gain", "Tone_Std", "Hidden"};
        return index >= 0 && index < 3 ? names[index] : "";
    }
    PRT::ConstCharPointer getParameterId(PRT::ParameterIndex index) const override { return getParameterName(index); }
    void getParameterInfo(PRT::ParameterIndex index, PRT::ParameterInfoRecord* info) const override
    {
        info->type = PRT::ParameterTypeNumber;
        info->min = 0;
        info->max = 2;
        info->initialValue = 1;
        info->exponent = 1;
        info->steps = 0;
        info->visible = index != 2;
        info->displayName = "";
        info->unit = "x";
    }
    double getParameterValue(PRT::ParameterIndex index) override
    {
        return index >= 0 && index < 3 ? values[static_cast<std::size_t>(index)] : 0.0;
    }
    void setParameterValue(PRT::ParameterIndex index, double value, PRT::MillisecondsTime) override
    {
        ++parameterSets;
        if (index >= 0 && index < 3)
            values[static_cast<std::size_t>(index)] = constrainParameterValue(index, value);
    }
    void fillPreset(PRT::PatcherStateInterface& preset) override
    {
        for (PRT::ParameterIndex i = 0; i < 3; ++i)
            preset.getSubState(getParameterName(i))->addDouble("value", values[static_cast<std::size_t>(i)]);
    }
    void applyPreset(PRT::MillisecondsTime time, PRT::PatcherStateInterface& preset) override
    {
        for (PRT::ParameterIndex i = 0; i < 3; ++i) {
            if (!preset.containsValue(getParameterName(i)))
                continue;
            PRT::PatcherStateInterface* sub = preset.getSubState(getParameterName(i));
            if (!sub->containsValue("value"))
                continue;
            const double value = constrainParameterValue(i, sub->getDouble("value"));
            const bool changed = value != values[static_cast<std::size_t>(i)];
            setParameterValue(i, value, time);
            if (changed && engineLink() != nullptr)
                engineLink()->notifyParameterValueChanged(i, value, false);
        }
    }
    void onParameterEvent(PRT::ParameterIndex index, double value, PRT::MillisecondsTime time) override
    {
        setParameterValue(index, value, time);
    }
    double convertToNormalizedParameterValue(PRT::ParameterIndex, double value) const override
    {
        return std::clamp(value / 2.0, 0.0, 1.0);
    }
    double convertFromNormalizedParameterValue(PRT::ParameterIndex, double normalised) const override
    {
        return std::clamp(normalised, 0.0, 1.0) * 2.0;
    }
    double constrainParameterValue(PRT::ParameterIndex, double value) const override
    {
        return std::clamp(value, 0.0, 2.0);
    }

    void initialize() override {}
    PRT::Index getNumMidiInputPorts() const override { return 1; }
    PRT::Index getNumMidiOutputPorts() const override { return 0; }
    PRT::Index getNumInputChannels() const override { return 2; }
    PRT::Index getNumOutputChannels() const override { return 4; }

    void prepareToProcess(double rate, PRT::Index maxBlock, bool) override
    {
        sampleRate = rate;
        preparedBlockSize = maxBlock;
        ++prepareCount;
        blockCount = 0;
    }

    void process(const PRT::SampleValue* const* inputs, PRT::Index numInputs, PRT::SampleValue* const* outputs,
                 PRT::Index numOutputs, PRT::Index frames) override
    {
        if (blockCount < blockLengths.size())
            blockLengths[blockCount] = frames;
        ++blockCount;
        for (PRT::Index c = 0; c < numOutputs; ++c) {
            for (PRT::Index i = 0; i < frames; ++i) {
                const double x = c % 2 < numInputs ? inputs[c % 2][i] : 0.0;
                if (c < 2) {
                    state[static_cast<std::size_t>(c)] += coefficient * (x - state[static_cast<std::size_t>(c)]);
                    outputs[c][i] = state[static_cast<std::size_t>(c)];
                } else {
                    outputs[c][i] = 0.5 * x;
                }
            }
        }
    }

private:
    std::array<double, 3> values{1.0, 1.0, 1.0};
    std::array<double, 2> state{};
};

} // namespace testsupport
