// The processor's own work on a small filter patch: bus layouts and buses,
// the audio block through the working buffer and the block adapter, prepare
// with its warm-up and latency, level meters, the host's bypass.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace processor_test {

using testsupport::FilterProcessor;
using testsupport::filterReference;
using testsupport::inputSample;
using testsupport::runBlocks;

namespace {

// Gives each test its own processor on the filter patch, not yet prepared, so a test picks its own
// rate and block size or leaves the processor unprepared. The tests drive the processor through
// its host-facing calls and read the results from the audio buffer, the counters of the patcher
// and the block adapter, and the level meters.
class ProcessorTest : public ::testing::Test
{
protected:
    // Declared first, so JUCE is up before the processor is built and is shut down only after the
    // processor is gone.
    juce::ScopedJuceInitialiser_GUI juce;
    FilterProcessor fixture;
    // Must stay below fixture: members are initialised in declaration order, and this reference
    // dereferences the pointer held there.
    VRBAudioProcessor& processor = *fixture.processor;
};

// The output has to be stereo and the input mono or stereo; a missing bus on either side is
// refused as well.
TEST_F(ProcessorTest, BusLayoutRule)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        int in;
        int out;
        bool accepted;
    } cases[] = {
        {1, 2, true}, {2, 2, true}, {2, 1, false}, {3, 2, false}, {0, 2, false}, {2, 0, false},
    };
    for (const auto& c : cases) {
        juce::AudioProcessor::BusesLayout layout;
        // A count of 0 adds no bus at all, so the layout has an empty bus list rather than a
        // disabled bus.
        if (c.in > 0)
            layout.inputBuses.add(Set::canonicalChannelSet(c.in));
        if (c.out > 0)
            layout.outputBuses.add(Set::canonicalChannelSet(c.out));
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.accepted) << c.in << " -> " << c.out;
    }
}

