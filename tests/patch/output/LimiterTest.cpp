// "LIM" and "lim": the mode selectors and the look-ahead peak limiter.
#include "testsupport/KernelPeers.h"
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace limiter_test {

namespace {

using testsupport::LimiterCorePeer;
using testsupport::Signals;

const PRT::list kStartupList{0, 0, 5, 0, 5, 1500, 1, 2};

// A limiter set up as the top level does: set-up, reservation, prepare.
template <typename Block>
struct Prepared {
    testsupport::RecordingEngine engine;
    Block block;
    explicit Prepared(double rate, PRT::Index maxBlock = 512)
    {
        testsupport::setUpBlock(block, engine, rate, maxBlock);
    }
    VRB::PRTSubpatcher_644& core()
    {
        if constexpr (std::is_same_v<Block, VRB::PRTSubpatcher_644>)
            return block;
        else
            return block.lim;
    }
};

struct RateCase {
    double rate;
    double lookahead, attack, release;
    std::uint64_t frames;
};

class LimiterRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(LimiterRates, TheStartUpListConvertsAtTheRate)
{
    const RateCase c = GetParam();
    Prepared<VRB::PRTSubpatcher_664> limiter(c.rate);
    limiter.block.set_lim_list(kStartupList);
    const auto& lim = limiter.block.lim;
    EXPECT_DOUBLE_EQ(LimiterCorePeer::lookahead(lim), c.lookahead);
    EXPECT_NEAR(LimiterCorePeer::attack(lim), c.attack, 1e-11);
    EXPECT_NEAR(LimiterCorePeer::release(lim), c.release, 1e-11);
    EXPECT_EQ(LimiterCorePeer::threshold(lim), 1);
    EXPECT_EQ(LimiterCorePeer::link(lim), 1);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(static_cast<std::uint64_t>(testsupport::DelayLinePeer::wrap(LimiterCorePeer::line(lim, ch))) + 1,
                  c.frames);
        EXPECT_EQ(testsupport::DelayLinePeer::maxDelay(LimiterCorePeer::line(lim, ch)),
                  static_cast<std::uint64_t>(c.rate / 10));
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LimiterRates,
                         ::testing::Values(RateCase{48000, 240, 0.971627951577, 1.00009594565, 8192},
                                           RateCase{44100, 220.5, 0.96915793928, 1.00010443108, 8192}),
                         [](const auto& testInfo) { return std::to_string(static_cast<int>(testInfo.param.rate)); });

TEST(PeakLimiter, LookAheadBuffersHoldATenthOfASecond)
{
    const std::pair<double, std::uint64_t> rows[] = {{44100, 8192}, {48000, 8192}, {96000, 16384}, {192000, 32768}};
    for (auto [rate, frames] : rows) {
        Prepared<VRB::PRTSubpatcher_644> lim(rate);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(
                static_cast<std::uint64_t>(testsupport::DelayLinePeer::wrap(LimiterCorePeer::line(lim.block, ch))) + 1,
                frames)
                << rate;
            EXPECT_EQ(testsupport::DelayLinePeer::maxDelay(LimiterCorePeer::line(lim.block, ch)),
                      static_cast<std::uint64_t>(rate / 10))
                << rate;
        }
    }
}

Signals ramps(std::size_t n)
{
    Signals in(2, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        in[0][i] = 0.3 + 0.01 * static_cast<double>(i);
        in[1][i] = -2.5 + 0.1 * static_cast<double>(i);
    }
    return in;
}

TEST(LimiterModeSelector, ModeOnePassesTheInputWithoutRunningTheCore)
{
    Prepared<VRB::PRTSubpatcher_664> limiter(48000);
    limiter.block.set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 1});
    const Signals in = ramps(64);
    EXPECT_EQ(testsupport::runBlock(limiter.block, in), in);
    EXPECT_TRUE(limiter.block.lim.muted());
    EXPECT_EQ(testsupport::DelayLinePeer::writeIndex(LimiterCorePeer::line(limiter.block.lim, 0)), 0);
}

