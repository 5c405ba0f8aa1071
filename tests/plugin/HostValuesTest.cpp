// Values hosts hand the plug-in that no sane range check upstream guarantees:
// normalised parameter values that are not numbers or lie outside 0..1,
// texts that parse to no finite number, and latency messages from the patch
// that no int can hold.

#include "plugin/VRBAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace host_values_test {

namespace {

// Pushes extreme values into a processor through its host-facing calls, then checks what reads
// back and whether the audio stays finite. GoogleTest builds the fixture anew for each test, so no
// test sees the values another one left. Where audio matters, the order is prepareToPlay,
// setValue, some blocks through processFinite, then deliverPendingEvents, and only then the
// reading, so that the patch's own reports have arrived too.
class HostValuesTest : public ::testing::Test
{
protected:
    // Declared before the processor, so that JUCE is initialised before the processor is built and
    // shut down only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VRBAudioProcessor> processor{dynamic_cast<VRBAudioProcessor*>(createPluginFilter())};

    PRT::FloatParameter& hostParameter(int index)
    {
        return *dynamic_cast<PRT::FloatParameter*>(processor->getParameters()[index]);
    }

    // Gives whether every output sample of `blocks` blocks was finite.
    bool processFinite(int block, int blocks)
    {
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        bool finite = true;
        for (int b = 0; b < blocks; ++b) {
            // The phase runs on across blocks: with 512 frames, block 1 starts at sin(5.12), where
            // block 0 left off.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample(ch, i, 0.3f * std::sin(0.01f * static_cast<float>(b * block + i)));
            processor->processBlock(buffer, midi);
            // processBlock writes over its input, so the same buffer now holds the output. One bad
            // sample keeps the result false to the end.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    finite = finite && std::isfinite(buffer.getSample(ch, i));
        }
        return finite;
    }
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST_F(HostValuesTest, NormalisedValuesOutsideTheRangeKeepParametersInRangeAndAudioFinite)
{
    processor->prepareToPlay(48000.0, 512);
    // All five values go through the same processor, so each meets the state the one before it
    // left behind. Twenty blocks of 512 give each about 213 ms to show up in the audio.
    for (const float value : {nan, inf, -inf, 1.5f, -0.5f}) {
        for (auto* parameter : processor->getParameters())
            parameter->setValue(value);
        EXPECT_TRUE(processFinite(512, 20)) << value;
        processor->deliverPendingEvents();
        for (auto* parameter : processor->getParameters()) {
            const float read = parameter->getValue();
            // A NaN fails both comparisons, so this rejects it as well as values out of range.
            EXPECT_TRUE(read >= 0.0f && read <= 1.0f)
                << parameter->getName(32) << " set " << value << " reads " << read;
        }
    }
}

TEST_F(HostValuesTest, NotANumberFromTheHostChangesNothingAndTheSavedStateStillRestores)
{
    processor->prepareToPlay(48000.0, 512);
    std::vector<float> before;
    for (auto* parameter : processor->getParameters())
        before.push_back(parameter->getValue());

    for (auto* parameter : processor->getParameters())
        parameter->setValue(nan);
    ASSERT_TRUE(processFinite(512, 4));
    processor->deliverPendingEvents();
    for (int i = 0; i < processor->getParameters().size(); ++i)
        EXPECT_EQ(processor->getParameters()[i]->getValue(), before[static_cast<std::size_t>(i)])
            << processor->getParameters()[i]->getName(32);

    // The whole state must come back, not be refused for the parameter.
    processor->getPluginData().setSkin(3);
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    // A second processor takes the state, because the first already holds skin 3 and would show it
    // even if restoring failed.
    std::unique_ptr<VRBAudioProcessor> other{dynamic_cast<VRBAudioProcessor*>(createPluginFilter())};
    other->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(other->getPluginData().getSkin(), 3);
}

TEST_F(HostValuesTest, TextsWithoutAFiniteNumberGiveValuesInRange)
{
    for (auto* parameter : processor->getParameters()) {
        // 1e400 is beyond the largest double, about 1.8e308, though it is written as an ordinary
        // number.
        for (const char* text : {"nan", "NaN", "-nan", "inf", "-inf", "1e400", "-1e400", "", "garbage"}) {
            const float value = parameter->getValueForText(text);
            EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << parameter->getName(32) << " '" << text << "' " << value;
        }
        // NaN text counts as a plain 0, not as the lower end: on a range of -18 to 18 that is 0.5
        // normalised.
        EXPECT_EQ(parameter->getValueForText("nan"), parameter->getValueForText("0")) << parameter->getName(32);
    }
}

TEST_F(HostValuesTest, TextOfNotANumberIsEmpty)
{
    // The limit of 32 characters leaves room for a number, so the empty text comes from the value
    // and not from a cut.
    for (auto* parameter : processor->getParameters())
        EXPECT_EQ(parameter->getText(nan, 32), "") << parameter->getName(32);
}

TEST_F(HostValuesTest, LatencyMessagesNoIntCanHoldAreIgnored)
{
    processor->prepareToPlay(48000.0, 512);
    const int before = processor->getLatencySamples();
    // 4294967296 is 2^32: finite and whole, but above the int maximum of 2147483647. C++ leaves
    // such a conversion undefined, so the range must be checked before it.
    for (const double number : {std::nan(""), 1e300, -1e300, 4294967296.0}) {
        PRT::MessageEvent event{};
        event.tag = PRT::JuceAudioProcessor::latencyMessageTag;
        event.objectId = 0;
        event.number = number;
        processor->onMessageReceived(event);
        EXPECT_EQ(processor->getLatencySamples(), before) << number;
    }
    // The counter-check: a processor that ignored every latency message would pass the loop above.
    // 100.7 gives 100, so the fraction is dropped, not rounded.
    PRT::MessageEvent usable{};
    usable.tag = PRT::JuceAudioProcessor::latencyMessageTag;
    usable.number = 100.7;
    processor->onMessageReceived(usable);
    EXPECT_EQ(processor->getLatencySamples(), 100);
}

} // namespace

} // namespace host_values_test
