// A host that moves a parameter and moves it again a few blocks later hears
// the patch's reports of both changes only when the processor delivers them,
// up to one flush interval after each change. The value the host reads back
// afterwards is its latest one: a report of the older change must not bring
// the older value back (a host recording automation would record it).

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace host_parameter_echo_test {

using testsupport::FilterPatcher;
using testsupport::FilterProcessor;

namespace {

// The filter patch, reporting every change of a parameter to the engine as a
// generated patcher does.
class ReportingFilterPatcher : public FilterPatcher
{
public:
    void setParameterValue(PRT::ParameterIndex index, double value, PRT::MillisecondsTime time) override
    {
        FilterPatcher::setParameterValue(index, value, time);
        if (engineLink() != nullptr)
            engineLink()->notifyParameterValueChanged(index, getParameterValue(index), false);
    }
};

class HostParameterEchoTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    FilterProcessor fixture{std::make_unique<ReportingFilterPatcher>()};
    VRBAudioProcessor& processor = *fixture.processor;

    juce::AudioProcessorParameter& gain()
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
                ranged != nullptr && ranged->getParameterID() == "Gain")
                return *parameter;
        throw std::runtime_error("no Gain parameter");
    }

    void blocks(int count)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i) {
            buffer.clear();
            processor.processBlock(buffer, midi);
        }
    }
};

// Blocks of 512 samples at 48 kHz last 10.67 ms: each change's report is
// flushed within the two blocks after it, so both wait for the same delivery.
TEST_F(HostParameterEchoTest, TheHostReadsItsLatestValueAfterTheReportsOfTwoChangesAreDelivered)
{
    processor.prepareToPlay(48000.0, 512);
    processor.deliverPendingEvents();
    auto& parameter = gain();

    parameter.setValueNotifyingHost(0.25f);
    blocks(2);
    parameter.setValueNotifyingHost(0.75f);
    blocks(2);
    processor.deliverPendingEvents();
    blocks(4);
    processor.deliverPendingEvents();

    EXPECT_EQ(parameter.getValue(), 0.75f);
    EXPECT_EQ(fixture.patcher->getParameterValue(0), 1.5); // Gain runs from 0 to 2
}

} // namespace

} // namespace host_parameter_echo_test
