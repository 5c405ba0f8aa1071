// The line ramp: [target, time] messages into one value per sample.
#include "patch/common/LineRamp.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace line_ramp_test {

namespace {

TEST(LineRamp, AMessageAtOffsetTenKeepsTheOldValueThroughSampleTen)
{
    VRB::LineRamp ramp;
    ramp.reset(50, true);
    ramp.rampMessage(PRT::list{0.25}, 0, 0, 44100); // rises over 50 ms
    std::vector<double> block(4096);
    ramp.process(block.data(), block.size(), 0);
    ASSERT_EQ(ramp.value(), 0.25);
    ramp.rampMessage(PRT::list{1.0, 1.0}, 4096, 10, 44100); // 1 over 1 ms = 44.1 samples
    std::vector<double> out(64);
    ramp.process(out.data(), out.size(), 4096);
    for (std::size_t i = 0; i <= 10; ++i)
        EXPECT_EQ(out[i], 0.25) << i;
    EXPECT_GT(out[11], 0.25);
    EXPECT_NEAR(out[11] - out[10], 0.75 / 44.1, 1e-12);
    EXPECT_EQ(out[63], 1.0);
    EXPECT_EQ(ramp.rampTime(), 1.0); // a pair with a time keeps that time
    EXPECT_TRUE(ramp.segments().empty());
}

TEST(LineRamp, SingleValueWithoutRampTimeJumpsAndAMessageMidRampCutsIt)
{
    VRB::LineRamp ramp;
    ramp.reset(0, true);
    ramp.rampMessage(PRT::list{0.6}, 0, 5, 44100);
    EXPECT_EQ(ramp.value(), 0.6);
    EXPECT_TRUE(ramp.segments().empty());
    ramp.rampMessage(PRT::list{}, 0, 0, 44100);
    EXPECT_EQ(ramp.value(), 0.6);

    ramp.reset(0, true);
    ramp.rampMessage(PRT::list{1.0, 1000.0}, 0, 0, 1000); // 1000 samples to 1
    std::vector<double> out(100);
    ramp.process(out.data(), out.size(), 0);              // value 0.1 at sample 100
    ramp.rampMessage(PRT::list{0.0, 10.0}, 100, 0, 1000); // back to 0 in 10 samples from 0.1
    ramp.process(out.data(), 20, 100);
    EXPECT_NEAR(out[0], 0.1, 1e-12);
    EXPECT_NEAR(out[5], 0.05, 1e-12);
    EXPECT_EQ(out[10], 0.0);
    EXPECT_EQ(out[19], 0.0);
}

// A pair with a time of 0 ms or less, or NaN, takes one whole sample: the
// sample at the message's offset (10) still has the old value 0, the pair's
// target 0.5 comes at sample 11, and the next pair starts there, moving by
// 0.5 / 44.1 a sample for its 1 ms (44.1 samples at 44.1 kHz): samples 11
// to 55 step towards 1, which sample 56 holds.
TEST(LineRamp, APairWithoutATimeTakesOneWholeSampleBeforeTheNextPair)
{
    for (const double ms : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        VRB::LineRamp ramp;
        ramp.reset(50, true);
        ramp.rampMessage(PRT::list{0.5, ms, 1.0, 1.0}, 0, 10, 44100);
        std::vector<double> out(64);
        ramp.process(out.data(), out.size(), 0);
        for (std::size_t i = 0; i <= 10; ++i)
            ASSERT_EQ(out[i], 0.0) << ms << " " << i;
        for (std::size_t k = 0; k <= 44; ++k)
            ASSERT_NEAR(out[11 + k], 0.5 + static_cast<double>(k) * (0.5 / 44.1), 1e-12) << ms << " " << k;
        EXPECT_LT(out[55], 1.0) << ms;
        for (std::size_t i = 56; i < out.size(); ++i)
            ASSERT_EQ(out[i], 1.0) << ms << " " << i;
    }
}

// Messages that come while no block runs (a host that stopped processing,
// its preset loads applied meanwhile) all fall on the same sample: each cuts
// the one before it where it started, so the ramp keeps the value it had,
// and only the last message's ramp is left to play. However many come, the
// ramp's queue stays within the room it was made with (growing it would be
// a heap call on the audio thread) and holds no more than that ramp; the
// next block rises from 0.2 to the last target 0.6 over 50 ms (50 samples at
// 1 kHz, 0.008 a sample) and holds it.
TEST(LineRamp, MessagesWhileNoBlockRunsLeaveOnlyTheLastRampAndNeverGrowTheQueue)
{
    VRB::LineRamp ramp;
    ramp.reset(50, true, 0.2);
    const auto room = ramp.segments().capacity();
    for (int i = 0; i < 1000; ++i) {
        ramp.rampMessage(PRT::list{i == 999 ? 0.6 : (i % 2 == 0 ? 0.9 : 0.1)}, 4096, 0, 1000);
        ASSERT_LE(ramp.segments().size(), 6u) << "after message " << i;
    }
    EXPECT_EQ(ramp.segments().capacity(), room);
    std::vector<double> out(64);
    ramp.process(out.data(), out.size(), 4096);
    for (std::size_t k = 0; k < 50; ++k)
        ASSERT_NEAR(out[k], 0.2 + 0.008 * static_cast<double>(k), 1e-12) << k;
    for (std::size_t k = 50; k < out.size(); ++k)
        ASSERT_EQ(out[k], 0.6) << k;
}

} // namespace

} // namespace line_ramp_test
