// "del": the wandering cross-feed delay of the externalisation block.
#include "testsupport/KernelPeers.h"
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace cross_feed_delay_test {

namespace {

using PRT::tagHash;
using testsupport::CrossDelayPeer;
using testsupport::Signals;

constexpr std::uint64_t kTwoTo62 = std::uint64_t{1} << 62;
constexpr std::uint64_t kTwoTo63 = std::uint64_t{1} << 63;

// A "del" set up, reserved and prepared, unmuted.
struct Del : testsupport::Sounding<VRB::PRTSubpatcher_660> {
    using Sounding::Sounding;
    // The target of the last segment queued on line k's ramp.
    double lastTarget(std::size_t k) const
    {
        const PRT::list& s = CrossDelayPeer::ramp(block, k).segments();
        return s[s.size() - 3];
    }
};

Signals impulses(std::size_t n, std::size_t left, std::size_t right)
{
    Signals in(2, std::vector<double>(n, 0.0));
    in[0][left] = 1;
    in[1][right] = 1;
    return in;
}

double lowpassCoefficient(double hz, double rate) { return 1 - std::exp(-6.283185307179586 * hz / rate); }

TEST(CrossFeedDelay, MixZeroPassesEachChannelExactly)
{
    Del d;
    Signals in(2, std::vector<double>(512));
    for (std::size_t i = 0; i < 512; ++i) {
        in[0][i] = std::sin(0.1 * static_cast<double>(i));
        in[1][i] = 0.3 - 0.001 * static_cast<double>(i);
    }
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(d.run(in), in);
}

// Line 2 (right into left) is held at 10 ms through its path monitor; line 1
// stays at the 20 ms the ramps start from.
TEST(CrossFeedDelay, MixOneGivesTheLowPassedDelayedOtherChannel)
{
    Del d;
    d.block.crossMix_set(1);
    d.number("mode", "OUT/EXT/del/number~_obj-29", 1);
    d.number("sig", "OUT/EXT/del/number~_obj-29", 10);
    const double a = lowpassCoefficient(2000, 48000);
    Signals out(2);
    for (int b = 0; b < 4; ++b) {
        const Signals o = d.run(b == 0 ? impulses(512, 0, 3) : Signals(2, std::vector<double>(512, 0.0)));
        for (std::size_t c = 0; c < 2; ++c)
            out[c].insert(out[c].end(), o[c].begin(), o[c].end());
    }
    // out_L: the right impulse at 3, 480 samples later; out_R: the left one 960 later.
    const struct {
        std::size_t channel, first;
    } rows[] = {{0, 3 + 480}, {1, 960}};
    for (const auto& r : rows) {
        EXPECT_EQ(out[r.channel][r.first - 1], 0) << r.channel;
        EXPECT_DOUBLE_EQ(out[r.channel][r.first], a) << r.channel;
        EXPECT_DOUBLE_EQ(out[r.channel][r.first + 1], a * (1 - a)) << r.channel;
        EXPECT_DOUBLE_EQ(out[r.channel][r.first + 2], a * (1 - a) * (1 - a)) << r.channel;
    }
}

// The mix is equal-power: m = 0.36 weighs the own channel by √0.64 = 0.8
// and the delayed, low-passed other channel by √0.36 = 0.6. Line 1 is held
// at 10 ms (480 samples), line 2 stays at 20 ms (960).
TEST(CrossFeedDelay, TheMixWeighsByTheSquareRoots)
{
    Del d;
    d.block.crossMix_set(0.36);
    d.number("mode", "OUT/EXT/del/number~_obj-22", 1);
    d.number("sig", "OUT/EXT/del/number~_obj-22", 10);
    const double a = lowpassCoefficient(2000, 48000);
    Signals out(2);
    for (int b = 0; b < 3; ++b) {
        const Signals o = d.run(b == 0 ? impulses(512, 0, 5) : Signals(2, std::vector<double>(512, 0.0)));
        for (std::size_t c = 0; c < 2; ++c)
            out[c].insert(out[c].end(), o[c].begin(), o[c].end());
    }
    EXPECT_NEAR(out[0][0], 0.8, 1e-15);
    EXPECT_NEAR(out[1][5], 0.8, 1e-15);
    EXPECT_EQ(out[1][479], 0);
    EXPECT_NEAR(out[1][480], 0.6 * a, 1e-15);
    EXPECT_NEAR(out[1][481], 0.6 * a * (1 - a), 1e-15);
    EXPECT_EQ(out[0][5 + 959], 0);
    EXPECT_NEAR(out[0][5 + 960], 0.6 * a, 1e-15);
}

TEST(CrossFeedDelay, AskingForMoreThanFiftyMillisecondsHoldsTheDelayAt2400Samples)
{
    Del d;
    d.block.crossMix_set(1);
    d.number("mode", "OUT/EXT/del/number~_obj-22", 1);
    d.number("sig", "OUT/EXT/del/number~_obj-22", 1.25 * 45);
    EXPECT_EQ(testsupport::DelayLinePeer::maxDelay(CrossDelayPeer::line(d.block, 0)), 2400u);
    std::vector<double> right;
    for (int b = 0; b < 6; ++b) {
        const Signals o = d.run(b == 0 ? impulses(512, 0, 0) : Signals(2, std::vector<double>(512, 0.0)));
        right.insert(right.end(), o[1].begin(), o[1].end());
    }
    EXPECT_EQ(right[2399], 0);
    EXPECT_DOUBLE_EQ(right[2400], lowpassCoefficient(2000, 48000));
}

// Draws: r = |((s0 + s3) >> 11) · 2^-52 − 1|, target (0.75 + 0.5 r) · multiplier.
TEST(CrossFeedDelay, AKnownStateGivesItsTargetAndTheBaseLagsOneDraw)
{
    struct Row {
        std::uint64_t s0, s3;
        double r;
    };
    const Row rows[] = {{0, 0, 1.0}, {kTwoTo62, 0, 0.5}, {kTwoTo63, 0, 0.0}, {kTwoTo62, kTwoTo62, 0.0}};
    for (const Row& row : rows) {
        Del d;
        for (std::size_t k = 0; k < 2; ++k) {
            PRT::RandomState& s = CrossDelayPeer::random(d.block, k);
            s = PRT::RandomState{{row.s0, 0, 0, row.s3}};
        }
        // The first base time draws with the old multiplier 1.
        d.block.setBaseTime(0, 20);
        EXPECT_DOUBLE_EQ(d.lastTarget(0), 0.75 + 0.5 * row.r) << row.r;
        EXPECT_EQ(CrossDelayPeer::multiplier(d.block, 0), 20);
        // The next draw uses the base; its state moved on, so the target is in 15..25.
        d.engine.now = 0;
        d.block.processClockEvent(0, VRB::PRTSubpatcher_660::kLine1TickClock, false, 0);
        EXPECT_GE(d.lastTarget(0), 15) << row.r;
        EXPECT_LE(d.lastTarget(0), 25) << row.r;
    }
    // A state whose next draw is known: all zeros stays at r = 1.
    Del d;
    CrossDelayPeer::random(d.block, 1) = PRT::RandomState{};
    d.block.setBaseTime(1, 45);
    d.block.setBaseTime(1, 45);
    EXPECT_EQ(d.lastTarget(1), 1.25 * 45);
}

TEST(CrossFeedDelay, TheRampStartsAtTwentyMillisecondsAndMovesOverTwoSeconds)
{
    Del d;
    EXPECT_EQ(CrossDelayPeer::ramp(d.block, 0).value(), 20);
    CrossDelayPeer::random(d.block, 0) = PRT::RandomState{};
    d.block.setBaseTime(0, 20); // target 1.25 ms over 2000 ms = 96000 samples
    const PRT::list& s = CrossDelayPeer::ramp(d.block, 0).segments();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], 1.25);
    EXPECT_DOUBLE_EQ(s[1], (1.25 - 20) / 96000);
    EXPECT_EQ(s[2], 96000);
}

