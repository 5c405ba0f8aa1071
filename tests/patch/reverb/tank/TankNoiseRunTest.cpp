// Full-scale noise through the tank at four rates with its controls switched
// between their extremes, then silence with flush-to-zero set. The run is
// 3 s of noise (switching every half second) and 1 s of silence per rate,
// which keeps the test to seconds; the tank holds no state that grows with
// time beyond its lines, which fill within the first second.
#include "TankHarness.h"
#include "testsupport/FlushDenormals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tank_noise_run_test {

namespace {

constexpr PRT::Index kBlock = 512;

struct Extremes {
    double size, roomGain, cutoff, tapScale;
};

class TankNoiseRun : public ::testing::TestWithParam<double> {};

TEST_P(TankNoiseRun, StaysFiniteBoundedAndFreeOfSubnormals)
{
    const double rate = GetParam();
    testsupport::TankUnderTest t(rate, 31337, kBlock);

    // Size 0 and 100 (with the small-room gain that follows it), the damping
    // and tap scale at both ends of their ranges; decay at its top (Decay
    // 100) and the modulation on.
    const Extremes extremes[] = {{0.06, 0.4, 20000, 1.5}, {1.6, 0.8, 150, 0.5}};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> fullScale(-1.0, 1.0);

    const auto blocksPerHalfSecond = static_cast<std::int64_t>(rate / 2 / kBlock);
    constexpr int kNoiseHalves = 6;
    constexpr int kSilenceHalves = 2;
    // Full-scale noise on four inputs peaks near 3 on the outputs; a loop
    // gain at or above 1 would pass this bound within the first second.
    constexpr double kPeakBound = 20;
    double peak = 0;
    testsupport::FlushDenormals ftz;
    for (std::int64_t block = 0; block < (kNoiseHalves + kSilenceHalves) * blocksPerHalfSecond; ++block) {
        const std::int64_t half = block / blocksPerHalfSecond;
        const bool noise = half < kNoiseHalves;
        const Extremes& e = extremes[half % 2];
        for (std::size_t k = 0; k < 4; ++k)
            for (double& v : t.in[k])
                v = noise ? fullScale(random) : 0.0;
        t.setControls({e.size, e.tapScale, 0.8, e.cutoff, 1.0, e.roomGain});
        t.process();
        for (const auto& channel : t.out)
            for (double v : channel) {
                ASSERT_TRUE(std::isfinite(v)) << rate << " block " << block;
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << rate << " block " << block;
                peak = std::max(peak, std::fabs(v));
            }
    }
    EXPECT_LT(peak, kPeakBound) << rate;
    EXPECT_GT(peak, 0.1) << rate;
}

INSTANTIATE_TEST_SUITE_P(Rates, TankNoiseRun, ::testing::Values(44100.0, 48000.0, 96000.0, 192000.0),
                         [](const auto& testInfo) { return "at" + std::to_string(static_cast<int>(testInfo.param)); });

} // namespace

} // namespace tank_noise_run_test
