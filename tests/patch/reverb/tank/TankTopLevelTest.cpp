// The tank's tail as the whole patch delivers it: on the core object with
// the seeding clock fixed, after start-up and with default parameters, an
// impulse leaves a tail on outputs 2 and 3 (the sums of the matrices).
//
// The noise run is three minutes of audio at each rate through the whole
// patch (about two minutes of one core for the four rates): the test list
// leaves it out of the per-test discovery and runs each rate as an entry of
// its own, labelled "long".
#include "patch/prtmain.h"

#include "runtime/CoreObject.h"
#include "runtime/Random.h"
#include "testsupport/RecordingHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tank_top_level_test {

namespace {

constexpr PRT::Index kFrames = 512;

// Outputs 2 and 3 over `seconds` after an impulse on both inputs, at 48 kHz
// with Decay set to `decay` before the impulse.
std::array<std::vector<double>, 2> tailAfterImpulse(double decay, double seconds)
{
    constexpr double kRate = 48000;
    PRT::setSeedingClockOverride(2024);
    PRT::reseedSharedRandomState();
    testsupport::RecordingHandler handler;
    auto core = std::make_unique<PRT::CoreObject>(&handler, std::make_unique<VRB::prtmain>());
    PRT::setSeedingClockOverride(std::nullopt);
    core->prepareToProcess(kRate, kFrames);
    std::vector<double> left(kFrames, 0.0), right(kFrames, 0.0);
    std::vector<std::vector<double>> outs(4, std::vector<double>(kFrames));
    const double* ins[] = {left.data(), right.data()};
    double* o[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
    // Start-up, then the Decay ramp settles.
    core->setParameterValue(VRB::prtmain::Decay, decay);
    for (int block = 0; block < 20; ++block)
        core->process(ins, 2, o, 4, kFrames);
    std::array<std::vector<double>, 2> tail;
    const auto blocks = static_cast<int>(seconds * kRate / kFrames);
    for (int block = 0; block < blocks; ++block) {
        left[0] = right[0] = block == 0 ? 1.0 : 0.0;
        core->process(ins, 2, o, 4, kFrames);
        for (std::size_t k = 0; k < 2; ++k)
            tail[k].insert(tail[k].end(), outs[2 + k].begin(), outs[2 + k].end());
    }
    return tail;
}

// Seconds from the loudest 50 ms window until the 50 ms RMS has fallen 30 dB
// below it; the length of the signal when it never does.
double decayTime(const std::vector<double>& x)
{
    constexpr std::size_t kWindow = 2400; // 50 ms at 48 kHz
    std::vector<double> rms;
    for (std::size_t start = 0; start + kWindow <= x.size(); start += kWindow) {
        double sum = 0;
        for (std::size_t i = start; i < start + kWindow; ++i)
            sum += x[i] * x[i];
        rms.push_back(std::sqrt(sum / kWindow));
    }
    std::size_t loudest = 0;
    for (std::size_t w = 0; w < rms.size(); ++w)
        if (rms[w] > rms[loudest])
            loudest = w;
    for (std::size_t w = loudest; w < rms.size(); ++w)
        if (rms[w] < rms[loudest] * std::pow(10.0, -30.0 / 20.0))
            return static_cast<double>(w - loudest) * 0.05;
    return static_cast<double>(rms.size() - loudest) * 0.05;
}

// How alike the two tails may be follows from the matrices at the default
// Sphere (slot 2 of "s[12]", "s[10]", "s[11]"): summed, they send every tank
// output to both sides, left with the gains (1, 0.707946, 0.251189, 0.501187,
// 0.354813, 0.501187, 1, 0.501187) and right with (0.501187, 0.354813, 1,
// 0.501187, 0.707946, 1, 0.251189, 0.501187) for outputs 0 to 7. Eight
// independent tank outputs of equal energy would already give a correlation
// of 2.5095 / 3.4437 = 0.73; two identical tank halves (output k equal to
// output k + 4) would give 5.8465 / 5.8677 = 0.996. Both comb banks tap
// their first allpass at 110 ms, and with the same room signal in both
// halves those allpasses pass the same direct part (-0.7 x the input), so
// the patch lands between the two, near 0.9 at low Decay and lower as the
// loops take over. Below 0.95 the halves are shown to differ.
TEST(TankTopLevel, ImpulseLeavesATailThatGrowsWithDecayAndDiffersLeftToRight)
{
    constexpr double kIdenticalHalvesBound = 0.95;
    double previous = -1;
    for (double decay : {0.0, 25.0, 50.0, 75.0, 100.0}) {
        const auto tail = tailAfterImpulse(decay, 8);
        double energyLeft = 0, energyRight = 0, cross = 0;
        for (std::size_t i = 0; i < tail[0].size(); ++i) {
            energyLeft += tail[0][i] * tail[0][i];
            energyRight += tail[1][i] * tail[1][i];
            cross += tail[0][i] * tail[1][i];
        }
        ASSERT_GT(energyLeft, 0) << decay;
        ASSERT_GT(energyRight, 0) << decay;
        EXPECT_LT(cross / std::sqrt(energyLeft * energyRight), kIdenticalHalvesBound) << decay;
        const double t = decayTime(tail[0]);
        EXPECT_GT(t, previous) << decay;
        previous = t;
    }
}

TEST(TankTopLevel, SameClockGivesTheSameTail)
{
    const auto a = tailAfterImpulse(50, 1);
    const auto b = tailAfterImpulse(50, 1);
    EXPECT_EQ(a, b);
}

// Full-scale noise at Decay 100 with Size and Style switched between their
// extremes every 30 s and Mod on, for `noiseSeconds`, then `silenceSeconds`
// of silence, through the core object, which flushes subnormal numbers to
// zero itself: every output finite, below the bound and never subnormal.
class TankTopLevelNoise : public ::testing::TestWithParam<double> {};

TEST_P(TankTopLevelNoise, ThreeMinutesOfNoiseThenSilenceStayFiniteBoundedAndNormal)
{
    const double rate = GetParam();
    constexpr double noiseSeconds = 180, silenceSeconds = 60, switchSeconds = 30;
    constexpr double kPeakBound = 20;
    testsupport::RecordingHandler handler;
    auto core = std::make_unique<PRT::CoreObject>(&handler, std::make_unique<VRB::prtmain>());
    core->prepareToProcess(rate, kFrames);
    core->setParameterValue(VRB::prtmain::Decay, 100);
    core->setParameterValue(VRB::prtmain::Mod_Std, 1);
    std::vector<double> left(kFrames), right(kFrames);
    std::vector<std::vector<double>> outs(4, std::vector<double>(kFrames));
    const double* ins[] = {left.data(), right.data()};
    double* o[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> fullScale(-1.0, 1.0);
    const auto total = static_cast<std::int64_t>((noiseSeconds + silenceSeconds) * rate / kFrames);
    double peak = 0;
    int lastPhase = -1;
    for (std::int64_t block = 0; block < total; ++block) {
        const double t = static_cast<double>(block) * kFrames / rate;
        const int phase = static_cast<int>(t / switchSeconds);
        if (phase != lastPhase) {
            core->setParameterValue(VRB::prtmain::Size_Std, phase % 2 == 0 ? 100 : 0);
            core->setParameterValue(VRB::prtmain::Style_Std, phase % 2 == 0 ? -50 : 50);
            lastPhase = phase;
        }
        for (PRT::Index i = 0; i < kFrames; ++i) {
            left[i] = t < noiseSeconds ? fullScale(random) : 0.0;
            right[i] = t < noiseSeconds ? fullScale(random) : 0.0;
        }
        core->process(ins, 2, o, 4, kFrames);
        for (const auto& channel : outs)
            for (double v : channel) {
                ASSERT_TRUE(std::isfinite(v)) << rate << " block " << block;
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << rate << " block " << block;
                peak = std::max(peak, std::fabs(v));
            }
    }
    EXPECT_LT(peak, kPeakBound);
    EXPECT_GT(peak, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, TankTopLevelNoise, ::testing::Values(44100.0, 48000.0, 96000.0, 192000.0),
                         [](const auto& testInfo) { return "at" + std::to_string(static_cast<int>(testInfo.param)); });

} // namespace

} // namespace tank_top_level_test