// A NaN mode counts as not equal to the mute reference: "lim" is muted too.
TEST(LimiterModeSelector, OtherModesSilenceBothOutputs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const PRT::list& l : {PRT::list{0, 0, 5, 0, 5, 1500, 1, 0}, PRT::list{0, 0, 5, 0, 5, 1500, 1, 3},
                               PRT::list{0, 0, 5, 0, 5, 1500, 1, nan}, PRT::list{}}) {
        Prepared<VRB::PRTSubpatcher_664> limiter(48000);
        limiter.block.set_lim_list(l);
        EXPECT_TRUE(limiter.block.lim.muted());
        const Signals out = testsupport::runBlock(limiter.block, ramps(64));
        EXPECT_EQ(out, (Signals{testsupport::constant(64, 0), testsupport::constant(64, 0)})) << l.size();
    }
}

TEST(LimiterModeSelector, BeforeAnyListItPassesItsInput)
{
    Prepared<VRB::PRTSubpatcher_664> limiter(48000);
    const Signals in = ramps(16);
    EXPECT_EQ(testsupport::runBlock(limiter.block, in), in);
}

TEST(PeakLimiter, FromSilenceTheGainHoldsLSamplesThenRisesOverTheRelease)
{
    Prepared<VRB::PRTSubpatcher_644> lim(48000);
    lim.block.setMuted(false);
    lim.block.set_settings_list(kStartupList);
    const double r = LimiterCorePeer::release(lim.block);
    std::vector<double> gainSum;
    for (int b = 0; b < 145; ++b) { // 74240 samples
        const Signals out = testsupport::runBlock(lim.block, Signals(2, testsupport::constant(512, 0)));
        gainSum.insert(gainSum.end(), out[2].begin(), out[2].end());
        for (std::size_t c = 0; c < 2; ++c)
            ASSERT_EQ(*std::max_element(out[c].begin(), out[c].end()), 0);
    }
    for (std::size_t i = 0; i <= 240; ++i)
        ASSERT_EQ(gainSum[i], 0) << i;
    for (std::size_t i = 241; i < 72240; i += 997)
        EXPECT_NEAR(gainSum[i], 2 * 0.001 * std::pow(r, static_cast<double>(i - 240)), 1e-12) << i;
    for (std::size_t i = 72240; i < gainSum.size(); ++i)
        ASSERT_NEAR(gainSum[i], 2, 1e-12) << i;
    EXPECT_EQ(gainSum.back(), 2);
}

// The gain state is never reset between set-ups: a new rate clears the
// look-ahead lines (and the DC blockers) and converts the times again, but
// a gain that has risen to 1 stays at 1. At 96 kHz the 5 ms look-ahead is
// 480 samples, so a sample of 0.5 (below the threshold 1) leaves 480
// samples later through the full gain, and the gain signals of both
// channels sum to 2 from the first sample on.
TEST(PeakLimiter, ANewRateClearsTheLookAheadButKeepsTheGain)
{
    Prepared<VRB::PRTSubpatcher_644> lim(48000);
    lim.block.setMuted(false);
    lim.block.set_settings_list(kStartupList);
    // The gain rises to 1 over the release (as above), and the smoothed
    // gains e1 and e2 follow it to 1 over the next second.
    for (int b = 0; b < 240; ++b)
        testsupport::runBlock(lim.block, Signals(2, testsupport::constant(512, 0)));
    ASSERT_EQ(LimiterCorePeer::gain(lim.block, 0), 1);

    lim.block.prepareToProcess(96000, 512, false);
    ASSERT_EQ(LimiterCorePeer::lookahead(lim.block), 480);
    Signals in(2, testsupport::constant(512, 0));
    in[0][0] = in[1][0] = 0.5;
    const Signals out = testsupport::runBlock(lim.block, in);
    for (std::size_t i = 0; i < 480; ++i) {
        ASSERT_EQ(out[0][i], 0) << i;
        ASSERT_EQ(out[2][i], 2) << i;
    }
    EXPECT_NEAR(out[0][480], 0.5, 1e-12);
    EXPECT_NEAR(out[1][480], 0.5, 1e-12);
}

