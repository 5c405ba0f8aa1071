// The rise/fall smoother of the top level's size signals.
#include "patch/common/RiseFallSmoother.h"

#include "testsupport/KernelPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace rise_fall_smoother_test {

namespace {

TEST(RiseFallSmoother, RisesOverFiftyAndFallsOverTwoHundredMilliseconds)
{
    VRB::RiseFallSmoother s;
    s.setTimes(44100 * 0.05, 44100 * 0.2);
    s.setTarget(0.5);
    std::vector<double> out(10000);
    s.process(out.data(), 3000);
    ASSERT_EQ(testsupport::SmootherPeer::current(s), 0.5);
    s.setTarget(0.8);
    s.process(out.data(), 2205 + 10);
    EXPECT_NEAR(out[0] - 0.5, 0.3 / 2205, 1e-15);
    EXPECT_NEAR(out[2204], 0.8, 1e-12);
    for (std::size_t i = 2205; i < 2215; ++i)
        EXPECT_EQ(out[i], 0.8) << i;
    s.setTarget(0.5);
    s.process(out.data(), 8830);
    EXPECT_NEAR(out[0], 0.8 - 0.3 / 8820, 1e-15);
    EXPECT_GT(out[8818], 0.5);
    for (std::size_t i = 8820; i < 8830; ++i)
        EXPECT_EQ(out[i], 0.5) << i;
}

TEST(RiseFallSmoother, ARestartBeginsARunningMovementAgainFromWhereItIs)
{
    VRB::RiseFallSmoother s;
    s.setTimes(10, 10);
    s.setTarget(1);
    std::vector<double> out(20);
    s.process(out.data(), 5); // 0.1 per sample: 0.5 after five
    EXPECT_NEAR(out[4], 0.5, 1e-15);
    s.restartMovement();       // as the top level's re-prepare does
    s.process(out.data(), 11); // the rest again over ten samples: 0.05 per sample
    EXPECT_NEAR(out[0], 0.55, 1e-15);
    EXPECT_EQ(out[10], 1.0);
}

// The movement written out sample by sample: on a new target, the steps
// and the increment towards it from the present value (the rise time
// upwards, the fall time downwards, each at least one sample); a step while
// steps are left, else the target itself.
struct PlainSmoother {
    double current = 0, stepsLeft = 0, increment = 0, lastTarget = 0;
    double next(double target, double rise, double fall)
    {
        if (target != lastTarget) {
            if (target > current) {
                stepsLeft = std::max(rise, 1.0);
                increment = (target - current) / std::max(rise, 1.0);
            } else if (target < current) {
                stepsLeft = std::max(fall, 1.0);
                increment = (target - current) / std::max(fall, 1.0);
            }
            lastTarget = target;
        }
        current = stepsLeft > 0 ? current + increment : target;
        if (stepsLeft > 0)
            stepsLeft -= 1;
        return current;
    }
};

TEST(RiseFallSmoother, BlocksGiveTheNumbersOfThePlainMovementBitForBit)
{
    struct Block {
        double target;
        std::size_t n;
        bool restart;
    };
    // Movements that end inside a block, run over several blocks, turn
    // round halfway, meet the same target again, restart, and blocks of one
    // sample; fractional times.
    const Block blocks[] = {{0.7, 7, false},   {0.7, 64, false}, {0.2, 1, false},   {0.2, 30, false},
                            {0.9, 200, false}, {0.9, 5, true},   {-0.4, 33, false}, {0.1, 64, false},
                            {0.1, 64, true},   {0.3, 1, false},  {0.3, 300, false}};
    constexpr double rise = 37.5, fall = 120.25;
    VRB::RiseFallSmoother s;
    s.setTimes(rise, fall);
    PlainSmoother plain;
    std::vector<double> out(300);
    for (std::size_t b = 0; b < std::size(blocks); ++b) {
        if (blocks[b].restart) {
            s.restartMovement();
            plain.lastTarget = 0;
        }
        s.setTarget(blocks[b].target);
        s.process(out.data(), blocks[b].n);
        for (std::size_t i = 0; i < blocks[b].n; ++i)
            ASSERT_EQ(out[i], plain.next(blocks[b].target, rise, fall)) << "block " << b << " sample " << i;
        EXPECT_EQ(testsupport::SmootherPeer::current(s), plain.current) << "block " << b;
    }
}

} // namespace

} // namespace rise_fall_smoother_test
