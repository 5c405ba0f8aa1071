// The crosstalk blocks "p_obj-73", "p_obj-65", "p_obj-47" and their kernel~ child.
#include "patch/reverb/Crosstalk.h"

#include "BlockRunner.h"
#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using testsupport::CrosstalkKernelPeer;
using testsupport::impulse;
using testsupport::Signals;

constexpr double kPole1000At48k = 0.8773057690983457; // exp(-2 pi 1000 / 48000)
constexpr double kOpenCutoff = 1e9;                   // a pole of 0: the low-pass passes everything

struct Crosstalk {
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_707 block;
    explicit Crosstalk(double rate, PRT::Index maxBlock = 256)
    {
        testsupport::setUpBlock(block, engine, rate, maxBlock);
    }
    Signals run(const Signals& in) { return testsupport::runBlock(block, in, 2, 256); }
    // The wet part of each output.
    Signals wet(const Signals& in)
    {
        Signals out = run(in);
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < out[ch].size(); ++i)
                out[ch][i] -= in[ch][i];
        return out;
    }
};

Signals leftImpulse(std::size_t length) { return {impulse(length), std::vector<double>(length, 0.0)}; }

TEST(CrosstalkBlock, AnImpulseBouncesBetweenTheSidesWithAlternatingSign)
{
    Crosstalk x(48000);
    x.block.set_in1_list(PRT::list{0, kOpenCutoff, 1, 0.75}); // 0.75 ms acts as 1 ms
    const auto w = x.wet(leftImpulse(300));
    for (std::size_t i = 0; i < 300; ++i) {
        EXPECT_EQ(w[1][i], i == 48 ? -0.5 : (i == 240 ? -0.125 : 0.0)) << "right " << i;
        EXPECT_EQ(w[0][i], i == 144 ? 0.25 : 0.0) << "left " << i;
    }
}

TEST(CrosstalkBlock, TheCrossedSignalPassesTheLowPassAndTheGain)
{
    Crosstalk x(48000);
    x.block.set_in1_list(PRT::list{0, 1000, 0.5, 0.75});
    const auto w = x.wet(leftImpulse(100));
    EXPECT_NEAR(w[1][48], -0.5 * (1 - kPole1000At48k) * 0.5, 1e-15);
    EXPECT_NEAR(w[1][49], -0.5 * (1 - kPole1000At48k) * kPole1000At48k * 0.5, 1e-15);
}

TEST(CrosstalkBlock, AConstantOnTheLeftSettles)
{
    const double g = 0.354813;
    Crosstalk x(48000);
    x.block.set_in1_list(PRT::list{0, 1000, g, 0.75});
    const auto out = x.run({std::vector<double>(9600, 1.0), std::vector<double>(9600, 0.0)});
    EXPECT_NEAR(out[0].back(), 1 + g / 3, 1e-12);
    EXPECT_NEAR(out[1].back(), -2 * g / 3, 1e-12);
}

TEST(CrosstalkBlock, MutedTheOutputIsTheInputAndTheSettingsAreKept)
{
    Signals in(2, std::vector<double>(600));
    for (std::size_t i = 0; i < 600; ++i) {
        in[0][i] = std::sin(0.1 * static_cast<double>(i)) * 1e-3 + 0.3;
        in[1][i] = std::cos(0.37 * static_cast<double>(i)) / 7;
    }
    Crosstalk x(48000);
    EXPECT_EQ(x.run(in), in) << "muted after initialize";
    x.block.set_in1_list(PRT::list{1, 3000, 0.5, 2});
    EXPECT_EQ(x.run(in), in) << "muted by the list";
    EXPECT_EQ(CrosstalkKernelPeer::cutoff(x.block.kernel), 3000);
    EXPECT_EQ(CrosstalkKernelPeer::gain(x.block.kernel), 0.5);
    EXPECT_EQ(CrosstalkKernelPeer::delayMs(x.block.kernel), 2);

    x.block.set_in1_list(PRT::list{0});
    const auto w = x.wet(leftImpulse(200));
    const double pole = std::exp(-2 * 3.141592653589793 * 3000 / 48000);
    for (std::size_t i = 0; i < 96; ++i)
        ASSERT_EQ(w[1][i], 0.0) << i;
    EXPECT_NEAR(w[1][96], -0.5 * (1 - pole) * 0.5, 1e-15);
}