TEST(CrossFeedDelay, FormatsClampAndTruncate)
{
    Del d;
    d.number("format", "OUT/EXT/del/number_obj-13", 9);
    EXPECT_EQ(CrossDelayPeer::format(d.block, 0), 6);
    d.number("valin", "OUT/EXT/del/number_obj-13", 20.7);
    EXPECT_EQ(CrossDelayPeer::multiplier(d.block, 0), 20.7);
    d.number("format", "OUT/EXT/del/number_obj-37", 2);
    d.number("valin", "OUT/EXT/del/number_obj-37", 20.7);
    EXPECT_EQ(CrossDelayPeer::timeBoxes(d.block)[1], 20);
    EXPECT_EQ(CrossDelayPeer::multiplier(d.block, 1), 20);
}

TEST(CrossFeedDelay, TheStartUpListTicksLineTwoThenLineOneThenEveryTwoSeconds)
{
    using Clock = testsupport::RecordingEngine::ScheduledClock;
    using Flush = testsupport::RecordingEngine::FlushedClock;
    constexpr PRT::ClockId one = VRB::PRTSubpatcher_660::kLine1TickClock;
    constexpr PRT::ClockId two = VRB::PRTSubpatcher_660::kLine2TickClock;
    Del d;
    d.engine.now = 5;
    d.block.processClockEvent(5, VRB::kStartupClockB, false, 0);
    PRT::EventTarget* self = &d.block;
    EXPECT_EQ(d.engine.flushes, (std::vector<Flush>{{self, two, false}, {self, one, false}}));
    EXPECT_EQ(d.engine.pending, (std::vector<Clock>{{self, two, 5}, {self, one, 5}}));
    d.engine.deliverUntil(5.5);
    EXPECT_EQ(d.engine.pending, (std::vector<Clock>{{self, two, 2005}, {self, one, 2005}}));
    d.engine.deliverUntil(2005.5);
    EXPECT_EQ(d.engine.pending, (std::vector<Clock>{{self, two, 4005}, {self, one, 4005}}));
    // Switching line 1 off drops its pending tick unrun.
    d.engine.flushes.clear();
    d.number("valin", "OUT/EXT/del/toggle_obj-17", 0);
    EXPECT_EQ(d.engine.flushes, (std::vector<Flush>{{self, one, false}}));
    EXPECT_EQ(d.engine.pending, (std::vector<Clock>{{self, two, 4005}}));
    EXPECT_EQ(CrossDelayPeer::metronomeOn(d.block, 0), 0);
}

