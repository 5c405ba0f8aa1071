// The renderer "RILK": the position box becomes the engine's sources, the
// embedded sets render the six inputs into two output pairs.
#include "rilk/RendererShell.h"
#include "testsupport/BlockRunner.h"

#include "testsupport/BinauralizerPeer.h"
#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace binaural_subpatcher_test {

namespace {

using EnginePeer = PRT::TestPeer<rilk::binauralizer>;
using RendererEnginePeer = PRT::TestPeer<VRB::PRTSubpatcher_RILK>;

constexpr PRT::Index kBlock = 512;

struct Renderer : ::testing::Test {
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_RILK rilk;
    // The test framework builds a new fixture for each test, so a test may overwrite these
    // channels freely.
    std::vector<std::vector<double>> inputs = std::vector<std::vector<double>>(6, std::vector<double>(kBlock));
    std::vector<std::vector<double>> outputs;

    void SetUp() override
    {
        testsupport::setUpBlock(rilk, engine, 48000, kBlock, testsupport::SetUpSteps::ObjectsOnly);
        // Each channel gets its own frequency, with a phase step of 0.01 x (c + 1). Starting at i
        // + 1 keeps the first sample away from zero.
        for (std::size_t c = 0; c < inputs.size(); ++c)
            for (PRT::Index i = 0; i < kBlock; ++i)
                inputs[c][i] = std::sin(0.01 * double((c + 1) * (i + 1)));
    }

    // One block of n samples into outputs of n + 4 samples that start as 9.
    void block(PRT::Index n = kBlock)
    {
        // The four extra samples and the value 9 expose both writes past the end and samples left
        // unwritten. Since inputs hold kBlock samples, n must not exceed that. Each call discards
        // the previous block's output.
        outputs.assign(6, std::vector<double>(n + 4, 9.0));
        const double* in[6];
        double* out[6];
        for (std::size_t c = 0; c < 6; ++c) {
            in[c] = inputs[c].data();
            out[c] = outputs[c].data();
        }
        rilk.process(in, 6, out, 6, n);
    }

    // Sends the list the way a patch message would arrive, addressed by the hashes of the inlet
    // tag and the object's name.
    void setBox(const PRT::list& values)
    {
        rilk.onListMessage(PRT::tagHash("listin"), PRT::tagHash("RILK/message_obj-15"), 0, values);
    }

    const rilk::binauralizer& engineOf() const { return RendererEnginePeer::engine(rilk); }
};

// True only if the first n samples all equal zero exactly; no small residue is tolerated. The
// channel must hold at least n samples.
bool silent(const std::vector<double>& channel, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (channel[i] != 0.0)
            return false;
    return true;
}

TEST_F(Renderer, PairsOfTheBoxBecomeSourcesInGroupsOfFour)
{
    // Two values make one source: 12 give 6, 10 give 5, 11 also give 5, and 16 would give 8 but
    // are held to 6. The cases share one renderer, so the count must also fall and rise again
    // between blocks.
    const struct {
        PRT::list box;
        std::size_t sources;
    } cases[] = {
        {{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5}, 6},
        {{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5}, 5},
        {{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30}, 5}, // a trailing odd value is ignored
        {{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5, 40, 0, 50, 0}, 6},
    };
    // The group is the source index divided by four, rounded down, so sources 4 and 5 open group
    // 1.
    const std::size_t groups[] = {0, 0, 0, 0, 1, 1};
    for (const auto& c : cases) {
        setBox(c.box);
        block();
        ASSERT_EQ(EnginePeer::sourceCount(engineOf()), c.sources) << c.box.size() << " values";
        // Two groups with two rows each make four, even when the second group holds a single
        // source.
        EXPECT_EQ(EnginePeer::outputRows(engineOf()), 4u) << c.box.size() << " values";
        for (std::size_t i = 0; i < c.sources; ++i) {
            EXPECT_EQ(EnginePeer::group(engineOf(), i), groups[i]);
            // The first value of a pair is negated and turned from degrees into radians: -11
            // becomes about 0.192. The comparison is exact, so the expected value is computed in
            // float too.
            EXPECT_EQ(EnginePeer::azimuth(engineOf(), i), float(-c.box[2 * i]) * 0.017453292f);
        }
    }
}

TEST_F(Renderer, SourcesZeroToThreeSoundOnTheFirstPairFourAndFiveOnTheSecond)
{
    // Only the second block is judged, because the next call replaces the outputs.
    block();
    block();
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_FALSE(silent(outputs[c], kBlock)) << "output " << c;
    EXPECT_TRUE(silent(outputs[4], kBlock));
    EXPECT_TRUE(silent(outputs[5], kBlock));

    // With the first four inputs silent, only the second pair sounds once
    // the first pair's tails have passed.
    for (std::size_t c = 0; c < 4; ++c)
        std::fill(inputs[c].begin(), inputs[c].end(), 0.0);
    // Four blocks push 2048 silent samples through the first group, while inputs 4 and 5 keep
    // sounding.
    for (int k = 0; k < 4; ++k)
        block();
    EXPECT_TRUE(silent(outputs[0], kBlock));
    EXPECT_TRUE(silent(outputs[1], kBlock));
    EXPECT_FALSE(silent(outputs[2], kBlock));
}

TEST_F(Renderer, AListinNumberLeavesOneValueAndSilence)
{
    block();
    // The number replaces the whole box by a one-value list. One value is no complete pair, so no
    // source remains.
    rilk.onNumberMessage(PRT::tagHash("listin"), PRT::tagHash("RILK/message_obj-15"), 0, 25.0);
    EXPECT_EQ(testsupport::RendererPeer::positions(rilk), (PRT::list{25.0}));
    block();
    EXPECT_EQ(EnginePeer::sourceCount(engineOf()), 0u);
    for (const auto& channel : outputs)
        EXPECT_TRUE(silent(channel, kBlock));
}

TEST_F(Renderer, ABlockOfAnotherLengthWritesThatManyZerosAndNothingBeyond)
{
    block();
    // 100 differs from the prepared 512, so the block is answered with zeros; samples 100 to 103
    // must still read 9.
    block(100);
    for (const auto& channel : outputs) {
        EXPECT_TRUE(silent(channel, 100));
        for (std::size_t i = 100; i < channel.size(); ++i)
            EXPECT_EQ(channel[i], 9.0);
    }
}

TEST_F(Renderer, AnUnsupportedRateIsSilent)
{
    // Preparing again replaces the 48000 set up by the fixture. Two blocks are run because at
    // 48000 the second one already sounds, so silence here is not a mere start delay.
    rilk.prepareToProcess(32000, kBlock, false);
    block();
    block();
    for (const auto& channel : outputs)
        EXPECT_TRUE(silent(channel, kBlock));
}

TEST(RendererTags, OnlyItsThreeTextsAreAnswered)
{
    VRB::PRTSubpatcher_RILK rilk;
    for (const char* text : {"listout", "listin", "RILK/message_obj-15"}) {
        const char* answer = rilk.tagToString(PRT::tagHash(text));
        // A null answer must end the test here, before the text is compared. This renderer has had
        // no set-up calls, so the lookup may not depend on them.
        ASSERT_NE(answer, nullptr) << text;
        EXPECT_STREQ(answer, text);
    }
    for (const char* other : {"valin", "startupbang", "RILK/message_obj-16", "OUT/message_obj-87", ""})
        EXPECT_EQ(rilk.tagToString(PRT::tagHash(other)), nullptr) << other;
}

} // namespace

} // namespace binaural_subpatcher_test
