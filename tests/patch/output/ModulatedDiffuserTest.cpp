// "Blur~": the modulated allpass diffuser of the externalisation block.
#include "testsupport/KernelPeers.h"
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace modulated_diffuser_test {

namespace {

using PRT::tagHash;
using testsupport::BlurPeer;
using testsupport::Signals;

using Blur = testsupport::Sounding<VRB::PRTSubpatcher_661>;

TEST(ModulatedDiffuser, SilenceGivesSilence)
{
    Blur b;
    b.block.processClockEvent(0, VRB::kStartupClockA, false, 0); // the metronome runs
    const Signals zeros(2, std::vector<double>(512, 0.0));
    for (int k = 0; k < 200; ++k)
        ASSERT_EQ(b.run(zeros), zeros) << k;
}

TEST(ModulatedDiffuser, AConstantSettlesToOneAndAHalfTimesItselfOnBothOutputs)
{
    Blur b;
    const Signals in(2, std::vector<double>(512, 0.4));
    Signals out;
    for (int k = 0; k < 100; ++k)
        out = b.run(in);
    for (std::size_t c = 0; c < 2; ++c)
        for (double v : out[c])
            ASSERT_NEAR(v, 0.6, 1e-12) << c;
}

// Out_L(0) = 0.390625·a (two allpasses −0.625 each, one damping), out_R(0) =
// 0.10986328125·a² (half of four allpasses and two dampings), a = 1 − e^(−2π·2000/fs).
TEST(ModulatedDiffuser, AnImpulseOnTheLeftGivesTheFirstSamplesOfBothChains)
{
    struct Row {
        double rate, left, right;
    };
    const Row rows[] = {{48000, 0.0899744482448, 0.00582868896261},
                        {44100, 0.390625 * (1 - std::exp(-6.283185307179586 * 2000 / 44100)),
                         0.10986328125 * std::pow(1 - std::exp(-6.283185307179586 * 2000 / 44100), 2)}};
    for (const Row& r : rows) {
        Blur b(r.rate);
        Signals in(2, std::vector<double>(64, 0.0));
        in[0][0] = 1;
        const Signals out = b.run(in);
        EXPECT_NEAR(out[0][0], r.left, 1e-13) << r.rate;
        EXPECT_NEAR(out[1][0], r.right, 1e-14) << r.rate;
    }
}

// Each draw is r = |((s0 + s3) >> 11) · 2^-52 − 1|; the rate is r / 10.
TEST(ModulatedDiffuser, RatesAreOneHertzUntilTheFirstTickThenADrawOverTen)
{
    Blur b;
    EXPECT_EQ(BlurPeer::rates(b.block), (std::array<double, 4>{1, 1, 1, 1}));
    const std::uint64_t s0[] = {0, std::uint64_t{1} << 62, std::uint64_t{1} << 63, std::uint64_t{3} << 61};
    for (std::size_t k = 0; k < 4; ++k)
        BlurPeer::random(b.block, k) = PRT::RandomState{{s0[k], 0, 0, 0}};
    b.block.processClockEvent(0, VRB::PRTSubpatcher_661::kTickClock, false, 0);
    EXPECT_EQ(BlurPeer::rates(b.block), (std::array<double, 4>{0.1, 0.05, 0, 0.025}));
    // Random states draw in 0..0.1 Hz.
    for (int t = 0; t < 50; ++t) {
        b.block.processClockEvent(0, VRB::PRTSubpatcher_661::kTickClock, false, 0);
        for (double rate : BlurPeer::rates(b.block)) {
            ASSERT_GE(rate, 0);
            ASSERT_LE(rate, 0.1);
        }
    }
}

TEST(ModulatedDiffuser, RateBoxesKeepFractionsOnlyInFormatSix)
{
    Blur b;
    b.number("valin", "OUT/EXT/Blur~/number_obj-35", 0.37);
    EXPECT_DOUBLE_EQ(BlurPeer::rates(b.block)[0], 0.037);
    b.number("format", "OUT/EXT/Blur~/number_obj-35", 0);
    b.number("valin", "OUT/EXT/Blur~/number_obj-35", 0.37);
    EXPECT_EQ(BlurPeer::rates(b.block)[0], 0);
    EXPECT_EQ(BlurPeer::rates(b.block)[1], 1);
}

TEST(ModulatedDiffuser, TheToggleBangSwitchesTheMetronomeOnThenOff)
{
    using Clock = testsupport::RecordingEngine::ScheduledClock;
    using Flush = testsupport::RecordingEngine::FlushedClock;
    constexpr PRT::ClockId tick = VRB::PRTSubpatcher_661::kTickClock;
    Blur b;
    PRT::EventTarget* self = &b.block;
    b.block.onBangMessage(tagHash("startupbang"), tagHash("OUT/EXT/Blur~/loadbang_obj-47"), 0);
    EXPECT_EQ(BlurPeer::toggle(b.block), 1);
    EXPECT_EQ(b.engine.pending, (std::vector<Clock>{{self, tick, 0}}));
    b.engine.deliverUntil(1);
    EXPECT_EQ(b.engine.pending, (std::vector<Clock>{{self, tick, 1000}}));
    b.engine.flushes.clear();
    b.block.processClockEvent(10, VRB::kStartupClockA, false, 0);
    EXPECT_EQ(BlurPeer::toggle(b.block), 0);
    EXPECT_EQ(BlurPeer::metronomeOn(b.block), 0);
    EXPECT_EQ(b.engine.flushes, (std::vector<Flush>{{self, tick, false}}));
    EXPECT_TRUE(b.engine.pending.empty());
}

TEST(ModulatedDiffuser, TheLinesHold44100SamplesAtEveryRate)
{
    for (double rate : {44100.0, 96000.0}) {
        Blur b(rate);
        for (PRT::Index index = 2; index <= 17; ++index) {
            const VRB::DelayLine& line = BlurPeer::line(b.block, index);
            EXPECT_EQ(testsupport::DelayLinePeer::maxDelay(line), 44100u) << rate << " " << index;
            EXPECT_EQ(testsupport::DelayLinePeer::view(line)->getSize(), 65536u) << rate << " " << index;
            EXPECT_EQ(testsupport::DelayLinePeer::view(line)->getRef().getIndex(), index);
        }
    }
    Blur b;
    EXPECT_STREQ(b.block.dataRefAt(2)->getName(), "allpass_tilde_11_feedForward_bufferobj");
    EXPECT_STREQ(b.block.dataRefAt(5)->getName(), "allpass_tilde_12_feedBack_bufferobj");
    EXPECT_STREQ(b.block.dataRefAt(17)->getName(), "allpass_tilde_18_feedBack_bufferobj");
    EXPECT_EQ(b.block.dataRefAt(18), nullptr);
}

// ---- the plain reference ------------------------------------------------

// One oscillator: cos(6.28·φ), φ wrapped into 0..1 before the value and
// advanced by rate·(1/fs) after it.
struct PlainOscillator {
    double phase = 0, rate = 0;
    double next(double fs)
    {
        if (phase < 0)
            phase += 1;
        if (phase > 1)
            phase -= 1;
        const double value = std::cos(6.28 * phase);
        phase += rate * (1 / fs);
        return value;
    }
};

// "Blur~" written from its equations, one sample at a time: eight allpasses
// on 65536-sample rings read at D·fs·0.001 samples (held to 0..44100, then
// to at least one sample once written), four oscillators cos(6.28·φ) taken
// before φ advances by rate/fs, four one-pole dampings.
class ReferenceBlur {
public:
    ReferenceBlur(double fs, std::array<double, 4> rates, std::array<double, 4> cutoffs) : fs_(fs)
    {
        for (std::size_t k = 0; k < 4; ++k) {
            oscillators_[k].rate = rates[k];
            const double a = 1 - std::exp(-6.283185307179586 * cutoffs[k] / fs);
            dampings_[k].a = std::clamp(a, 0.00001, 0.99999);
        }
    }

    // One stereo sample: {left, right}.
    std::array<double, 2> step(double inL, double inR)
    {
        const double c1 = oscillators_[0].next(fs_);
        const double l1 = allpass_[kL1].tick(inL, 4.5 + c1, 0.625, fs_);
        const double c2 = oscillators_[1].next(fs_);
        const double r1 = allpass_[kR1].tick(inR, 4.5 + c2, 0.625, fs_);
        const double r2 = allpass_[kR2].tick(r1, 5.5 - c1, 0.625, fs_);
        const double rA = dampings_[2].next(r2);
        const double l2 = allpass_[kL2].tick(l1, 5.5 - c2, 0.625, fs_);
        const double lA = dampings_[0].next(l2);
        const double c3 = oscillators_[2].next(fs_);
        const double l3 = allpass_[kL3].tick(lA, 3.76 + c3, 0.75, fs_);
        const double l4 = allpass_[kL4].tick(l3, 4.58, 0.75, fs_);
        const double lB = dampings_[1].next(l4);
        const double outR = rA + 0.5 * lB;
        const double c4 = oscillators_[3].next(fs_);
        const double r3 = allpass_[kR3].tick(rA, 3.76 + c4, 0.75, fs_);
        const double r4 = allpass_[kR4].tick(r3, 3.58, 0.75, fs_);
        const double rB = dampings_[3].next(r4);
        return {lA + 0.5 * rB, outR};
    }

private:
    static constexpr std::size_t kL1 = 0, kL2 = 1, kL3 = 2, kL4 = 3, kR1 = 4, kR2 = 5, kR3 = 6, kR4 = 7;
    static constexpr std::int64_t kSize = 65536;

    struct Ring {
        std::vector<double> samples = std::vector<double>(kSize, 0.0);
        std::int64_t write = 0, read = 0;
        double at(double t) const
        {
            t = std::max(t, read != write ? 1.0 : 0.0);
            t = std::min(t, 44100.0);
            const double pos = static_cast<double>(kSize + write) - t;
            const double i = std::floor(pos);
            const double a = samples[static_cast<std::size_t>(static_cast<std::int64_t>(i) & (kSize - 1))];
            const double b = samples[static_cast<std::size_t>((static_cast<std::int64_t>(i) + 1) & (kSize - 1))];
            return a + (pos - i) * (b - a);
        }
        void put(double x)
        {
            read = write;
            samples[static_cast<std::size_t>(write)] = x;
            write = (write + 1) % kSize;
        }
    };
    struct Allpass {
        Ring feedForward, feedBack;
        double tick(double x, double ms, double g, double fs)
        {
            const double t = std::clamp(ms * fs * 0.001, 0.0, 44100.0);
            const double y = feedForward.at(t) - g * (x - feedBack.at(t));
            feedForward.put(x);
            feedBack.put(y);
            return y;
        }
    };
    struct Damping {
        double a = 0, y = 0;
        double next(double x) { return y = a * x + (1 - a) * y; }
    };

    double fs_;
    std::array<Allpass, 8> allpass_;
    std::array<PlainOscillator, 4> oscillators_;
    std::array<Damping, 4> dampings_;
};

Signals noise(std::size_t n, std::uint32_t seed)
{
    Signals in(2, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            in[c][i] = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        }
    return in;
}

// How far the block may drift from the plain reference. The block's
// oscillators come from a rotation (see OscillatorsFollowTheirCosine...):
// within a run of n samples each value is within e = (12 n + 20) 2^-53 of
// the cosine, so each swept delay is off by at most dt = e fs / 1000
// samples. Walking the chain with sup norms, for an input of peak 0.5:
// - a linear-interpolated read at a delay off by dt is off by at most dt
//   times the largest step between neighbouring samples of its line (at
//   most twice the line's peak); the clamps and the one-sample hold do not
//   widen a difference;
// - an allpass y = ff - g (x - fb) with its input off by Ex is off by
//   Ey <= (Ex (1 + g) + dt (Dx + g Dy)) / (1 - g), and its output's peak
//   is at most (1 + g) / (1 - g) times its input's (D: twice the peak);
// - a one-pole damping widens neither;
// - each output is its channel's A plus half of the other's B.
// Beyond that the block and the reference round their sums alike to 1e-12.
double sweptReferenceTolerance(double fs, std::size_t n)
{
    const double sweep = (12.0 * static_cast<double>(n) + 20.0) * std::ldexp(1.0, -53);
    const double dt = sweep * fs / 1000.0;
    struct Signal {
        double peak, error;
    };
    const auto allpass = [](Signal x, double g, double dtHere) {
        const double peak = (1 + g) / (1 - g) * x.peak;
        return Signal{peak, (x.error * (1 + g) + dtHere * (2 * x.peak + g * 2 * peak)) / (1 - g)};
    };
    const Signal in{0.5, 0.0};
    const Signal a = allpass(allpass(in, 0.625, dt), 0.625, dt); // L1, L2 (or R1, R2), then damping
    const Signal b = allpass(allpass(a, 0.75, dt), 0.75, 0.0);   // L3, fixed L4, then damping
    return 1e-12 + a.error + 0.5 * b.error;
}

// Fast oscillators (rates set through their boxes, value / 10) sweep the
// delays through several periods within the run, and each damping has its
// own cutoff, so every constant of the table shows in the output.
TEST(ModulatedDiffuser, MatchesThePlainReferenceWithinTheSweepsRounding)
{
    for (const double rate : {48000.0, 44100.0}) {
        Blur b(rate);
        const std::array<double, 4> rates{37, 53, 71, 97};
        const std::array<double, 4> cutoffs{3000, 5000, 7000, 9000};
        const char* boxes[] = {"OUT/EXT/Blur~/number_obj-35", "OUT/EXT/Blur~/number_obj-57",
                               "OUT/EXT/Blur~/number_obj-67", "OUT/EXT/Blur~/number_obj-75"};
        for (std::size_t k = 0; k < 4; ++k) {
            b.number("valin", boxes[k], rates[k] * 10);
            b.block.setDampingCutoff(k, cutoffs[k]);
        }
        ReferenceBlur reference(rate, rates, cutoffs);
        const double tolerance = sweptReferenceTolerance(rate, 480);
        for (std::uint32_t block = 0; block < 8; ++block) {
            const Signals in = noise(480, 17 + block);
            const Signals out = b.run(in);
            for (std::size_t i = 0; i < 480; ++i) {
                const auto e = reference.step(in[0][i], in[1][i]);
                ASSERT_NEAR(out[0][i], e[0], tolerance) << rate << " left, block " << block << " sample " << i;
                ASSERT_NEAR(out[1][i], e[1], tolerance) << rate << " right, block " << block << " sample " << i;
            }
        }
    }
}

// An oscillator's values against cos(6.28·φ), φ run as the plain form runs
// it (wrapped into 0..1 before the value, advanced by rate·(1/fs) after),
// over ten minutes at 48 kHz in blocks of 512: slow rates drawn anew every
// second as the metronome draws them, and fast ones that wrap the phase
// within blocks. The block's values come from rotations anchored at each
// block's start and after each wrap; i samples after the anchor a value has
// gone through at most i rotations and is within (12 i + 20) u of the
// cosine, u = 2^-53:
// - each rotation rounds the product in double by at most sqrt(5) u
//   relative (componentwise complex product), the turn (cos δ, sin δ) is
//   within 2u (cos and sin within one ulp), δ = 6.28·step within u δ;
// - the plain form's phase: each addition of the step rounds by at most
//   (1 + step) u, so its angle drifts from 6.28 (φ0 + i step) by
//   6.28 (1 + step) u a sample, and the angle and the cosine round once
//   more (6.28 (1 + step) u and 2u);
// - the anchor: cos and sin of the same rounded angle, within 2u each;
// per sample sqrt 5 + 2 + δ + 6.28 (1 + step) < 12 for steps below 0.05.
TEST(ModulatedDiffuser, OscillatorsFollowTheirCosineWithinTheRotationsRoundingOverTenMinutes)
{
    constexpr double fs = 48000;
    constexpr PRT::Index n = 512;
    constexpr std::size_t blocks = 600 * 48000 / 512;
    constexpr std::size_t blocksPerSecond = 94;
    const double u = std::ldexp(1.0, -53);
    struct Case {
        std::size_t oscillator;
        const char* box;
        double lowest, highest; // Hz
    };
    for (const Case& c :
         {Case{0, "OUT/EXT/Blur~/number_obj-35", 0.0, 0.1}, Case{3, "OUT/EXT/Blur~/number_obj-75", 20.0, 100.0}}) {
        SCOPED_TRACE(c.box);
        Blur b(fs, n);
        std::uint32_t seed = 77;
        PlainOscillator plain{0.0, 1.0};
        std::vector<PRT::SampleValue> values(n);
        for (std::size_t block = 0; block < blocks; ++block) {
            if (block % blocksPerSecond == 0) {
                seed = seed * 1664525u + 1013904223u;
                const double rate = c.lowest + (c.highest - c.lowest) * static_cast<double>(seed >> 8) / 16777216.0;
                b.number("valin", c.box, rate * 10);
                plain.rate = BlurPeer::rates(b.block)[c.oscillator]; // the box's value / 10
            }
            BlurPeer::runOscillator(b.block, c.oscillator, values.data(), n);
            for (PRT::Index i = 0; i < n; ++i)
                ASSERT_LE(std::fabs(values[static_cast<std::size_t>(i)] - plain.next(fs)),
                          (12.0 * static_cast<double>(i) + 20.0) * u)
                    << "block " << block << " sample " << i << " rate " << plain.rate;
        }
    }
}

// Set-up seeds the four generators in the order of oscillators 1 to 4, each
// from the seeding clock plus 10000 draws of the shared generator.
TEST(ModulatedDiffuser, SetUpSeedsTheOscillatorsFirstToLast)
{
    constexpr std::uint32_t clock = 5151;
    PRT::setSeedingClockOverride(clock);
    PRT::reseedSharedRandomState();
    PRT::RandomState shared = PRT::sharedRandomState();
    std::array<PRT::RandomState, 4> expected;
    for (PRT::RandomState& state : expected)
        PRT::seedRandomState(static_cast<double>(clock) + 10000.0 * PRT::nextRandom(shared), state);
    Blur b;
    PRT::setSeedingClockOverride(std::nullopt);
    for (std::size_t k = 0; k < 4; ++k) {
        const PRT::RandomState& state = BlurPeer::random(b.block, k);
        EXPECT_EQ(std::vector<std::uint64_t>(state.s, state.s + 4),
                  std::vector<std::uint64_t>(expected[k].s, expected[k].s + 4))
            << "oscillator " << k + 1;
    }
}

} // namespace

} // namespace modulated_diffuser_test