TEST(CrosstalkBlock, SettingsListHeadSetsTheMuteFlag)
{
    const struct {
        PRT::list values;
        bool muted;
    } cases[] = {{PRT::list{}, false},       {PRT::list{0}, false},
                 {PRT::list{2}, true},       {PRT::list{std::nan("")}, true},
                 {PRT::list{0, 500}, false}, {PRT::list{-1, 500, 0.1, 3, 99}, true}};
    for (const auto& c : cases) {
        VRB::PRTSubpatcher_701 block;
        block.initialize();
        block.set_bypass_number(c.muted ? 0 : 1); // the list's flag wins over the bypass number
        block.set_in1_list(c.values);
        EXPECT_EQ(block.kernel.muted(), c.muted) << c.values.size();
    }
    VRB::PRTSubpatcher_701 block;
    block.initialize();
    block.set_in1_list(PRT::list{0, 500});
    EXPECT_EQ(CrosstalkKernelPeer::cutoff(block.kernel), 500);
    EXPECT_EQ(CrosstalkKernelPeer::gain(block.kernel), 0);
    block.set_in1_list(PRT::list{0, 700, 0.2, 4, 99});
    EXPECT_EQ(CrosstalkKernelPeer::cutoff(block.kernel), 700);
    EXPECT_EQ(CrosstalkKernelPeer::gain(block.kernel), 0.2);
    EXPECT_EQ(CrosstalkKernelPeer::delayMs(block.kernel), 4);
}

TEST(CrosstalkBlock, ANegativeCutoffActsAsItsMagnitude)
{
    Crosstalk negative(48000), positive(48000);
    negative.block.set_in1_list(PRT::list{0, -1000, 0.5, 0.75});
    positive.block.set_in1_list(PRT::list{0, 1000, 0.5, 0.75});
    const auto w = negative.wet(leftImpulse(200));
    EXPECT_NEAR(w[1][48], -0.5 * (1 - kPole1000At48k) * 0.5, 1e-15);
    EXPECT_NEAR(w[1][49], -0.5 * (1 - kPole1000At48k) * kPole1000At48k * 0.5, 1e-15);
    EXPECT_EQ(w, positive.wet(leftImpulse(200)));
}

TEST(CrosstalkBlock, TheCrossDelayIsHeldToOneToTenMilliseconds)
{
    // At 48 kHz: the right wet output takes -0.5 x the left impulse after D,
    // the left wet output +0.25 after 2 D plus the 1 ms (48 samples) feedback.
    const struct {
        double delayMs;
        std::size_t d; // samples
    } cases[] = {{-3, 48}, {0, 48}, {0.5, 48}, {1, 48}, {2.5, 120}, {10, 480}, {10.5, 480}, {40, 480}};
    for (const auto& c : cases) {
        Crosstalk x(48000);
        x.block.set_in1_list(PRT::list{0, kOpenCutoff, 1, c.delayMs});
        const std::size_t length = 2 * c.d + 48 + 10;
        const auto w = x.wet(leftImpulse(length));
        for (std::size_t i = 0; i < length; ++i) {
            ASSERT_EQ(w[1][i], i == c.d ? -0.5 : 0.0) << c.delayMs << " right " << i;
            ASSERT_EQ(w[0][i], i == 2 * c.d + 48 ? 0.25 : 0.0) << c.delayMs << " left " << i;
        }
    }
}

TEST(CrosstalkBlock, HighRatesReadTheLinesAtTheirMaxima)
{
    const struct {
        double rate;
        std::size_t firstRight; // D
        std::size_t firstLeft;  // 2 D + the feedback delay
    } cases[] = {{192000, 1920, 1920 * 2 + 192}, {384000, 1920, 1920 * 2 + 192}};
    for (const auto& c : cases) {
        Crosstalk x(c.rate);
        x.block.set_in1_list(PRT::list{0, kOpenCutoff, 1, 20});
        const auto w = x.wet(leftImpulse(c.firstLeft + 10));
        for (std::size_t i = 0; i < c.firstLeft + 10; ++i) {
            EXPECT_EQ(w[1][i], i == c.firstRight ? -0.5 : 0.0) << c.rate << " right " << i;
            EXPECT_EQ(w[0][i], i == c.firstLeft ? 0.25 : 0.0) << c.rate << " left " << i;
        }
    }
}

TEST(CrosstalkBlock, FortyFourPointOneKilohertzReadsBetweenSamples)
{
    Crosstalk x(44100);
    x.block.set_in1_list(PRT::list{0, kOpenCutoff, 1, 1});
    const auto w = x.wet(leftImpulse(100));
    // 44.1 samples back: 0.9 of the impulse at 44 and 0.1 at 45.
    EXPECT_NEAR(w[1][44], -0.5 * 0.9, 1e-12);
    EXPECT_NEAR(w[1][45], -0.5 * 0.1, 1e-12);
}

} // namespace