// The ports in the fixture's description carry an empty string as meta, so the buses take the
// default names. Two signal ports per direction make one stereo bus each.
TEST_F(ProcessorTest, BusesComeFromTheDescription)
{
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(processor.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

// The description decides the buses when it lists ports; the core object's channel counts are used
// only when it gives none for a direction.
TEST_F(ProcessorTest, BusNamesFromPortMetaAndFallbackToTheChannelCounts)
{
    const PRT::CoreObject& core = processor.getCoreObject(); // 2 in, 4 out
    // Two inlets with different bus names become two mono buses. The message inlet carries no
    // audio and must not add a third.
    const auto named = nlohmann::json::parse(R"({
        "inlets": [{"type": "signal", "index": 1, "tag": "in1", "meta": {"bus": "Main"}},
                   {"type": "signal", "index": 2, "tag": "in2", "meta": {"bus": "Side"}},
                   {"type": "message", "index": 3, "tag": "in3", "meta": ""}],
        "outlets": [{"type": "signal", "index": 1, "tag": "out1", "meta": ""}]
    })");
    auto properties = PRT::JuceAudioProcessor::makeBusesProperties(named, core);
    ASSERT_EQ(properties.inputLayouts.size(), 2);
    EXPECT_EQ(properties.inputLayouts[0].busName, "Main");
    EXPECT_EQ(properties.inputLayouts[1].busName, "Side");
    EXPECT_EQ(properties.inputLayouts[1].defaultLayout, juce::AudioChannelSet::mono());
    ASSERT_EQ(properties.outputLayouts.size(), 1);
    // One signal outlet gives a mono bus although the core has four outputs, so the description
    // wins over the core here.
    EXPECT_EQ(properties.outputLayouts[0].defaultLayout, juce::AudioChannelSet::mono());

    // Missing keys, a number where a list belongs, empty lists and a null document end the same
    // way: one bus per direction, as wide as the core, 2 in and 4 out.
    for (const char* text : {R"({})", R"({"inlets": 3, "outlets": []})", R"({"inlets": []})", R"(null)"}) {
        properties = PRT::JuceAudioProcessor::makeBusesProperties(nlohmann::json::parse(text), core);
        ASSERT_EQ(properties.inputLayouts.size(), 1) << text;
        ASSERT_EQ(properties.outputLayouts.size(), 1) << text;
        EXPECT_EQ(properties.inputLayouts[0].defaultLayout.size(), 2) << text;
        EXPECT_EQ(properties.outputLayouts[0].defaultLayout.size(), 4) << text;
    }
}

TEST_F(ProcessorTest, FirstPrepareWarmsUpWithOneSecondOfPatchBlocks)
{
    processor.prepareToPlay(48000.0, 512);
    EXPECT_EQ(fixture.patcher->prepareCount, 1);
    EXPECT_EQ(fixture.patcher->preparedBlockSize, 512);
    // One second is rounded up to whole blocks: 48000 / 512 = 93.75 gives 94, and 44100 / 512 =
    // 86.13 gives 87 further down.
    ASSERT_EQ(fixture.patcher->blockCount, 94u);
    for (std::size_t i = 0; i < 94; ++i)
        EXPECT_EQ(fixture.patcher->blockLengths[i], 512);
    EXPECT_EQ(processor.getLatencySamples(), 443);
    // The meter window is 40 ms long: 0.04 * 48000 = 1920 samples, and 1764 at 44.1 kHz.
    EXPECT_EQ(processor.getLevelMeters().getInputMeter().getWindowSamples(), 1920);

    // The same arguments again: no new patch prepare, no warm-up.
    processor.prepareToPlay(48000.0, 512);
    EXPECT_EQ(fixture.patcher->prepareCount, 1);
    EXPECT_EQ(fixture.patcher->blockCount, 94u);
    EXPECT_EQ(processor.getLatencySamples(), 443);

    // A new rate: prepared again, warmed up again (87 blocks at 44.1 kHz).
    processor.prepareToPlay(44100.0, 512);
    // The prepare count runs on from 1 to 2, while the block count starts over with the new
    // prepare: it reads 87, not 94 + 87.
    EXPECT_EQ(fixture.patcher->prepareCount, 2);
    EXPECT_EQ(fixture.patcher->blockCount, 87u);
    EXPECT_EQ(processor.getLatencySamples(), 439);
    EXPECT_EQ(processor.getLevelMeters().getInputMeter().getWindowSamples(), 1764);
}

// Latency has a part that depends on rate and block size, and a second part that is added only
// when host blocks are shorter than the patch's. In the table B is the host block and P the
// internal one.
TEST_F(ProcessorTest, LatencyTable)
{
    const struct
    {
        double rate;
        int block;
        // The patch's block size: the host's own when that is a power of two, as 256 and 512 are
        // here, otherwise the next power of two, so 480 gives 512 and 1000 gives 1024.
        int internal;
        int latency;
    } cases[] = {
        // round(0.5 B + 0.0009398242055442867 fs + 130.553752535497) + 11 (- 1
        // at 96 kHz), and with B < P the adapter's delay P - gcd(B, P). At
        // 48 kHz, B = 480: round(415.67) + 11 + (512 - 32) = 907; B = 500:
        // 426 + 11 + 508 = 945; B = 1000: 676 + 11 + (1024 - 8) = 1703. At
        // 44.1 kHz, B = 441: 392.5 rounds away to 393, + 11 + (512 - 1) = 915.
        {44100, 512, 512, 439}, {48000, 256, 256, 315},    {48000, 512, 512, 443}, {96000, 512, 512, 487},
        {48000, 480, 512, 907}, {48000, 1000, 1024, 1703}, {44100, 441, 512, 915}, {48000, 500, 512, 945},
    };
    // One processor goes through all the rows. Neighbouring rows differ in rate or block size, so
    // no prepare is skipped as a repeat of the one before.
    for (const auto& c : cases) {
        processor.prepareToPlay(c.rate, c.block);
        EXPECT_EQ(processor.getBlockSizeAdapter().getInternalBlockSize(), c.internal) << c.rate << " " << c.block;
        EXPECT_EQ(fixture.patcher->preparedBlockSize, c.internal);
        EXPECT_EQ(processor.getLatencySamples(), c.latency) << c.rate << " " << c.block;
    }
}

// With equal host and patch blocks the adapter adds no delay, so output sample t is the patch's
// sample t.
TEST_F(ProcessorTest, EqualBlocksAreDirectAndEqualThePatchOutput)
{
    processor.prepareToPlay(48000.0, 512);
    const int total = 512 * 8;
    const auto out = runBlocks(processor, 512, total);
    for (int ch = 0; ch < 2; ++ch) {
        // The reference starts from a filter state of 0. An exact match from the first sample on
        // therefore also shows that the warm-up left nothing behind in the filter.
        const auto reference = filterReference(ch, total);
        for (int t = 0; t < total; ++t)
            ASSERT_EQ(out.getSample(ch, t), reference[static_cast<std::size_t>(t)]) << ch << " " << t;
    }
    // An empty input FIFO shows that the direct path was taken. The count of 8 covers host blocks
    // only; the warm-up's 94 patch blocks are not in it.
    EXPECT_EQ(processor.getBlockSizeAdapter().getInputFifo().getCount(), 0);
    EXPECT_EQ(processor.getBlockSizeAdapter().getBlockCount(), 8);
}

// The first host block brings 480 samples, too few for a patch block of 512, so it comes out
// silent. Later blocks are served in full: what waits for the patch is a multiple of gcd(480, 512)
// = 32 and at most 480, which the one block of delay covers.
TEST_F(ProcessorTest, ShorterBlocksComeOneHostBlockLateWithoutGaps)
{
    processor.prepareToPlay(48000.0, 480);
    // The warm-up has already run patch blocks, so they are subtracted below: 32 host blocks of
    // 480 are 15360 samples, which make 30 patch blocks.
    const std::size_t warmUpBlocks = fixture.patcher->blockCount;
    const int total = 480 * 32;
    const auto out = runBlocks(processor, 480, total);
    for (int ch = 0; ch < 2; ++ch) {
        const auto reference = filterReference(ch, total);
        for (int t = 0; t < 480; ++t)
            ASSERT_EQ(out.getSample(ch, t), 0.0f) << ch << " " << t;
        for (int t = 480; t < total; ++t)
            ASSERT_EQ(out.getSample(ch, t), reference[static_cast<std::size_t>(t - 480)]) << ch << " " << t;
    }
    // The patch runs once per 512 input samples, always 512 long.
    EXPECT_EQ(fixture.patcher->blockCount - warmUpBlocks, static_cast<std::size_t>(total / 512));
    for (std::size_t i = 0; i < fixture.patcher->blockCount; ++i)
        ASSERT_EQ(fixture.patcher->blockLengths[i], 512);
}

// With 441 against 512 the common divisor is 1, so more than one host block can be waiting for the
// patch. At the eighth host block 3528 samples are in, six patch blocks have made 3072 and 2646
// are handed out, which leaves 426 for a block of 441.
TEST_F(ProcessorTest, BlocksThatCannotBeServedGiveSilenceNeverDryInput)
{
    processor.prepareToPlay(44100.0, 441);
    const int total = 441 * 40;
    const auto out = runBlocks(processor, 441, total);
    for (int ch = 0; ch < 2; ++ch) {
        const auto reference = filterReference(ch, total);
        std::size_t served = 0;
        int gaps = 0;
        for (int t = 0; t < total; ++t) {
            const float sample = out.getSample(ch, t);
            // The test input stays between about 0.1 and 0.9, so an exact 0 in the output marks
            // silence and not signal.
            if (sample == 0.0f) {
                ++gaps;
                continue;
            }
            // Every sample that is not silence is the next one the patch made.
            ASSERT_EQ(sample, reference[served]) << ch << " " << t;
            // Moves on only for samples that were heard, so a gap delays the patch's output but
            // may neither drop nor repeat any of it. Dry input in a gap would fail the comparison
            // above.
            ++served;
        }
        EXPECT_GT(gaps, 441); // more silence than the first block: some blocks ran short
        EXPECT_GT(served, static_cast<std::size_t>(total / 2));
    }
}

// A host may send an empty block. It is not counted as a block and puts nothing into the FIFO.
TEST_F(ProcessorTest, BlockOfZeroFramesTouchesNothing)
{
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor.processBlock(empty, midi);
    EXPECT_EQ(processor.getBlockSizeAdapter().getBlockCount(), 0);
    EXPECT_EQ(processor.getBlockSizeAdapter().getInputFifo().getCount(), 0);
}

TEST_F(ProcessorTest, LongerHostBlockThanPreparedIsProcessedInPieces)
{
    processor.prepareToPlay(48000.0, 256);
    // Block size and total are both 1000, so the processor gets a single call with almost four
    // times the prepared length.
    const auto out = runBlocks(processor, 1000, 1000);
    for (int ch = 0; ch < 2; ++ch) {
        const auto reference = filterReference(ch, 1000);
        // Three direct pieces of 256, then a buffered piece of 232.
        for (int t = 0; t < 768; ++t)
            ASSERT_EQ(out.getSample(ch, t), reference[static_cast<std::size_t>(t)]) << ch << " " << t;
        // The last 232 samples are fewer than the patch's 256. They wait for more input, and
        // silence stands in their place.
        for (int t = 768; t < 1000; ++t)
            ASSERT_EQ(out.getSample(ch, t), 0.0f) << ch << " " << t;
    } // The adapter splits the block; it still counts as one host block.
    EXPECT_EQ(processor.getBlockSizeAdapter().getBlockCount(), 1);
}

TEST_F(ProcessorTest, MonoInputIsDuplicatedBeforeMeteringAndProcessing)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    // The layout has to change before the prepare, which then sets the processor up for one input
    // channel.
    ASSERT_TRUE(processor.setBusesLayout(layout));
    ASSERT_EQ(processor.getTotalNumInputChannels(), 1);
    processor.prepareToPlay(48000.0, 512);
    // The meters run only while an editor is open; without this there would be no reading to take
    // below.
    processor.editorOpened();

    juce::AudioBuffer<float> buffer(2, 512);
    for (int i = 0; i < 512; ++i) {
        buffer.setSample(0, i, inputSample(0, i));
        buffer.setSample(1, i, 0.9f); // what the host left in the output-only channel
    }
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);

    // Both outputs are compared with the reference for channel 0. Had the 0.9 left in channel 1
    // reached the patch, the second output would follow that constant instead.
    const auto reference = filterReference(0, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer.getSample(ch, i), reference[static_cast<std::size_t>(i)]) << ch << " " << i;

    QV::LevelMeters::Reading reading;
    ASSERT_TRUE(processor.getLevelMeters().takeReading(reading));
    EXPECT_EQ(reading.peakDry[0], reading.peakDry[1]);
    EXPECT_GT(reading.peakDry[0], 0.5f);
}

