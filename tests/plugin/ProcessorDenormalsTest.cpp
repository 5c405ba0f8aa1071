// Denormal numbers are flushed to zero inside the processor's audio block,
// for the patch and for the processor's own work on the block (its level
// meters), and only there: the block sets the mode and restores the one it
// found when it ends.

#include "ProcessorFixture.h"

#include "testsupport/FlushDenormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace processor_denormals_test {

namespace {

// Output 1 (and 3) is input 1 as it came; output 2 (and 4) is input 2 times
// 1e-10 in single precision, which turns a small normal input into a
// denormal. With denormals flushed both come out as exactly 0.
class DenormalProbePatcher final : public testsupport::FilterPatcher
{
public:
    float underflowGain = 1e-10f;

    void process(const PRT::SampleValue* const* inputs, PRT::Index numInputs, PRT::SampleValue* const* outputs,
                 PRT::Index numOutputs, PRT::Index frames) override
    {
        for (PRT::Index c = 0; c < numOutputs; ++c)
            for (PRT::Index i = 0; i < frames; ++i) {
                const float x = c % 2 < numInputs ? static_cast<float>(inputs[c % 2][i]) : 0.0f;
                outputs[c][i] = c % 2 == 0 ? x : x * underflowGain;
            }
    }
};

constexpr int blockSize = 512;
const float denormalInput = 1e-40f;
const float smallInput = 1e-30f;

class ProcessorDenormalsTest : public ::testing::Test
{
protected:
    ProcessorDenormalsTest()
    {
        const PRT::BinaryDataMap none;
        processor =
            std::make_unique<VRBAudioProcessor>(testsupport::filterDescription(), nlohmann::json(),
                                                PRT::BinaryDataImpl(none), std::make_unique<DenormalProbePatcher>());
        processor->prepareToPlay(48000.0, blockSize);
    }

    // Input 1 carries a denormal, input 2 a small normal number.
    static juce::AudioBuffer<float> probeBlock()
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int i = 0; i < blockSize; ++i) {
            buffer.setSample(0, i, denormalInput);
            buffer.setSample(1, i, smallInput);
        }
        return buffer;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VRBAudioProcessor> processor;
};

TEST_F(ProcessorDenormalsTest, DenormalsAreFlushedInsideTheAudioBlockOnly)
{
    ASSERT_FALSE(testsupport::flushesToZero()) << "denormals are already flushed on the test thread";

    auto buffer = probeBlock();
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ(buffer.getSample(ch, i), 0.0f) << "channel " << ch << " sample " << i;

    // The block restores the mode it found.
    EXPECT_FALSE(testsupport::flushesToZero());
}

TEST_F(ProcessorDenormalsTest, TheLevelMetersRunFlushedToo)
{
    // An input of 1e-20 on both channels: a normal float whose square,
    // 1e-40, is subnormal. Flushed, every square is 0 and so is the RMS of
    // each 40 ms window (1920 samples at 48 kHz); not flushed it is 1e-20.
    processor->editorOpened();
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(ch, i, 1e-20f);
        processor->processBlock(buffer, midi);
    }
    QV::LevelMeters::Reading reading;
    ASSERT_TRUE(processor->getLevelMeters().takeReading(reading));
    EXPECT_EQ(reading.peakDry[0], QV::LevelMeters::peakFloor); // the input's peak is below the floor
    EXPECT_EQ(reading.rmsDry[0], 0.0f);
    EXPECT_EQ(reading.rmsDry[1], 0.0f);
    processor->editorClosed();
}

} // namespace

} // namespace processor_denormals_test
