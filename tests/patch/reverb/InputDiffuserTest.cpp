// "Blur~", the input diffuser of room 1.
#include "patch/reverb/InputDiffuser.h"

#include "testsupport/BlockRunner.h"
#include "testsupport/PlainAllpass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace input_diffuser_test {

namespace {

using testsupport::impulse;
using testsupport::runBlock;

TEST(InputDiffuser, LeftImpulseStartsWithTheProductOfTheDirectTermsAndLeavesTheRightSilent)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_703 blur;
    testsupport::setUpBlock(blur, engine, 48000, 256);
    const std::size_t length = 48000;
    const auto out = runBlock(blur, {impulse(length), std::vector<double>(length, 0.0)}, 2, 256);
    EXPECT_EQ(out[0][0], 0.2197265625); // (-0.75)(-0.75)(-0.625)(-0.625)
    EXPECT_EQ(out[1], std::vector<double>(length, 0.0));
    double energy = 0;
    for (double v : out[0])
        energy += v * v;
    EXPECT_LE(energy, 1.0);
    EXPECT_GT(energy, out[0][0] * out[0][0]); // a tail follows the direct term
}

TEST(InputDiffuser, PreparesTheLeftChainThenTheRightInProcessingOrder)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_703 blur;
    testsupport::setUpBlock(blur, engine, 44100, 64, testsupport::SetUpSteps::ObjectsOnly);
    // Objects 06, 05, 04, 03, then 10, 09, 08, 07; feedForward before feedBack.
    EXPECT_EQ(engine.dataRefUpdates,
              (std::vector<PRT::DataRefIndex>{8, 9, 6, 7, 4, 5, 2, 3, 16, 17, 14, 15, 12, 13, 10, 11}));
}

TEST(InputDiffuser, EachStageReadsItsOwnDelay)
{
    // At 100 kHz the stage delays are 476, 358, 1273 and 930 samples; the
    // first echo of the chain after the direct term comes 358 samples later.
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_703 blur;
    testsupport::setUpBlock(blur, engine, 100000, 512);
    const auto out = runBlock(blur, {std::vector<double>(2048, 0.0), impulse(2048)}, 2, 512);
    for (std::size_t i = 1; i < 358; ++i)
        ASSERT_EQ(out[1][i], 0.0) << i;
    EXPECT_NE(out[1][358], 0.0);
    EXPECT_NE(out[1][476], 0.0);
}

TEST(InputDiffuser, ImpulseResponseTakesEachStagesTimeWithItsGain)
{
    // At 100 kHz the stages delay by 476 (0.75), 358 (0.75), 1273 (0.625)
    // and 930 (0.625) samples. One allpass~ answers an impulse with -g at 0,
    // 1 - g^2 after its delay and g (1 - g^2) after twice its delay; the
    // chain's response at a sample is the product over the stages of the
    // terms whose delays add up to it (each of these samples has one way).
    const double d12 = -0.75, e12 = 1 - 0.75 * 0.75, d34 = -0.625, e34 = 1 - 0.625 * 0.625;
    const struct {
        std::size_t sample;
        double expected;
    } cases[] = {{0, d12 * d12 * d34 * d34},
                 {357, 0},
                 {358, d12 * e12 * d34 * d34},
                 {476, e12 * d12 * d34 * d34},
                 {716, d12 * (0.75 * e12) * d34 * d34},
                 {834, e12 * e12 * d34 * d34},
                 {929, 0},
                 {930, d12 * d12 * d34 * e34},
                 {931, 0},
                 {1272, 0},
                 {1273, d12 * d12 * e34 * d34},
                 {1274, 0}};
    for (std::size_t channel = 0; channel < 2; ++channel) {
        testsupport::RecordingEngine engine;
        VRB::PRTSubpatcher_703 blur;
        testsupport::setUpBlock(blur, engine, 100000, 512);
        std::vector<std::vector<double>> in(2, std::vector<double>(1536, 0.0));
        in[channel][0] = 1;
        const auto out = runBlock(blur, in, 2, 512);
        for (const auto& c : cases)
            EXPECT_NEAR(out[channel][c.sample], c.expected, 1e-12) << channel << " " << c.sample;
        EXPECT_EQ(out[1 - channel], std::vector<double>(1536, 0.0)) << channel;
    }
}

using testsupport::PlainAllpass;

TEST(InputDiffuser, BothChainsMatchAPlainPerSampleChainBitForBit)
{
    // Stages 3 and 4 share their gain, and allpasses in series commute, so
    // only the rounding shows which of them runs first: the chain runs
    // 4.76, 3.58, 12.73 and 9.3 ms in that order, each stage per sample.
    constexpr double kRate = 44100;
    constexpr std::size_t kLength = 8000;
    const double times[] = {4.76, 3.58, 12.73, 9.3};
    const double gains[] = {0.75, 0.75, 0.625, 0.625};
    std::vector<std::vector<double>> in(2, std::vector<double>(kLength, 0.0));
    for (std::size_t i = 0; i < kLength / 2; ++i) {
        const double t = static_cast<double>(i);
        in[0][i] = std::sin(0.05 * t) * std::cos(0.0031 * t * t);
        in[1][i] = std::sin(0.17 * t + 1) * 0.6;
    }
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_703 blur;
    testsupport::setUpBlock(blur, engine, kRate, 256);
    const auto out = runBlock(blur, in, 2, 256);
    for (std::size_t channel = 0; channel < 2; ++channel) {
        std::vector<PlainAllpass> chain(4);
        for (std::size_t i = 0; i < kLength; ++i) {
            double y = in[channel][i];
            for (std::size_t stage = 0; stage < 4; ++stage)
                y = chain[stage].tickAt(y, times[stage], gains[stage], kRate);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(out[channel][i]), std::bit_cast<std::uint64_t>(y))
                << channel << " " << i;
        }
    }
}

} // namespace

} // namespace input_diffuser_test