// The meters start and stop with the editor count. Taking a reading also starts the peaks afresh,
// which the later steps rely on.
TEST_F(ProcessorTest, MetersFollowInputAndPatchMeterOutputsOnlyWhileAnEditorIsOpen)
{
    processor.prepareToPlay(48000.0, 512);
    auto& meters = processor.getLevelMeters();
    QV::LevelMeters::Reading reading;

    runBlocks(processor, 512, 2048);
    EXPECT_FALSE(meters.hasChanged());

    processor.editorOpened();
    runBlocks(processor, 512, 2048);
    ASSERT_TRUE(meters.takeReading(reading));
    float expectedPeak = 0.0f;
    for (int t = 0; t < 2048; ++t)
        expectedPeak = std::max(expectedPeak, inputSample(0, t));
    // The dry peak is an input sample picked out unchanged, so it can be compared exactly; the wet
    // one has been through the patch and gets a tolerance.
    EXPECT_EQ(reading.peakDry[0], expectedPeak);
    // The wet side is the patch's third and fourth output: half the input.
    EXPECT_NEAR(reading.peakWet[0], 0.5f * expectedPeak, 1e-6f);
    EXPECT_GT(reading.rmsDry[0], 0.0f); // one 40 ms window (1920 samples) completed
    EXPECT_GT(reading.rmsWet[1], 0.0f);

    // A buffer marked clear: the patch gets silence and the peaks rise only to
    // the floor.
    juce::AudioBuffer<float> buffer(2, 512);
    // JUCE also sets a flag that marks the buffer as cleared, which writing zeros sample by sample
    // would not do.
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    ASSERT_TRUE(meters.takeReading(reading));
    // The earlier peak of about 0.9 is gone because the last takeReading consumed it. Otherwise
    // the silent block could not bring the reading down to the floor.
    EXPECT_EQ(reading.peakDry[0], QV::LevelMeters::peakFloor);
    EXPECT_EQ(reading.peakDry[1], QV::LevelMeters::peakFloor);

    processor.editorClosed();
    // The second close has no matching open. A count of -1 would make the next editorOpened end at
    // 0 and leave the meters off.
    processor.editorClosed(); // never below 0
    EXPECT_EQ(processor.getActiveEditorCount(), 0);
    runBlocks(processor, 512, 512);
    EXPECT_FALSE(meters.hasChanged());
}

