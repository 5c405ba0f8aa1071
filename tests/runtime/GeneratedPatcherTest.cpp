/*
 * These tests cover the behaviour that generated patchers inherit from a shared base, along with
 * the small helpers their signal code uses. A minimal subclass supplies the pure overrides, so the
 * base can be driven directly: prepareToProcess stores rate and block size, and advanceTime then
 * turns an engine time into a sample offset within the block. The rest checks half-away rounding,
 * scratch buffer growth, in-place addition and the copying of list pairs.
 */
#include "runtime/GeneratedPatcher.h"

#include "testsupport/FakeEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace generated_patcher_test {

namespace {

using namespace PRT;

TEST(RoundHalfAway, HalvesGoAwayFromZero)
{
    const std::pair<double, double> cases[] = {{0.0, 0.0},   {0.5, 1.0},   {2.4, 2.0},   {2.5, 3.0}, {2.6, 3.0},
                                               {-0.5, -1.0}, {-2.5, -3.0}, {-2.4, -2.0}, {7.0, 7.0}};
    for (auto [in, out] : cases)
        EXPECT_EQ(roundHalfAway(in), out) << in;
}

TEST(RoundHalfAway, DiffersFromStdRoundJustBelowAHalf)
{
    // ceil(d) - d rounds to exactly 0.5 here, which is not "more than a half".
    const double justBelowHalf = 0.49999999999999994;
    EXPECT_EQ(std::round(justBelowHalf), 0.0);
    // The exact difference is 0.5 + 2^-54, midway between the doubles 0.5 and 0.5 + 2^-53, and
    // ties go to the even one, 0.5. The fraction therefore counts as a half and goes away from
    // zero, where std::round gives 0.
    EXPECT_EQ(roundHalfAway(justBelowHalf), 1.0);
    EXPECT_EQ(roundHalfAway(-justBelowHalf), -1.0);
}

// A generated class with no parameters of its own, to reach the shared bodies.
class EmptyGenerated : public GeneratedPatcherBase {
public:
    // The overrides here do nothing or return zero, null or an empty string, except the two that
    // pass timing on to the base. What the tests observe therefore comes from the base class.
    void initialize() override {}
    Index getNumMidiInputPorts() const override { return 0; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 0; }
    Index getNumOutputChannels() const override { return 0; }
    // advanceTime depends on these two values: the rate converts milliseconds to samples and the
    // block size bounds the offset.
    void prepareToProcess(double rate, Index n, bool) override { setTiming(rate, n); }
    void process(const SampleValue* const*, Index, SampleValue* const*, Index, Index frames) override
    {
        setCurrentBlockLength(frames);
    }
    void fillPreset(PatcherStateInterface&) override {}
    void applyPreset(MillisecondsTime, PatcherStateInterface&) override {}
    Index dataRefCount() const override { return 0; }
    DataRef* dataRefAt(Index) override { return nullptr; }
    Index countSignalInParams() const override { return 0; }
    Index countSignalOutParams() const override { return 0; }
    ConstCharPointer tagToString(MessageTag) const override { return ""; }
    Index messageCount() const override { return 0; }
    void notifyParameter(ParameterIndex, bool) override {}
    void processMidiEvent(MillisecondsTime, MidiPort, const std::uint8_t*, Index) override {}
    void processClockEvent(MillisecondsTime, ClockId, bool, double) override {}
    void onDataViewUpdate(DataRefIndex, MillisecondsTime) override {}
    void onNumberMessage(MessageTag, MessageTag, MillisecondsTime, double) override {}
    void onListMessage(MessageTag, MessageTag, MillisecondsTime, const list&) override {}
    void onBangMessage(MessageTag, MessageTag, MillisecondsTime) override {}
    void onTempoEvent(MillisecondsTime, double) override {}
    void onTransportEvent(MillisecondsTime, std::int32_t) override {}
    void onBeatTimeEvent(MillisecondsTime, double) override {}
    void onTimeSignatureEvent(MillisecondsTime, std::int64_t, std::int64_t) override {}
    void onBarsBeatsUnitsEvent(MillisecondsTime, double, double, double) override {}
};

TEST(GeneratedPatcher, AdvanceTimeGivesTheSamplePositionInTheBlock)
{
    testsupport::FakeEngine engine;
    engine.now = 1000.0;
    EmptyGenerated patcher;
    patcher.setEngineAndPatcher(&engine, nullptr);
    // The comma operator moves the clock first and then reads the offset. One millisecond has
    // passed, but with no rate or block size set yet the offset stays 0.
    EXPECT_EQ((patcher.advanceTime(1001.0), patcher.patcherClock().sampleOffset), 0u); // before prepare

    // 32 kHz keeps every time below exact in binary.
    patcher.prepareToProcess(32000, 64, false);
    // One sample lasts 0.03125 ms, which is 2^-5, so half a sample added to 1000.0 loses nothing
    // and 2.5 is a true tie.
    const double ms = 1000.0 / 32000.0;
    // Offsets round half away from zero, so 2.5 samples gives 3. They are then held to 0..63 for a
    // block of 64: both 64 and 500 give 63, and a time before the block gives 0.
    const std::pair<double, std::uint64_t> cases[] = {
        {0.0, 0}, {0.5, 1}, {2.4, 2}, {2.5, 3}, {63.0, 63}, {64.0, 63}, {500.0, 63}, {-3.0, 0},
    };
    for (auto [samples, offset] : cases) {
        patcher.advanceTime(engine.now + samples * ms);
        EXPECT_EQ(patcher.patcherClock().sampleOffset, offset) << samples;
        // Only the offset is clamped, not the time: at 500 samples the patcher time is 1015.625
        // while the offset stays 63.
        EXPECT_DOUBLE_EQ(patcher.currentPatcherTime(), engine.now + samples * ms);
    }
}

TEST(GeneratedPatcher, ParameterlessDefaults)
{
    EmptyGenerated patcher;
    EXPECT_STREQ(patcher.getParameterName(3), "bogus");
    EXPECT_STREQ(patcher.getParameterId(0), "bogus");
    // Converting from normalized clamps to 0..1, whereas converting to normalized and constraining
    // return the value unchanged. None of them checks the index against the parameter count, which
    // is 0 here.
    EXPECT_EQ(patcher.convertFromNormalizedParameterValue(0, 1.5), 1.0);
    EXPECT_EQ(patcher.convertFromNormalizedParameterValue(0, -0.2), 0.0);
    EXPECT_EQ(patcher.convertToNormalizedParameterValue(0, 42.0), 42.0);
    EXPECT_EQ(patcher.constrainParameterValue(0, -9.0), -9.0);
    EXPECT_EQ(patcher.patcherLink(), nullptr);
    EmptyGenerated child;
    // The second argument is the parent, which patcherLink returns; the engine may be null as long
    // as nothing asks it for the time.
    child.setEngineAndPatcher(nullptr, &patcher);
    EXPECT_EQ(child.patcherLink(), &patcher);
}

TEST(ScratchSignals, GrowZeroingFromTheHeldMaximum)
{
    ScratchSignals s;
    s.prepare(48000, 4);
    ASSERT_EQ(s.first.size(), 4u);
    EXPECT_EQ(s.invSampleRate, 1.0 / 48000);
    // A marker value, to tell samples that were kept from samples that were cleared.
    std::fill(s.first.begin(), s.first.end(), 9.0);

    s.prepare(48000, 4); // same again: nothing changes
    EXPECT_EQ(s.first, (std::vector<double>{9, 9, 9, 9}));

    s.prepare(48000, 2); // smaller keeps the buffers but lowers the mark
    EXPECT_EQ(s.first.size(), 4u);
    EXPECT_EQ(s.maxBlockSize, 2u);

    // The mark stands at 2 though the buffer holds 4, so indexes 2 to 5 are cleared: two old
    // samples and two new ones. Only the first two nines survive.
    s.prepare(44100, 6); // zeroes from the lower mark
    EXPECT_EQ(s.first, (std::vector<double>{9, 9, 0, 0, 0, 0}));
    EXPECT_EQ(s.currentBlockLength, 6u);
    EXPECT_EQ(s.sampleRate, 44100.0);
}

TEST(SignalAdd, SumsAndAllowsAliasing)
{
    std::vector<double> a{1, 2, 3}, b{10, 20, 30};
    // The output is also the first input, so each element has to be read before its sum is stored:
    // 1 + 10 gives 11 in place.
    signal_add(a.data(), b.data(), a.data(), 3);
    EXPECT_EQ(a, (std::vector<double>{11, 22, 33}));
    signal_add(a.data(), b.data(), a.data(), 0);
    EXPECT_EQ(a, (std::vector<double>{11, 22, 33}));
}

TEST(ListPair, CopyTakesTheListsAndStartsWithAnEmptyScratch)
{
    ListPair p;
    p.first = list{1, 2};
    p.second = list{3};
    p.scratch = list{4, 5, 6};
    // The scratch list is working space rather than state, so the copy starts without the three
    // values held by the source.
    ListPair q(p);
    EXPECT_EQ(q.first, p.first);
    EXPECT_EQ(q.second, p.second);
    EXPECT_TRUE(q.scratch.empty());
}

} // namespace

} // namespace generated_patcher_test
