/*
 * Drives two small subpatchers, a counting leaf and a parent that adopts it, through the base
 * class's clock, parameter, buffer, preset and mute behaviour. The fixture binds the parent to a
 * recording engine and initialises it; tests that process audio or read buffer sizes call
 * prepareToProcess first. The leaf records what reaches it, so a test calls the parent and reads
 * the result from the child. The last tests leave the fixture aside and set up their own objects
 * for presets, message forwarding and parameter notices.
 */
#include "ChildCatalogue.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"
#include "testsupport/RecordingState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace skeleton_test {

namespace {

// A leaf that copies its input to both outputs, with one rate-dependent
// object whose set-up is counted.
class CountingLeaf : public PRT::GeneratedSubpatcher {
public:
    CountingLeaf() noexcept : GeneratedSubpatcher(kShape) {}
    int setUps = 0;
    std::vector<bool> forces;
    void prepareToProcess(double rate, PRT::Index size, bool force) override
    {
        // Logged before the base runs, so the record holds the flag as the parent passed it, even
        // when the base goes on to force the set-up itself.
        forces.push_back(force);
        GeneratedSubpatcher::prepareToProcess(rate, size, force);
    }

protected:
    void prepareObjects(bool forced) override
    {
        // The flag remembers that the set-up has run: the first prepare is due without force, and
        // a repeat with equal settings skips the lambda.
        prepareWhenDue(objectSetUp_, forced, [this] { ++setUps; });
    }
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override
    {
        std::copy_n(in[0], n, out[0]);
        std::copy_n(in[0], n, out[1]);
    }

private:
    static constexpr PRT::SubpatcherShape kShape{.inputChannels = 1, .outputChannels = 2};
    bool objectSetUp_ = false;
};

// A parent that tests its child's mute flag, as the limiter container does.
class MutingParent : public PRT::GeneratedSubpatcher {
public:
    // Members are constructed before the constructor body runs, so their addresses can be handed
    // over here. The names also become the sub-state keys in a preset.
    MutingParent() noexcept : GeneratedSubpatcher(kShape) { adopt({{"leaf", &leaf}, {"empty", &empty}}); }
    CountingLeaf leaf;
    VRB::PRTSubpatcher_724 empty;

protected:
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override
    {
        // With this mode a muted child is not run and its outputs are zeroed instead.
        runChild(leaf, in, out, n, MuteTest::Test);
    }

private:
    static constexpr PRT::SubpatcherShape kShape{.inputChannels = 1, .outputChannels = 2};
};

struct Fixture : ::testing::Test {
    testsupport::RecordingEngine engine;
    MutingParent parent;
    void SetUp() override
    {
        parent.bindTo(&engine, nullptr);
        parent.initialize();
    }
};

TEST_F(Fixture, AdvanceTimeClampsTheOffsetIntoTheBlock)
{
    EXPECT_EQ(parent.patcherClock().sampleOffset, 0u);
    parent.advanceTime(50); // before any prepare: block size 0
    EXPECT_EQ(parent.patcherClock().sampleOffset, 0u);
    parent.prepareToProcess(48000, 64, false);
    engine.now = 100;
    struct Case {
        double time;
        std::uint64_t offset;
    };
    // The offset is the distance from engine.now in milliseconds times 48 samples, rounded and
    // held within 0 to 63. So 0.5 ms gives 24, 0.01 ms gives 0.48 and thus 0, 0.0105 ms gives
    // 0.504 and thus 1, and 1.4 ms gives 67.2, which is cut to 63.
    for (const Case& c : {Case{90, 0}, Case{100, 0}, Case{100.5, 24}, Case{100.01, 0}, Case{100.0105, 1},
                          Case{101.3, 62}, Case{101.4, 63}, Case{500, 63}}) {
        parent.advanceTime(c.time);
        EXPECT_EQ(parent.patcherClock().sampleOffset, c.offset) << c.time;
        // Only the offset is clamped; the time itself is kept as given, even when it lies before
        // the block.
        EXPECT_EQ(parent.currentPatcherTime(), c.time);
    }
}

TEST_F(Fixture, LeafAndContainerAnswerBogusPastTheirParameters)
{
    for (PRT::GeneratedSubpatcher* p : std::initializer_list<PRT::GeneratedSubpatcher*>{&parent, &parent.leaf}) {
        EXPECT_EQ(p->getNumParameters(), 0);
        EXPECT_STREQ(p->getParameterName(0), "bogus");
        EXPECT_STREQ(p->getParameterId(7), "bogus");
        EXPECT_EQ(p->getParameterValue(0), 0.0);
        // Past the end, conversion to normalised returns its input untouched, while conversion
        // from normalised still clamps to 0 to 1.
        EXPECT_EQ(p->convertToNormalizedParameterValue(0, 5.0), 5.0);
        EXPECT_EQ(p->convertFromNormalizedParameterValue(0, 5.0), 1.0);
        EXPECT_EQ(p->convertFromNormalizedParameterValue(0, -1.0), 0.0);
        EXPECT_EQ(p->constrainParameterValue(0, 9.0), 9.0);
        EXPECT_EQ(p->getNumMidiInputPorts(), 0u);
        EXPECT_FALSE(p->needsFixedBlockSize());
    }
}

TEST_F(Fixture, MutedChildOutputsExactlyNZeros)
{
    parent.prepareToProcess(44100, 16, false);
    ASSERT_TRUE(parent.leaf.muted()); // every class starts muted
    // The outputs are longer than the block and filled with 7, so a write past sample 15 would
    // show. The input of ones would show if the leaf had run.
    std::vector<double> input(16, 1.0), a(20, 7.0), b(20, 7.0);
    const double* in[] = {input.data()};
    double* out[] = {a.data(), b.data()};
    parent.process(in, 1, out, 2, 16);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(a[i], i < 16 ? 0.0 : 7.0) << i;
        EXPECT_EQ(b[i], i < 16 ? 0.0 : 7.0) << i;
    }
}