// Audio is processed in place, so leaving the buffer untouched is what passes the input through.
// The block adapter is not run either, as its count of 0 shows.
TEST_F(ProcessorTest, HostBypassLeavesTheBufferAndTheMetersAlone)
{
    processor.prepareToPlay(48000.0, 512);
    processor.editorOpened();
    juce::AudioBuffer<float> buffer(2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample(ch, i, inputSample(ch, i));
    // The copy holds its own samples, so the comparison below is against the input and not against
    // the same memory.
    const juce::AudioBuffer<float> before(buffer);
    juce::MidiBuffer midi;
    processor.processBlockBypassed(buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer.getSample(ch, i), before.getSample(ch, i));
    EXPECT_FALSE(processor.getLevelMeters().hasChanged());
    EXPECT_EQ(processor.getBlockSizeAdapter().getBlockCount(), 0);
}

// No prepareToPlay comes first. The input is well above 0, so a magnitude of 0 means that neither
// dry input nor patch output got through.
TEST_F(ProcessorTest, UnpreparedProcessorGivesSilence)
{
    const auto out = runBlocks(processor, 256, 256);
    EXPECT_EQ(out.getMagnitude(0, 256), 0.0f);
}

TEST_F(ProcessorTest, HostParameterForwardsOnlyChangedValues)
{
    ASSERT_EQ(processor.getParameters().size(), 1); // "Gain"; "Tone_Std" hidden, "Hidden" invisible
    auto* gain = processor.getParameters()[0];
    EXPECT_EQ(gain->getName(16), "Gain");
    processor.prepareToPlay(48000.0, 512);
    runBlocks(processor, 512, 512);
    // Earlier sets, from the prepare or the first block, are taken as the baseline; only the
    // difference matters below.
    const int before = fixture.patcher->parameterSets;

    // Writing the value the parameter already has must not cause another set in the patch.
    gain->setValue(gain->getValue());
    runBlocks(processor, 512, 512);
    EXPECT_EQ(fixture.patcher->parameterSets, before);

    gain->setValue(0.25f);
    runBlocks(processor, 512, 512);
    EXPECT_EQ(fixture.patcher->parameterSets, before + 1);
    // The host value is normalised and Gain runs linearly from 0 to 2, so 0.25 becomes 0.5 in the
    // patch.
    EXPECT_EQ(fixture.patcher->getParameterValue(0), 0.5);
    EXPECT_EQ(gain->getValue(), 0.25f);
}

// The fixture passes null as its presets. Index 0 still has a name to show, but selecting a
// program leaves no trace.
TEST_F(ProcessorTest, ProgramsWithoutFactoryPresets)
{
    EXPECT_EQ(processor.getNumPrograms(), 0);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    EXPECT_EQ(processor.getProgramName(-1), "");
    EXPECT_FALSE(processor.getFactoryPresets().has_value());
    processor.setCurrentProgram(3); // no list: nothing recorded
    EXPECT_EQ(processor.getAdapterCurrentProgram(), 0);
}

TEST_F(ProcessorTest, IdentityAndServiceThread)
{
    EXPECT_EQ(processor.getName(), "Vellumor Reverb Lite");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    // A reverb tells the host its tail (checked against rendered tails
    // through the bundle by vst3_state_tests).
    EXPECT_GT(processor.getTailLengthSeconds(), 0.0);
    // Nothing has been prepared here, so the thread is already running once the processor is
    // constructed.
    EXPECT_TRUE(processor.isServiceThreadRunning());

    // A block the engine gives back is freed on the service thread (or at
    // destruction at the latest).
    processor.queueDataRefDealloc("buffer", reinterpret_cast<char*>(new float[16]));
}

// Adds three factory presets to the same small patch and tests programs and saved state by what
// the host gets to hear. Changes reach the host in two steps, a processed block and then the
// delivery of its events, and settle does both.
class ProgramTest : public ::testing::Test
{
protected:
    static nlohmann::json presets()
    {
        // Loud and Same share a Gain of 2, so going from one to the other changes nothing for the
        // host. Default's 1 is 0.5 in normalised terms.
        return nlohmann::json::parse(R"([
            {"name": "Factory/Default", "preset": {"Gain": {"value": 1.0}}},
            {"name": "Factory/Loud", "preset": {"Gain": {"value": 2.0}, "Tone_Std": {"value": 0.5}}},
            {"name": "Factory/Same", "preset": {"Gain": {"value": 2.0}}}
        ])");
    }

    // Lets the engine run a block, then delivers what it reported.
    void settle(VRBAudioProcessor& p)
    {
        // The block has to come first: only what the engine has reported while running can be
        // delivered. Delivering by hand means the tests need no running message loop.
        runBlocks(p, 512, 512);
        p.deliverPendingEvents();
    }

    // Writes down the host's notifications as text in order of arrival, so one comparison covers
    // the calls, their order and their values.
    struct HostRecorder : juce::AudioProcessorListener
    {
        std::vector<std::string> calls;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            // Three fixed decimals keep float noise out of the comparison: a value of 1 reads "set
            // 0 1.000".
            calls.push_back("set " + std::to_string(index) + " " + juce::String(value, 3).toStdString());
        }
        // JUCE requires this callback, but it reports changes other than parameter values, which
        // these tests leave out.
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
        {
            calls.push_back("begin " + std::to_string(index));
        }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
        {
            calls.push_back("end " + std::to_string(index));
        }
    };

    juce::ScopedJuceInitialiser_GUI juce;
    FilterProcessor fixture{testsupport::filterDescription(), presets()};
    VRBAudioProcessor& processor = *fixture.processor;
};

