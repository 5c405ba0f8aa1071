#pragma once

// TEMPORARY: a stand-in processor that runs the host's audio through the
// block adapter with an identity patch, so that the VST3 bundle, the test host
// and their tests work end to end before the real processor exists. It is
// replaced by VRBAudioProcessor (on QV::PRTAudioProcessor on
// PRT::JuceAudioProcessor) once the runtime's core object is available.

#include "plugin/core/BlockSizeAdapter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

class PassThroughAudioProcessor final : public juce::AudioProcessor
{
public:
    PassThroughAudioProcessor();

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    // The identity patch: inputs 1 and 2 to outputs 1 and 2, silence on the
    // meter outputs 3 and 4.
    struct IdentityPatch final : QV::BlockProcessor
    {
        void prepareBlockProcessing(double, int) override {}
        void processBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                          int numFrames) noexcept override;
    };

    IdentityPatch patch;
    QV::BlockSizeAdapter adapter;
    juce::AudioBuffer<float> working; // 4 channels of the host block size, made at prepare

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PassThroughAudioProcessor)
};