TEST_F(Fixture, MissingOutputsGoToScratchAndNullInputsReadZeros)
{
    parent.prepareToProcess(44100, 8, false);
    // Unmuted so that the leaf really copies: the zeros then come from the replaced null input and
    // not from muting.
    parent.leaf.setMuted(false);
    std::vector<double> a(8, 7.0);
    double* out[] = {a.data(), nullptr};
    parent.process(nullptr, 0, out, 1, 8);
    for (double v : a)
        EXPECT_EQ(v, 0.0);
}

TEST_F(Fixture, SecondPrepareRerunsSetUpOnlyWhenForcedOrChanged)
{
    parent.prepareToProcess(44100, 64, false);
    EXPECT_EQ(parent.leaf.setUps, 1);
    parent.prepareToProcess(44100, 64, false);
    EXPECT_EQ(parent.leaf.setUps, 1);
    parent.prepareToProcess(44100, 64, true);
    EXPECT_EQ(parent.leaf.setUps, 2);
    EXPECT_EQ(parent.leaf.forces, (std::vector<bool>{false, false, true}));
    parent.prepareToProcess(48000, 64, false); // a rate change forces the set-up, the child gets false
    EXPECT_EQ(parent.leaf.setUps, 3);
    EXPECT_FALSE(parent.leaf.forces.back());
    // NaN compares unequal even to itself, so a comparison with the stored rate cannot find it
    // unchanged.
    parent.prepareToProcess(std::nan(""), 64, false); // NaN counts as a change
    EXPECT_EQ(parent.leaf.setUps, 4);
}

TEST_F(Fixture, SmallerPrepareKeepsTheLargerBuffers)
{
    parent.prepareToProcess(44100, 512, false);
    EXPECT_EQ(parent.bufferCapacity(), 512u);
    parent.prepareToProcess(44100, 64, false);
    EXPECT_EQ(parent.bufferCapacity(), 512u);
    // Capacity stays at its largest, but the block sizes follow the latest call, in the child too.
    EXPECT_EQ(parent.maxBlockSize(), 64u);
    EXPECT_EQ(parent.blockSize(), 64u);
    EXPECT_EQ(parent.leaf.maxBlockSize(), 64u);
}