TEST_F(ProgramTest, FactoryProgramReachesTheHostAsOneGesturePerChangedHostParameter)
{
    processor.prepareToPlay(48000.0, 512);
    // Settles before the listener is added, so events left over from the start do not end up in
    // the recording.
    settle(processor);
    HostRecorder host;
    processor.addListener(&host);

    // "Factory/Loud": Gain to 2 (host parameter 0); Tone_Std has no host
    // parameter and never reaches the host.
    processor.setCurrentProgram(1);
    settle(processor);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"begin 0", "set 0 1.000", "end 0"}));
    EXPECT_EQ(processor.getCurrentProgram(), 1);
    EXPECT_EQ(processor.getParameters()[0]->getValue(), 1.0f);

    // "Factory/Same" changes nothing the host sees.
    host.calls.clear();
    processor.setCurrentProgram(2);
    settle(processor);
    EXPECT_TRUE(host.calls.empty());

    // Back to the first program.
    processor.setCurrentProgram(0);
    settle(processor);
    // Default sets Gain to 1, half of its range of 2, hence 0.500.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"begin 0", "set 0 0.500", "end 0"}));

    // Outside the list: recorded, nothing applied.
    host.calls.clear();
    processor.setCurrentProgram(3);
    settle(processor);
    // The list ends at index 2. Index 3 is still recorded, as 4, while without any list the same
    // call leaves 0.
    EXPECT_EQ(processor.getAdapterCurrentProgram(), 4);
    EXPECT_TRUE(host.calls.empty());
    // The recorder is a local and dies before the processor does, so it has to be detached first.
    processor.removeListener(&host);
}

