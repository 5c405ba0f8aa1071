#pragma once

#include "plugin/VRBAudioProcessor.h"
#include "support/FilterPatcher.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <vector>

namespace testsupport {

// A processor running the small filter patch, with a description that gives
// one stereo input and output bus and no factory presets.
inline nlohmann::json filterDescription()
{
    return nlohmann::json::parse(R"({
        "parameters": [{"index": 0, "meta": {"preserve": true}}],
        "inlets": [{"type": "signal", "index": 1, "tag": "in1", "meta": ""},
                   {"type": "signal", "index": 2, "tag": "in2", "meta": ""}],
        "outlets": [{"type": "signal", "index": 1, "tag": "out1", "meta": ""},
                    {"type": "signal", "index": 2, "tag": "out2", "meta": ""}]
    })");
}

struct FilterProcessor
{
    explicit FilterProcessor(const nlohmann::json& description = filterDescription(),
                             const nlohmann::json& presets = nlohmann::json())
        : FilterProcessor(std::make_unique<FilterPatcher>(), description, presets)
    {}

    // The processor running a patcher of the filter patch's kind that a test
    // made.
    explicit FilterProcessor(std::unique_ptr<FilterPatcher> owned,
                             const nlohmann::json& description = filterDescription(),
                             const nlohmann::json& presets = nlohmann::json())
    {
        patcher = owned.get();
        const PRT::BinaryDataMap none;
        processor =
            std::make_unique<VRBAudioProcessor>(description, presets, PRT::BinaryDataImpl(none), std::move(owned));
    }

    FilterPatcher* patcher = nullptr; // owned by the processor's engine
    std::unique_ptr<VRBAudioProcessor> processor;
};

// A test input that never sits at 0: an offset sine per channel.
inline float inputSample(int channel, int t)
{
    return 0.5f + 0.4f * std::sin(0.013f * static_cast<float>(t) * static_cast<float>(channel + 1));
}

// What the filter patch gives for the test input in one uninterrupted run
// from silence, rounded to float as the core object does.
inline std::vector<float> filterReference(int channel, int total)
{
    std::vector<float> out(static_cast<std::size_t>(total));
    double state = 0.0;
    for (int t = 0; t < total; ++t) {
        state += FilterPatcher::coefficient * (static_cast<double>(inputSample(channel, t)) - state);
        out[static_cast<std::size_t>(t)] = static_cast<float>(state);
    }
    return out;
}

// Runs `total` samples of the test input through the processor in host
// blocks of `block`; gives the two output channels.
inline juce::AudioBuffer<float> runBlocks(juce::AudioProcessor& processor, int block, int total)
{
    juce::AudioBuffer<float> out(2, total);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block) {
        const int n = std::min(block, total - start);
        buffer.setSize(2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, inputSample(ch, start + i));
        processor.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, start, buffer, ch, 0, n);
    }
    return out;
}

} // namespace testsupport
