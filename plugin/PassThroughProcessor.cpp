/*
 * Runs the host's audio through a block adapter and writes the result back into the same buffer.
 * The constructor hands the adapter its patch, prepareToPlay gives the working buffer and the
 * adapter the same block size, and processBlock cuts host blocks into pieces that fit.
 * prepareToPlay has to run before processBlock, which takes its step from the working buffer's
 * length.
 */
#include "plugin/PassThroughProcessor.h"

#include <algorithm>
#include <cstring>

PassThroughAudioProcessor::PassThroughAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    // The patch is declared before the adapter, so it is built first and destroyed last, and this
    // pointer stays valid for the adapter's whole life.
    adapter.setBlockProcessor(&patch);
}

bool PassThroughAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const int in = layouts.getMainInputChannels();
    const int out = layouts.getMainOutputChannels();
    // Mono or stereo may come in, but the output must be stereo: 1 in and 1 out is refused.
    return (in == 1 || in == 2) && out == 2;
}

void PassThroughAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // At least one sample, so that the piece loop in processBlock advances.
    const int block = std::max(maximumExpectedSamplesPerBlock, 1);
    working.setSize(QV::BlockSizeAdapter::outputChannels, block, false, true, false);
    adapter.prepare(sampleRate, block);
}

void PassThroughAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    if (n <= 0 || c <= 0)
        return;

    // A mono input is duplicated into the second channel.
    const int inputs = getTotalNumInputChannels();
    if (inputs > 0 && !buffer.hasBeenCleared())
        for (int k = inputs; k < c; ++k)
            buffer.copyFrom(k, 0, buffer, inputs - 1, 0, n);

    // The working buffer holds one prepared block; longer host blocks are
    // taken in pieces of that size.
    const int piece = working.getNumSamples();
    // With 512 samples prepared, a host block of 1200 runs as 512, 512 and 176.
    for (int offset = 0; offset < n; offset += piece)
    {
        const int len = std::min(piece, n - offset);
        for (int k = 0; k < 2; ++k)
        {
            if (k < c && !buffer.hasBeenCleared())
                std::memcpy(working.getWritePointer(k), buffer.getReadPointer(k, offset),
                            static_cast<size_t>(len) * sizeof(float));
            else
                std::memset(working.getWritePointer(k), 0, static_cast<size_t>(len) * sizeof(float));
        }

        // The same pointers serve as input and output, so the adapter's result replaces the input
        // in place.
        float* const* channels = working.getArrayOfWritePointers();
        adapter.processHostBlock(channels, working.getNumChannels(), channels, working.getNumChannels(), len);

        for (int k = 0; k < std::min(c, 2); ++k)
            buffer.copyFrom(k, offset, working, k, 0, len);
    }
}

void PassThroughAudioProcessor::IdentityPatch::processBlock(const float* const* inputs, int numInputs,
                                                            float* const* outputs, int numOutputs,
                                                            int numFrames) noexcept
{
    const auto bytes = static_cast<size_t>(numFrames) * sizeof(float);
    for (int k = 0; k < numOutputs; ++k)
    {
        if (k < 2 && k < numInputs)
        {
            // Equal pointers mean the output already holds the input; memmove also allows for
            // ranges that overlap.
            if (outputs[k] != inputs[k])
                std::memmove(outputs[k], inputs[k], bytes);
        }
        else
            std::memset(outputs[k], 0, bytes);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PassThroughAudioProcessor();
}
