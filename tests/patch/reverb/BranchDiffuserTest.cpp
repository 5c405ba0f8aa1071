// The branch diffusers "pre-A", "pre-B", "pre-C".
#include "patch/reverb/BranchDiffuser.h"

#include "testsupport/BlockRunner.h"
#include "testsupport/PlainAllpass.h"
#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace branch_diffuser_test {

namespace {

using testsupport::DiffuserPeer;
using testsupport::impulse;
using testsupport::Signals;

// Serves both as the maximum given to prepareToProcess and as the length of the blocks fed, so no
// block exceeds what was prepared.
constexpr PRT::Index kBlock = 256;
// Four full blocks, and long enough for the longest echo looked for below, at 677.28 samples.
constexpr std::size_t kLength = 1024;

std::vector<double> constant(double v) { return std::vector<double>(kLength, v); }

std::vector<double> noise()
{
    std::vector<double> v(kLength);
    for (std::size_t i = 0; i < kLength; ++i)
        v[i] = std::sin(0.7 * static_cast<double>(i) * static_cast<double>(i % 13));
    return v;
}

// The block takes three signals: left, right and the size that scales delay and gain. `run` keeps
// the right input silent, so whatever appears in the second output would have leaked across from
// the left.
struct BranchDiffuser : ::testing::Test {
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_710 block;
    void SetUp() override { testsupport::setUpBlock(block, engine, 48000, kBlock); }
    Signals run(const std::vector<double>& left, const std::vector<double>& size)
    {
        return testsupport::runBlock(block, {left, constant(0), size}, 2, kBlock);
    }
};

// The scales start at 0 and the levels at 1, so an unset diffuser still passes sound. The set-up
// sequence reports data references 2 to 5 twice, in the same order both times.
TEST_F(BranchDiffuser, InitialSettingsFollowTheSizeWithUnitLevels)
{
    EXPECT_EQ(DiffuserPeer::source(block), 1);
    EXPECT_EQ(DiffuserPeer::delayScale(block), (std::array<double, 2>{0, 0}));
    EXPECT_EQ(DiffuserPeer::gainScale(block), (std::array<double, 2>{0, 0}));
    EXPECT_EQ(DiffuserPeer::outputLevel(block), (std::array<double, 2>{1, 1}));
    EXPECT_EQ(engine.dataRefUpdates, (std::vector<PRT::DataRefIndex>{2, 3, 4, 5, 2, 3, 4, 5}));
}

// A delay of 0 still comes out one sample late, because the line is read before the current sample
// can be heard. With a gain of 0 there is no direct term either, which leaves 0.5 * x[i - 1]
// exactly.
TEST_F(BranchDiffuser, ZeroScalesGiveAOneSampleDelayTimesTheLevel)
{
    block.set_diffuser_list(PRT::list{0, 0, 0.5});
    const auto x = noise();
    const auto out = run(x, constant(0.83));
    EXPECT_EQ(out[0][0], 0.0);
    for (std::size_t i = 1; i < kLength; ++i)
        ASSERT_EQ(out[0][i], 0.5 * x[i - 1]) << i;
    EXPECT_EQ(out[1], constant(0));
}

// The gain scale of 0 removes the direct term and the feedback, so the impulse shows up once,
// split over the two samples around the fractional delay.
TEST_F(BranchDiffuser, DelayScaleTimesSizeSetsAFractionalDelay)
{
    block.set_diffuser_list(PRT::list{17, 0, 1});
    const auto out = run(impulse(kLength), constant(0.83));
    // 17 ms x 0.83 at 48 kHz = 677.28 samples.
    for (std::size_t i = 0; i < kLength; ++i) {
        if (i == 677)
            EXPECT_NEAR(out[0][i], 0.72, 1e-9);
        else if (i == 678)
            EXPECT_NEAR(out[0][i], 0.28, 1e-9);
        else
            ASSERT_EQ(out[0][i], 0.0) << i;
    }
}

// A source that doesn't pass the size leaves it at 0, so the 17 ms scale yields the one-sample
// minimum delay and the echo sits at sample 1. With source 1 or 1.5 the echo starts at 677, with a
// height of about 0.72, well over the 0.25 threshold. NaN counts as not passing.
TEST_F(BranchDiffuser, OnlyASourceFromOneToBelowTwoPassesTheSize)
{
    const struct {
        double source;
        std::size_t echo;
    } cases[] = {{0, 1}, {2, 1}, {0.999, 1}, {1, 677}, {1.5, 677}, {std::nan(""), 1}};
    for (const auto& c : cases) {
        // A fresh engine and diffuser for each case, so that no echo of an earlier case remains in
        // the lines.
        testsupport::RecordingEngine caseEngine;
        VRB::PRTSubpatcher_716 diffuser;
        testsupport::setUpBlock(diffuser, caseEngine, 48000, kBlock);
        diffuser.set_diffuser_list(PRT::list{17, 0, 1});
        diffuser.set_source_number(c.source);
        const auto out = testsupport::runBlock(diffuser, {impulse(kLength), constant(0), constant(0.83)}, 2, kBlock);
        EXPECT_GT(std::abs(out[0][c.echo]), 0.25) << c.source;
        EXPECT_EQ(out[0][c.echo - 1], 0.0) << c.source;
    }
}

// The first output sample of an allpass is -g times the input, so an impulse exposes the limited
// gain directly: a scale of 10 gives 10 / 1.6 = 6.25, held to 0.99, and a scale of -1 is held to
// 0.
TEST_F(BranchDiffuser, GainIsLimitedToZeroAndNinetyNineHundredths)
{
    const struct {
        double gainScale;
        double first;
    } cases[] = {{10, -0.99}, {-1, 0}, {0.8, -0.5}}; // 0.8 x 1 / 1.6 = 0.5
    for (const auto& c : cases) {
        testsupport::RecordingEngine caseEngine;
        VRB::PRTSubpatcher_716 diffuser;
        testsupport::setUpBlock(diffuser, caseEngine, 48000, kBlock);
        diffuser.set_diffuser_list(PRT::list{1, c.gainScale});
        const auto out = testsupport::runBlock(diffuser, {impulse(kLength), constant(0), constant(1)}, 2, kBlock);
        EXPECT_EQ(out[0][0], c.first) << c.gainScale;
    }
}

// Values a short list doesn't reach keep their initial settings, an empty list changes nothing and
// a fourth value is ignored. Both entries of each pair must receive the same value.
TEST_F(BranchDiffuser, SettingsListsSetFromTheBackAsFarAsTheyReach)
{
    const struct {
        PRT::list values;
        double delay, gain, level;
    } cases[] = {{PRT::list{9}, 9, 0, 1},
                 {PRT::list{9, 0.3}, 9, 0.3, 1},
                 {PRT::list{9, 0.3, 0.7}, 9, 0.3, 0.7},
                 {PRT::list{9, 0.3, 0.7, 5}, 9, 0.3, 0.7},
                 {PRT::list{}, 0, 0, 1}};
    for (const auto& c : cases) {
        VRB::PRTSubpatcher_710 diffuser;
        diffuser.initialize();
        diffuser.set_diffuser_list(c.values);
        EXPECT_EQ(DiffuserPeer::delayScale(diffuser), (std::array<double, 2>{c.delay, c.delay}));
        EXPECT_EQ(DiffuserPeer::gainScale(diffuser), (std::array<double, 2>{c.gain, c.gain}));
        EXPECT_EQ(DiffuserPeer::outputLevel(diffuser), (std::array<double, 2>{c.level, c.level}));
    }
}

using testsupport::PlainAllpass;

TEST_F(BranchDiffuser, BothChannelsMatchAPlainPerSampleAllpassBitForBit)
{
    // Different signals on the two sides; C holds for runs that end inside
    // and across blocks, then moves every sample. Delays of 60 to 190
    // samples, so that both lines feed back within the signal.
    block.set_diffuser_list(PRT::list{3, 0.7, 0.8});
    const double rate = 48000;
    std::vector<double> left(kLength);
    std::vector<double> right(kLength);
    std::vector<double> size(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
        const double t = static_cast<double>(i);
        left[i] = std::sin(0.05 * t) * std::cos(0.0031 * t * t);
        right[i] = std::sin(0.17 * t + 1) * 0.6;
        // The steps at 100 and 300 fall inside blocks and the run from 300 to 700 crosses the
        // boundary at 512, so a shortcut for constant size must notice changes at either place.
        size[i] = i < 700 ? (i < 100 ? 0.83 : i < 300 ? 0.5 : 1.2) : 0.4 + 0.001 * t;
    }
    const auto out = testsupport::runBlock(block, {left, right, size}, 2, kBlock);
    const std::vector<double>* in[] = {&left, &right};
    for (std::size_t channel = 0; channel < 2; ++channel) {
        PlainAllpass allpass;
        for (std::size_t i = 0; i < kLength; ++i) {
            const double c = size[i];
            // The grouping of the products is part of the expected result, since another order may
            // round differently. For C = 0.83 the delay is 3 x 0.83 = 2.49 ms or 119.52 samples,
            // and the gain is 0.7 x 0.83 / 1.6, about 0.363.
            const double d = std::min(44100.0, std::max(0.0, (rate * (3 * c)) * 0.001));
            const double g = std::min(0.99, std::max(0.0, 0.7 * (c / 1.6)));
            const double y = 0.8 * allpass.tick((*in[channel])[i], d, g);
            // Comparing the bits also tells 0.0 from -0.0, which == would accept as equal.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(out[channel][i]), std::bit_cast<std::uint64_t>(y))
                << channel << " " << i;
        }
    }
}

TEST(PreAMonitor, MessagesChangeNoSampleAndTheMonitorReportsTheSize)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_696 quiet;
    VRB::PRTSubpatcher_696 told;
    for (VRB::PRTSubpatcher_696* d : {&quiet, &told}) {
        testsupport::setUpBlock(*d, engine, 48000, 512);
        d->set_diffuser_list(PRT::list{10, 0.9, 0.8});
    }
    const PRT::MessageTag monitor = PRT::tagHash("pre-A/number~_obj-21");
    // These messages arrive before any audio, so an effect on the signal path would show up in the
    // comparison of the outputs.
    told.onNumberMessage(PRT::tagHash("sig"), monitor, 0, 0.4);
    told.onNumberMessage(PRT::tagHash("mode"), monitor, 0, 2);
    told.onListMessage(PRT::tagHash("sig"), monitor, 0, PRT::list{3});
    const std::size_t length = 48000 / 100 * 12; // 120 ms
    std::vector<double> x(length), size(length, 0.7);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = std::cos(0.05 * static_cast<double>(i));
    EXPECT_EQ(testsupport::runBlock(quiet, {x, x, size}, 2, 480), testsupport::runBlock(told, {x, x, size}, 2, 480));
    // The countdown of 100 ms (4800 samples) runs out with the tenth block of
    // 480; the report of C (0.7, once) is due one block after the block's
    // time, which the engine leaves at 0.
    std::vector<PRT::MillisecondsTime> reports;
    // Both diffusers share the engine, so the clocks are filtered by target. The 120 ms run is too
    // short for a second countdown of 100 ms to end, and the single report is due at 480 / 48 = 10
    // ms.
    for (const auto& clock : engine.clocks)
        if (clock.target == &told)
            reports.push_back(clock.time);
    EXPECT_EQ(reports, (std::vector<PRT::MillisecondsTime>{10}));
}

} // namespace

} // namespace branch_diffuser_test
