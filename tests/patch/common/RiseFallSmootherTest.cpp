// The rise/fall smoother of the top level's size signals.
#include "patch/common/RiseFallSmoother.h"

#include "testsupport/KernelPeers.h"

#include <gtest/gtest.h>

#include <cstddef>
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

} // namespace

} // namespace rise_fall_smoother_test