TEST_F(Fixture, InitializeSetsDefaultsAndParameterOffsets)
{
    EXPECT_EQ(parent.currentSampleRate(), 44100.0);
    EXPECT_EQ(parent.maxBlockSize(), 0u);
    EXPECT_TRUE(parent.isInitialized());
    EXPECT_EQ(parent.leaf.parameterOffset(), 0);
    EXPECT_EQ(parent.children().size(), 2u);
}

TEST(SkeletonPreset, LeafWritesNothingContainerWritesOneSubStatePerChild)
{
    testsupport::RecordingEngine engine;
    CountingLeaf leaf;
    leaf.bindTo(&engine, nullptr);
    leaf.initialize();
    testsupport::RecordingState leafState;
    leaf.fillPreset(leafState);
    EXPECT_TRUE(leafState.paths().empty());
    EXPECT_TRUE(leafState.isEmpty());

    MutingParent parent;
    parent.bindTo(&engine, nullptr);
    parent.initialize();
    PRT::PatcherState state;
    parent.fillPreset(state);
    const PRT::PatcherStateInterface& constState = state;
    auto* sps = constState.getSubState("__sps");
    // Stops the test here if the container wrote no sub-states, since the pointer is dereferenced
    // next.
    ASSERT_NE(sps, nullptr);
    EXPECT_TRUE(static_cast<const PRT::PatcherStateInterface*>(sps)->getSubState("leaf")->isEmpty());
    EXPECT_TRUE(static_cast<const PRT::PatcherStateInterface*>(sps)->getSubState("empty")->isEmpty());
}

TEST(SkeletonMessages, ContainerForwardsToEveryChildAfterItsOwnObjects)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_709 out;
    out.bindTo(&engine, nullptr);
    out.initialize();
    // The id is a path: this one ends in an object of the tone child, while the next message names
    // a box of the output stage itself.
    out.onListMessage(PRT::tagHash("listin"), PRT::tagHash("OUT/p_obj-71/message_obj-10"), 0, PRT::list{1, 2});
    EXPECT_EQ(testsupport::TonePeer::toneList(out.tone), (PRT::list{1, 2}));
    out.onNumberMessage(PRT::tagHash("listin"), PRT::tagHash("OUT/message_obj-87"), 0, 4);
    EXPECT_EQ(testsupport::OutputPeer::gainBox(out), (PRT::list{4}));
    out.onNumberMessage(PRT::tagHash("valin"), PRT::tagHash("OUT/EXT/toggle_obj-40"), 0, 1);
    // The toggle sits in a grandchild's path, so the message has to pass through two levels of
    // containers.
    EXPECT_TRUE(out.ext.blur.muted());
    EXPECT_STREQ(out.tagToString(PRT::tagHash("OUT/EXT/del/button_obj-14")), "OUT/EXT/del/button_obj-14");
}

TEST(SkeletonNotify, PositionInstancesForwardOnlyAsInstanceOne)
{
    struct Parent : testsupport::RecordingEngine {};
    class Recorder : public CountingLeaf {
    public:
        std::vector<PRT::ParameterIndex> notified;
        void notifyParameter(PRT::ParameterIndex index, bool) override { notified.push_back(index); }
    } top;
    VRB::PRTSubpatcher_720 position;
    // The second argument is the parent that receives forwarded notices; no engine is needed here.
    position.bindTo(nullptr, &top);
    position.initialize();
    position.notifyParameter(3, false);
    position.setVoiceIndex(1);
    position.notifyParameter(3, false);
    // Two notices were sent but only one arrived: the one before setVoiceIndex(1) was dropped.
    EXPECT_EQ(top.notified, (std::vector<PRT::ParameterIndex>{3}));
}

} // namespace

} // namespace skeleton_test
