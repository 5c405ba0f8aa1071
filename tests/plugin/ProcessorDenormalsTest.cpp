// Denormal numbers are flushed to zero inside the processor's audio block,
// and only there: the block sets the flags and restores them when it ends.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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

    // The same chain below the audio block (block adapter, core object,
    // patch) on this thread, with the floating-point mode as it is here.
    juce::AudioBuffer<float> runBelowTheBlock()
    {
        auto buffer = probeBlock();
        juce::AudioBuffer<float> work(4, blockSize);
        work.copyFrom(0, 0, buffer, 0, 0, blockSize);
        work.copyFrom(1, 0, buffer, 1, 0, blockSize);
        processor->getBlockSizeAdapter().processHostBlock(work.getArrayOfWritePointers(), 2,
                                                          work.getArrayOfWritePointers(), 4, blockSize);
        return work;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VRBAudioProcessor> processor;
};

TEST_F(ProcessorDenormalsTest, DenormalsAreFlushedInsideTheAudioBlockOnly)
{
    // Outside the block this thread keeps denormals: the chain passes them.
    const auto before = runBelowTheBlock();
    ASSERT_NE(before.getSample(0, 0), 0.0f) << "denormals are already flushed on the test thread";
    ASSERT_EQ(std::fpclassify(before.getSample(0, 0)), FP_SUBNORMAL);
    ASSERT_EQ(std::fpclassify(before.getSample(1, 0)), FP_SUBNORMAL);

    auto buffer = probeBlock();
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ(buffer.getSample(ch, i), 0.0f) << "channel " << ch << " sample " << i;

    // The block restores the mode it found.
    const auto after = runBelowTheBlock();
    EXPECT_EQ(std::fpclassify(after.getSample(0, 0)), FP_SUBNORMAL);
    EXPECT_EQ(std::fpclassify(after.getSample(1, 0)), FP_SUBNORMAL);
}

} // namespace