// The program count stays 0 even with three presets, yet their names can be read by index. Past
// the end and below -1 the name is empty; -1 has a text of its own.
TEST_F(ProgramTest, ProgramNames)
{
    EXPECT_EQ(processor.getNumPrograms(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Factory/Default");
    EXPECT_EQ(processor.getProgramName(1), "Factory/Loud");
    EXPECT_EQ(processor.getProgramName(3), "");
    EXPECT_EQ(processor.getProgramName(-1), "inital");
    EXPECT_EQ(processor.getProgramName(-2), "");
}

TEST_F(ProgramTest, StateRoundTripsIntoAFreshInstance)
{
    processor.prepareToPlay(48000.0, 512);
    // 0.75 of Gain's range is 1.5 in the patch, the value the second instance is checked for.
    processor.getParameters()[0]->setValueNotifyingHost(0.75f);
    settle(processor);

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    // Keeps the index of the last byte below valid and shows that more than the closing NUL was
    // saved.
    ASSERT_GT(saved.getSize(), 1u);
    EXPECT_EQ(static_cast<const char*>(saved.getData())[saved.getSize() - 1], '\0');

    FilterProcessor other{testsupport::filterDescription(), presets()};
    VRBAudioProcessor& fresh = *other.processor;
    fresh.prepareToPlay(48000.0, 512);
    HostRecorder host;
    fresh.addListener(&host);
    fresh.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // The patch has the value before any block has run, whereas the host hears of it only after
    // settle.
    EXPECT_EQ(other.patcher->getParameterValue(0), 1.5); // applied at once
    settle(fresh);
    EXPECT_EQ(fresh.getParameters()[0]->getValue(), 0.75f);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"begin 0", "set 0 0.750", "end 0"}));
    fresh.removeListener(&host);

    juce::MemoryBlock again;
    fresh.getStateInformation(again);
    // Saving the restored instance gives the same bytes, so the round trip loses nothing and the
    // output order is stable.
    EXPECT_EQ(again, saved);
}

