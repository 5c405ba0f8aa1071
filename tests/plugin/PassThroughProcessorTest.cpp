// Tests of the stand-in processor that carries audio through the block
// adapter until the real processor exists: the host-facing rules it already
// follows (bus layouts, mono duplication, any host block size, no allocation
// on the audio path).

#include "plugin/PassThroughProcessor.h"

#include "testsupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sends a computed signal through the processor and compares the output sample by sample. Since
// inputSample depends only on channel and position, the expected output at any time is the same
// function, shifted by the delay where there is one. The run method cuts the stream into host
// blocks and joins the outputs again; tests that need special buffers call processBlock
// themselves. Each test that plays audio must call prepareToPlay first, because the prepared size
// decides whether a delay arises: none at 512 or 256, one block at 480.
class PassThroughProcessorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    PassThroughAudioProcessor processor;

    // The second channel runs at twice the frequency, so swapped channels show. The offset makes
    // sample 0 equal 0.1, which tells the start of the signal from silence.
    static float inputSample(int channel, int t)
    {
        return 0.5f * std::sin(0.013f * static_cast<float>(t) * static_cast<float>(channel + 1)) + 0.1f;
    }

    // Runs `total` samples in host blocks of `block`; gives the two output
    // channels.
    juce::AudioBuffer<float> run(int block, int total)
    {
        juce::AudioBuffer<float> out(2, total);
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += block)
        {
            // Covers a total that is no multiple of the block: 1000 samples in blocks of 480 give
            // 480, 480 and 40.
            const int n = std::min(block, total - start);
            // The last argument keeps the memory already allocated when the size shrinks. Old
            // contents need no clearing, as the loop below fills every sample.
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
};

TEST_F(PassThroughProcessorTest, BusLayoutRule)
{
    using Set = juce::AudioChannelSet;
    const struct { int in; int out; bool accepted; } cases[] = {
        {1, 2, true}, {2, 2, true}, {2, 1, false}, {3, 2, false}, {0, 2, false}, {2, 0, false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // A count of zero adds no bus at all, so these cases test a layout with an empty bus list.
        if (c.in > 0)
            layout.inputBuses.add(Set::canonicalChannelSet(c.in));
        if (c.out > 0)
            layout.outputBuses.add(Set::canonicalChannelSet(c.out));
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.accepted) << c.in << " -> " << c.out;
    }
}

TEST_F(PassThroughProcessorTest, EqualBlocksPassUnchanged)
{
    processor.prepareToPlay(48000.0, 512);
    const auto out = run(512, 512 * 8);
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 0; t < out.getNumSamples(); ++t)
            ASSERT_EQ(out.getSample(ch, t), inputSample(ch, t)) << ch << " " << t;
}

TEST_F(PassThroughProcessorTest, ShorterBlocksComeOneBlockLateWithSilenceFirst)
{
    processor.prepareToPlay(48000.0, 480);
    // Of 9600 samples, output 480 is input 0 and output 9599 is input 9119; the last 480 inputs
    // are still inside the processor when the run ends.
    const auto out = run(480, 480 * 20);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int t = 0; t < 480; ++t)
            ASSERT_EQ(out.getSample(ch, t), 0.0f);
        for (int t = 480; t < out.getNumSamples(); ++t)
            ASSERT_EQ(out.getSample(ch, t), inputSample(ch, t - 480)) << ch << " " << t;
    }
}

TEST_F(PassThroughProcessorTest, LongerBlocksThanPreparedAreCarriedInPieces)
{
    // The host exceeds the size it announced. Each long block must still come back whole in the
    // same call, with no delay.
    processor.prepareToPlay(48000.0, 512);
    const auto out = run(1536, 1536 * 4); // three prepared blocks each
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 0; t < out.getNumSamples(); ++t)
            ASSERT_EQ(out.getSample(ch, t), inputSample(ch, t)) << ch << " " << t;
}

TEST_F(PassThroughProcessorTest, MonoInputIsDuplicated)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::stereo());
    // The layout is set before preparing. A refusal has to end the test here, or the rest would
    // run with the former layout.
    ASSERT_TRUE(processor.setBusesLayout(mono));
    processor.prepareToPlay(48000.0, 256);

    juce::AudioBuffer<float> buffer(2, 256);
    // inputSample stays within -0.4 to 0.6, so a 7.0 that survived in the second channel could not
    // pass for signal.
    for (int i = 0; i < 256; ++i)
    {
        buffer.setSample(0, i, inputSample(0, i));
        buffer.setSample(1, i, 7.0f); // whatever the host left in the output channel
    }
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(buffer.getSample(0, i), inputSample(0, i));
        ASSERT_EQ(buffer.getSample(1, i), inputSample(0, i));
    }
}

TEST_F(PassThroughProcessorTest, EmptyBlocksLeaveTheStreamAlone)
{
    processor.prepareToPlay(48000.0, 480);
    juce::AudioBuffer<float> buffer(2, 480);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    for (int b = 0; b < 4; ++b)
    {
        // An empty block precedes each full one. If it moved the delayed stream, the positions
        // checked below would no longer fit.
        processor.processBlock(empty, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                buffer.setSample(ch, i, inputSample(ch, b * 480 + i));
        processor.processBlock(buffer, midi);
        // The first full block returns the silence of the delay. From then on block b returns the
        // input of block b - 1: block 3 gives samples 960 to 1439.
        if (b == 0)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                ASSERT_EQ(buffer.getSample(ch, i), inputSample(ch, (b - 1) * 480 + i));
    }
}

TEST_F(PassThroughProcessorTest, ProcessingAllocatesNothingAfterTheFirstBlock)
{
    processor.prepareToPlay(48000.0, 480);
    juce::AudioBuffer<float> buffer(2, 960);
    juce::MidiBuffer midi;
    buffer.clear();
    // A view onto the memory of the larger buffer, which must outlive it. This first call stays
    // outside the count, since only later ones have to do without allocation.
    juce::AudioBuffer<float> first(buffer.getArrayOfWritePointers(), 2, 480);
    processor.processBlock(first, midi);

    testsupport::ScopedAllocationCount count;
    for (int i = 0; i < 200; ++i)
    {
        // Sizes jump about: 1, 98, 195 and so on, wrapping to 11 at i = 10. As 97 and 960 share no
        // factor, the 200 sizes all differ, some below and some above the prepared 480.
        const int n = 1 + (i * 97) % 960;
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
        processor.processBlock(view, midi);
    }
    EXPECT_EQ(count.allocations(), 0u);
}

} // namespace