TEST(CrossFeedDelay, ARateChangeClearsTheBuffersWhileRampsAndDrawsGoOn)
{
    Del d;
    d.block.crossMix_set(0.5);
    d.block.setBaseTime(0, 20);
    Signals noise(2, std::vector<double>(512));
    for (std::size_t i = 0; i < 512; ++i)
        noise[0][i] = noise[1][i] = std::sin(0.37 * static_cast<double>(i));
    d.run(noise);
    const double rampValue = CrossDelayPeer::ramp(d.block, 0).value();
    const PRT::list segments = CrossDelayPeer::ramp(d.block, 0).segments();
    const PRT::RandomState state = CrossDelayPeer::random(d.block, 0);
    d.block.prepareToProcess(96000, 512, false);
    EXPECT_EQ(CrossDelayPeer::ramp(d.block, 0).value(), rampValue);
    EXPECT_EQ(CrossDelayPeer::ramp(d.block, 0).segments(), segments);
    EXPECT_EQ(
        std::vector<std::uint64_t>(state.s, state.s + 4),
        std::vector<std::uint64_t>(CrossDelayPeer::random(d.block, 0).s, CrossDelayPeer::random(d.block, 0).s + 4));
    for (std::size_t k = 0; k < 2; ++k) {
        const VRB::DelayLine& line = CrossDelayPeer::line(d.block, k);
        EXPECT_EQ(testsupport::DelayLinePeer::maxDelay(line), 4800u);
        EXPECT_EQ(testsupport::DelayLinePeer::view(line)->getSize(), 8192u);
        for (std::uint64_t i = 0; i < testsupport::DelayLinePeer::view(line)->getSize(); ++i)
            ASSERT_EQ(testsupport::DelayLinePeer::view(line)->getSamples()[i], 0.0) << i;
        EXPECT_EQ(testsupport::FadingDelayPeer::currentDelay(CrossDelayPeer::tap(d.block, k)), -1);
        EXPECT_EQ(testsupport::FadingDelayPeer::crossfadeLength(CrossDelayPeer::tap(d.block, k)), 4800);
    }
}