TEST_F(ProgramTest, MalformedStateIsRefusedAndChangesNothing)
{
    processor.prepareToPlay(48000.0, 512);
    // A fresh instance starts at another value, so a state that was wrongly applied as a reset
    // would show.
    processor.getParameters()[0]->setValueNotifyingHost(0.75f);
    settle(processor);
    juce::MemoryBlock before;
    processor.getStateInformation(before);

    // The entries fail at successive depths: no text, no JSON, not an object, no "prt", a "prt"
    // that is not a string, and then a string whose own content is broken or not an object. The
    // last two nest brackets very deeply, outside and inside the string.
    const std::string bad[] = {
        "",
        "not json",
        "[1,2]",
        R"({"ui_w": 3})",
        R"({"prt": 5})",
        R"({"prt": "{broken"})",
        R"({"prt": "[1]"})",
        std::string(100000, '['),
        R"({"prt": ")" + std::string(5000, '[') + "\"}",
    };
    for (const auto& text : bad) {
        // size() leaves out the terminator, so unlike a saved state these bytes do not end in a
        // NUL.
        processor.setStateInformation(text.data(), static_cast<int>(text.size()));
        settle(processor);
        EXPECT_EQ(processor.getParameters()[0]->getValue(), 0.75f) << text.substr(0, 20);
        juce::MemoryBlock after;
        processor.getStateInformation(after);
        // Comparing the whole saved state also catches changes that the one host parameter would
        // not show, such as in Tone_Std.
        EXPECT_EQ(after, before) << text.substr(0, 20);
    }
    // Bytes after the NUL are not part of the state.
    juce::MemoryBlock padded(before);
    padded.append("garbage", 7);
    processor.setStateInformation(padded.getData(), static_cast<int>(padded.getSize()));
    settle(processor);
    EXPECT_EQ(processor.getParameters()[0]->getValue(), 0.75f);
}

} // namespace

} // namespace processor_test