// Runs `lim` one sample at a time on a 1 kHz sine (0.5 on the right, the
// left's amplitude from `leftAmplitude(i)`), recording both gains.
struct SineRun {
    std::vector<double> left, right, peakOut;
};

template <typename Amplitude>
SineRun runSine(VRB::PRTSubpatcher_644& lim, std::size_t from, std::size_t count, Amplitude leftAmplitude)
{
    SineRun run;
    for (std::size_t i = from; i < from + count; ++i) {
        const double s = std::sin(2 * 3.14159265358979323846 * 1000 * static_cast<double>(i) / 48000);
        const Signals out = testsupport::runBlock(lim, Signals{{leftAmplitude(i) * s}, {0.5 * s}});
        run.left.push_back(LimiterCorePeer::gain(lim, 0));
        run.right.push_back(LimiterCorePeer::gain(lim, 1));
        run.peakOut.push_back(std::max(std::abs(out[0][0]), std::abs(out[1][0])));
    }
    return run;
}

class LimiterLink : public ::testing::TestWithParam<double> {};

TEST_P(LimiterLink, APeakLowersTheLinkedGainsAndTheGainRecoversByR)
{
    const double link = GetParam();
    Prepared<VRB::PRTSubpatcher_644> lim(48000, 1);
    lim.block.setMuted(false);
    lim.block.set_settings_list(PRT::list{0, 0, 5, 0, 5, 1500, link, 2});
    const double r = LimiterCorePeer::release(lim.block);
    // Quiet until the gain has risen to 1, then the left steps to 4 for
    // 100 ms, then back to 0.5.
    constexpr std::size_t quiet = 73000, loud = 4800, after = 2000;
    const auto amplitude = [](std::size_t i) { return i >= quiet && i < quiet + loud ? 4.0 : 0.5; };
    const SineRun warm = runSine(lim.block, 0, quiet, amplitude);
    ASSERT_EQ(warm.left.back(), 1);
    const SineRun peak = runSine(lim.block, quiet, loud, amplitude);
    EXPECT_NEAR(peak.left.back(), 0.25, 0.01);
    if (link == 1)
        EXPECT_NEAR(peak.right.back(), peak.left.back(), 1e-9);
    else
        EXPECT_EQ(peak.right.back(), 1);
    const SineRun tail = runSine(lim.block, quiet + loud, after, amplitude);
    for (const SineRun* run : {&warm, &peak, &tail})
        EXPECT_LE(*std::max_element(run->peakOut.begin(), run->peakOut.end()), 1.0);
    // The last overshoot sets the gain to T / peak (a change other than ×r);
    // then the gain holds for L = 240 samples and grows by exactly r.
    std::vector<double> g = peak.left;
    g.insert(g.end(), tail.left.begin(), tail.left.end());
    std::size_t o = g.size() - 1;
    while (o > 0 && (g[o] == g[o - 1] || g[o] == g[o - 1] * r))
        --o;
    ASSERT_GT(o, 0u);
    ASSERT_LT(o + 741, g.size());
    for (std::size_t k = o + 1; k <= o + 240; ++k)
        EXPECT_EQ(g[k], g[o]) << k - o;
    for (std::size_t k = o + 241; k < o + 741; ++k)
        EXPECT_EQ(g[k], g[k - 1] * r) << k - o;
}

INSTANTIATE_TEST_SUITE_P(Links, LimiterLink, ::testing::Values(1.0, 0.0));

TEST(PeakLimiter, ADcInputDecaysAtTheOutput)
{
    Prepared<VRB::PRTSubpatcher_644> lim(48000);
    lim.block.setMuted(false);
    lim.block.set_settings_list(kStartupList);
    double first = 0, last = 0;
    for (int b = 0; b < 250; ++b) {
        const Signals out = testsupport::runBlock(lim.block, Signals(2, testsupport::constant(512, 0.5)));
        if (b == 150)
            first = std::abs(out[0][0]);
        last = std::abs(out[0][511]);
    }
    EXPECT_GT(first, 0);
    EXPECT_LT(last, first * 1e-6);
}

} // namespace

} // namespace limiter_test