// A set-up unsets each tap and sets L for the new rate, but neither the
// previous delay nor the count of a crossfade under way is reset: the
// crossfade goes on from where it was. A new base time makes the ramp move,
// and the first changed delay starts a crossfade of L - 1 = 2399 samples
// at 48 kHz, which a block of 512 leaves running.
TEST(CrossFeedDelay, ACrossfadeUnderWayGoesOnAcrossASetUp)
{
    Del d;
    d.block.crossMix_set(0.5);
    d.block.setBaseTime(0, 20);
    d.block.setBaseTime(1, 30);
    d.run(Signals(2, std::vector<double>(512, 0.25)));
    std::array<double, 2> counters{}, previous{};
    for (std::size_t k = 0; k < 2; ++k) {
        const VRB::FadingDelay& tap = CrossDelayPeer::tap(d.block, k);
        counters[k] = testsupport::FadingDelayPeer::counter(tap);
        previous[k] = testsupport::FadingDelayPeer::previousDelay(tap);
        ASSERT_GT(counters[k], 2399 - 512) << k;
        ASSERT_LT(counters[k], 2399) << k;
        ASSERT_EQ(previous[k], 960) << k; // the start delay of 20 ms
    }
    d.block.prepareToProcess(96000, 512, false);
    for (std::size_t k = 0; k < 2; ++k) {
        const VRB::FadingDelay& tap = CrossDelayPeer::tap(d.block, k);
        EXPECT_EQ(testsupport::FadingDelayPeer::counter(tap), counters[k]) << k;
        EXPECT_EQ(testsupport::FadingDelayPeer::previousDelay(tap), previous[k]) << k;
        EXPECT_EQ(testsupport::FadingDelayPeer::currentDelay(tap), -1) << k;
        EXPECT_EQ(testsupport::FadingDelayPeer::crossfadeLength(tap), 4800) << k;
    }
}

// The tap of one line with the block's 50 ms maximum and fade at 48 kHz:
// L = 2400. Input i at sample i, so a read d back gives i − d.
TEST(FadingDelay, ATapChangeFadesOverLMinusOneSamplesAndIgnoresChangesMeanwhile)
{
    PRT::DataRef ref;
    VRB::DelayLine samples;
    VRB::FadingDelay tap{samples, 50, 50};
    samples.bind(ref);
    tap.requestSize(48000);
    samples.reserve();
    tap.prepare(48000, 512);
    EXPECT_EQ(testsupport::FadingDelayPeer::crossfadeLength(tap), 2400);
    constexpr std::size_t n = 12000, change = 3000, midFade = 4000;
    std::vector<double> in(n), delay(n), out(n);
    for (std::size_t i = 0; i < n; ++i) {
        in[i] = static_cast<double>(i);
        delay[i] = i < change ? 480 : (i < midFade ? 960 : 700);
    }
    tap.process(in.data(), delay.data(), out.data(), n);
    EXPECT_EQ(out[change - 1], static_cast<double>(change - 1) - 480);
    EXPECT_EQ(out[change], static_cast<double>(change) - 480); // still the old tap
    for (std::size_t k = 1; k < 2400; ++k) {
        const double h = static_cast<double>(2400 - k) / 2400;
        const double s = static_cast<double>(change + k);
        ASSERT_NEAR(out[change + k], (1 - h) * (s - 960) + h * (s - 480), 1e-9) << k;
    }
    // The fade ends at change + 2399 with 960; the change to 700 made
    // meanwhile starts the next fade only then.
    EXPECT_EQ(out[change + 2400], static_cast<double>(change + 2400) - 960);
    EXPECT_NEAR(out[change + 2401], static_cast<double>(change + 2401) - (960 - 260.0 / 2400), 1e-9);
}

} // namespace

} // namespace cross_feed_delay_test
