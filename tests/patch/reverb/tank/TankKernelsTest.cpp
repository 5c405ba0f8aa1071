// The tank's kernel~ blocks: the large loops gen_01/gen_02, the small rooms
// gen_03/gen_04 and their noise generators, run directly with their inputs.
#include "testsupport/KernelPeers.h"
#include "patch/delay/DelayOwner.h"
#include "patch/reverb/tank/TankKernels.h"

#include "TankReference.h"
#include "testsupport/RecordingEngine.h"
#include "testsupport/TankPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tank_kernels_test {

namespace {

constexpr double kPi = std::numbers::pi;
// The seeding clock of every kernel host below.
constexpr std::uint32_t kClock = 1234;

// Owns the lines of one kernel the way the tank does and runs the kernel
// with constant or per-sample control signals.
template <typename Kernel, std::size_t N>
struct KernelHost : VRB::DelayOwner<N> {
    static constexpr PRT::SubpatcherShape kShape{};
    static constexpr std::array<const char*, 6> kNames{"k_1", "k_2", "k_3", "k_4", "k_6", "k_9"};
    static const std::array<const char*, N>& names()
    {
        static const auto table = [] {
            std::array<const char*, N> t{};
            std::copy_n(kNames.begin(), N, t.begin());
            return t;
        }();
        return table;
    }

    testsupport::RecordingEngine engine;
    Kernel kernel;
    double rate;

    template <typename Times>
    KernelHost(const Times& times, double sampleRate)
        : VRB::DelayOwner<N>(kShape, names()), kernel(std::span<VRB::DelayLine, N>(&this->line(0), N), times),
          rate(sampleRate)
    {
        PRT::setSeedingClockOverride(kClock);
        PRT::reseedSharedRandomState();
        this->bindTo(&engine, nullptr);
        this->initialize();
        kernel.requestSize();
        kernel.reset();
        kernel.seed(0);
        this->reserveDataRefs();
        kernel.prepare(sampleRate, 2048);
    }
    ~KernelHost() override { PRT::setSeedingClockOverride(std::nullopt); }
};

using LoopHost = KernelHost<VRB::LargeLoop, 6>;
using RoomHost = KernelHost<VRB::SmallRoom, 5>;

struct Taps {
    std::vector<double> o0, o1, o2, o3;
    explicit Taps(std::size_t n) : o0(n), o1(n), o2(n), o3(n) {}
    VRB::KernelOutputs outputs() { return {o0.data(), o1.data(), o2.data(), o3.data()}; }
};

struct LoopControls {
    double size = 1, decay = 0.5, cutoff = 1000, depth = 0, side = 0;
};

Taps runLoop(LoopHost& host, const std::vector<double>& main, const LoopControls& c)
{
    const std::size_t n = main.size();
    const std::vector<double> side(n, c.side), size(n, c.size), decay(n, c.decay), cutoff(n, c.cutoff),
        depth(n, c.depth);
    Taps taps(n);
    host.kernel.process({main.data(), side.data(), size.data(), decay.data(), cutoff.data(), depth.data()},
                        taps.outputs(), n, host.rate);
    return taps;
}

struct RoomControls {
    double size = 0.5, cutoff = 1000, depth = 0, gain = 1;
};

Taps runRoom(RoomHost& host, const std::vector<double>& x, const RoomControls& c)
{
    const std::size_t n = x.size();
    const std::vector<double> size(n, c.size), cutoff(n, c.cutoff), depth(n, c.depth), gain(n, c.gain);
    Taps taps(n);
    host.kernel.process({x.data(), size.data(), cutoff.data(), depth.data(), gain.data()}, taps.outputs(), n,
                        host.rate);
    return taps;
}

std::vector<double> impulse(std::size_t n)
{
    std::vector<double> x(n, 0.0);
    x[0] = 1;
    return x;
}

std::vector<double> noise(std::size_t n, double amplitude)
{
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(0.37 * static_cast<double>(i)) * std::cos(0.011 * static_cast<double>(i * i % 977));
    return x;
}

bool allFinite(const Taps& t)
{
    for (const auto* v : {&t.o0, &t.o1, &t.o2, &t.o3})
        for (double x : *v)
            if (!std::isfinite(x))
                return false;
    return true;
}

// ---- large loops ----

TEST(LargeLoop, ImpulseAtFortyEightKilohertzWithoutModulation)
{
    LoopHost host(VRB::kGen01Times, 48000);
    const Taps t = runLoop(host, impulse(6001), {});
    const double p = std::exp(-2 * kPi / 48);
    EXPECT_DOUBLE_EQ(t.o0[0], -0.7);
    EXPECT_DOUBLE_EQ(t.o1[0], -0.07);
    EXPECT_NEAR(t.o2[0], 0.0175 * (1 - p), 1e-17);
    EXPECT_EQ(t.o3[0], 0.0);
    // The output delay is 125 ms, 6000 samples.
    EXPECT_EQ(t.o3[5999], 0.0);
    EXPECT_EQ(t.o3[6000], t.o2[0]);
}

TEST(LargeLoop, SecondHalfUsesItsOwnTimes)
{
    LoopHost host(VRB::kGen02Times, 48000);
    // 106.28 ms at 48 kHz: 5101.44 samples, read by linear interpolation.
    const Taps t = runLoop(host, impulse(5103), {});
    EXPECT_EQ(t.o3[5100], 0.0);
    EXPECT_NEAR(t.o3[5101], 0.56 * t.o2[0], 1e-12);
    EXPECT_NEAR(t.o3[5102], 0.44 * t.o2[0] + 0.56 * t.o2[1], 1e-12);
}

TEST(LargeLoop, FeedbackLineHoldsNoMoreThanOneAndOutputsStayFinite)
{
    LoopHost host(VRB::kGen01Times, 44100);
    LoopControls c;
    c.decay = 5;
    c.depth = 2;
    for (int block = 0; block < 40; ++block) {
        const Taps t = runLoop(host, noise(2048, 10), c);
        ASSERT_TRUE(allFinite(t)) << block;
        const VRB::DelayLine& feedback = testsupport::LargeLoopPeer::lines(host.kernel)[0];
        const double* data = testsupport::DelayLinePeer::view(feedback)->getSamples();
        for (std::uint64_t k = 0; k < testsupport::DelayLinePeer::view(feedback)->getSize(); ++k)
            ASSERT_LE(std::fabs(data[k]), 1.0) << block;
    }
}

TEST(LargeLoop, ZeroCutoffFreezesTheDampingState)
{
    LoopHost host(VRB::kGen01Times, 48000);
    runLoop(host, noise(256, 1), {});
    const double before = testsupport::LargeLoopPeer::damping(host.kernel);
    ASSERT_NE(before, 0.0);
    LoopControls c;
    c.cutoff = 0;
    runLoop(host, noise(512, 1), c);
    EXPECT_EQ(testsupport::LargeLoopPeer::damping(host.kernel), before);
    c.cutoff = -1000; // a negative cutoff acts as its magnitude
    LoopHost other(VRB::kGen01Times, 48000);
    const Taps negative = runLoop(other, noise(512, 1), c);
    LoopHost positive(VRB::kGen01Times, 48000);
    EXPECT_EQ(runLoop(positive, noise(512, 1), {}).o2, negative.o2);
}

TEST(LargeLoop, ZeroSizePutsEverySizedDelayAtOneSample)
{
    LoopHost host(VRB::kGen01Times, 48000);
    LoopControls c;
    c.size = 0;
    const Taps t = runLoop(host, noise(400, 1), c);
    for (std::size_t i = 1; i < 400; ++i) {
        EXPECT_EQ(t.o3[i], t.o2[i - 1]) << i;
        // comb: c[n] = x[n-1] + 0.1 x[n] + 0.1 c[n-1] with x = o0
        EXPECT_EQ(t.o1[i], t.o0[i - 1] + 0.1 * t.o0[i] + 0.1 * t.o1[i - 1]) << i;
    }
}

TEST(LargeLoop, FeedbackLineStaysNinetySixSamplesAboveOneNinetyTwoKilohertz)
{
    // With size 0 and no modulation only the 0.5 ms feedback time depends on
    // the rate; above 192 kHz it is held at the line's 96 samples, so 384 kHz
    // (cutoff doubled for the same damping) runs exactly as 192 kHz.
    LoopControls c;
    c.size = 0;
    c.decay = 0.8;
    LoopHost at192(VRB::kGen01Times, 192000);
    LoopHost at384(VRB::kGen01Times, 384000);
    LoopHost at96(VRB::kGen01Times, 96000);
    const Taps a = runLoop(at192, noise(1000, 1), c);
    c.cutoff = 2000;
    const Taps b = runLoop(at384, noise(1000, 1), c);
    c.cutoff = 500;
    const Taps d = runLoop(at96, noise(1000, 1), c);
    EXPECT_EQ(a.o0, b.o0);
    EXPECT_EQ(a.o3, b.o3);
    EXPECT_NE(a.o0, d.o0);
    EXPECT_EQ(testsupport::DelayLinePeer::view(testsupport::LargeLoopPeer::lines(at384.kernel)[0])->getSize(), 128u);
}

TEST(LargeLoop, LinesHaveTheirMaximaAndBufferLengths)
{
    LoopHost host(VRB::kGen02Times, 44100);
    const std::uint64_t maxima[] = {96, 38400, 76800, 76800, 38400, 76800};
    const std::uint64_t frames[] = {128, 65536, 131072, 131072, 65536, 131072};
    const auto lines = testsupport::LargeLoopPeer::lines(host.kernel);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(testsupport::DelayLinePeer::maxDelay(lines[k]), maxima[k]) << k;
        EXPECT_EQ(testsupport::DelayLinePeer::view(lines[k])->getSize(), frames[k]) << k;
    }
}

TEST(LargeLoop, FedBackSignalReturnsHalfAMillisecondAfterTheOutputDelay)
{
    // Size 1 at 48 kHz, no modulation: the output delay is 6000 samples and
    // the feedback line 24, so o3[6000] = o2[0] re-enters q1 at sample 6024
    // and leaves the first allpass as -0.7 x that. The allpass's own echoes
    // (every 1083.84 samples) leave samples 5500 to 6024 alone.
    LoopHost host(VRB::kGen01Times, 48000);
    const Taps t = runLoop(host, impulse(6100), {});
    const double p = std::exp(-2 * kPi / 48);
    const double o2AtZero = 0.0175 * (1 - p); // -0.5 x 0.5 x (1 - p) x 0.1 x -0.7
    EXPECT_NEAR(t.o2[0], o2AtZero, 1e-17);
    EXPECT_EQ(t.o3[6000], t.o2[0]);
    for (std::size_t i = 5500; i < 6024; ++i)
        ASSERT_EQ(t.o0[i], 0.0) << i;
    EXPECT_EQ(t.o0[6024], -0.7 * t.o2[0]);
    EXPECT_NEAR(t.o0[6024], -0.7 * o2AtZero, 1e-17);
}

TEST(LargeLoop, SideInputEntersAtTheDampingLowPass)
{
    // A side impulse skips the first allpass and the comb: o0 and o1 stay 0,
    // the low-pass gives (1 - p) p^n, the decay gain 0.5 and the second
    // allpass -0.5 follow, until the allpass's first echo at 2903.04 samples.
    LoopHost host(VRB::kGen01Times, 48000);
    const std::size_t n = 2903;
    const std::vector<double> silence(n, 0.0), side = impulse(n);
    const std::vector<double> size(n, 1.0), decay(n, 0.5), cutoff(n, 1000.0), depth(n, 0.0);
    Taps t(n);
    host.kernel.process({silence.data(), side.data(), size.data(), decay.data(), cutoff.data(), depth.data()},
                        t.outputs(), n, 48000);
    const double p = std::exp(-2 * kPi / 48);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(t.o0[i], 0.0) << i;
        ASSERT_EQ(t.o1[i], 0.0) << i;
        ASSERT_NEAR(t.o2[i], -0.25 * (1 - p) * std::pow(p, static_cast<double>(i)), 1e-15) << i;
    }
    EXPECT_NE(t.o2[n - 1], 0.0);
}

// Every tap of both large loops against the plain per-sample model, bit for
// bit, over many passes through short loops: main and side inputs, moving
// modulation on the comb and on the output delay, damping and decay.
TEST(LargeLoop, BothLoopsMatchThePlainModel)
{
    struct Case {
        const VRB::LargeLoopTimes* times;
        const tankref::LoopTimes* model;
        double rate, size, decay, cutoff, depth;
    };
    for (const Case& c : {Case{&VRB::kGen01Times, &tankref::kGen01, 44100, 0.05, 0.9, 3000, 6},
                          Case{&VRB::kGen02Times, &tankref::kGen02, 48000, 0.08, 0.7, 800, 20},
                          Case{&VRB::kGen02Times, &tankref::kGen02, 96000, 0.3, 0.95, 9000, 2}}) {
        constexpr std::size_t n = 12000;
        LoopHost host(*c.times, c.rate);
        const auto generators = tankref::kernelGenerators<2>(kClock);
        tankref::LargeLoop model(*c.model, generators[0], generators[1]);
        std::vector<double> main = noise(n, 0.8), side = noise(n, 0.5);
        std::reverse(side.begin(), side.end());
        for (std::size_t i = n / 4; i < n; ++i)
            main[i] = side[i] = 0.0; // then the tail
        const std::vector<double> size(n, c.size), decay(n, c.decay), cutoff(n, c.cutoff), depth(n, c.depth);
        Taps t(n);
        host.kernel.process({main.data(), side.data(), size.data(), decay.data(), cutoff.data(), depth.data()},
                            t.outputs(), n, c.rate);
        for (std::size_t i = 0; i < n; ++i) {
            const tankref::Taps e = model.tick(main[i], side[i], c.size, c.decay, c.cutoff, c.depth, c.rate);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t.o0[i]), std::bit_cast<std::uint64_t>(e.o0)) << c.rate << " " << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t.o1[i]), std::bit_cast<std::uint64_t>(e.o1)) << c.rate << " " << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t.o2[i]), std::bit_cast<std::uint64_t>(e.o2)) << c.rate << " " << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t.o3[i]), std::bit_cast<std::uint64_t>(e.o3)) << c.rate << " " << i;
        }
        EXPECT_NE(t.o3[n - 1], 0.0) << c.rate;
    }
}

// The two loops side by side (`processPair`, one a lane) against two plain
// models, bit for bit, over blocks of several lengths: each lane has its
// own times and inputs, and moving modulation.
TEST(LargeLoop, PairMatchesThePlainModelLaneByLane)
{
    constexpr double kRate = 44100, kSize = 0.06, kDecay = 0.85, kCutoff = 2000;
    constexpr std::size_t n = 9000;
    LoopHost a(VRB::kGen01Times, kRate), b(VRB::kGen02Times, kRate);
    const auto generators = tankref::kernelGenerators<2>(kClock);
    tankref::LargeLoop modelA(tankref::kGen01, generators[0], generators[1]);
    tankref::LargeLoop modelB(tankref::kGen02, generators[0], generators[1]);
    std::vector<double> mainA = noise(n, 0.8), mainB = noise(n, 0.6), side = noise(n, 0.4);
    std::reverse(mainB.begin(), mainB.end());
    const std::vector<double> size(n, kSize), decay(n, kDecay), cutoff(n, kCutoff), depthA(n, 5.0), depthB(n, 13.0);
    Taps ta(n), tb(n);
    std::size_t done = 0;
    for (std::size_t length : {1u, 63u, 512u, 7u, 2048u, 2048u, 2048u}) {
        const VRB::LargeLoop::Inputs inA{mainA.data() + done, side.data() + done,   size.data() + done,
                                         decay.data() + done, cutoff.data() + done, depthA.data() + done};
        const VRB::LargeLoop::Inputs inB{mainB.data() + done, side.data() + done,   size.data() + done,
                                         decay.data() + done, cutoff.data() + done, depthB.data() + done};
        VRB::LargeLoop::processPair(
            a.kernel, inA, {ta.o0.data() + done, ta.o1.data() + done, ta.o2.data() + done, ta.o3.data() + done},
            b.kernel, inB, {tb.o0.data() + done, tb.o1.data() + done, tb.o2.data() + done, tb.o3.data() + done}, length,
            kRate);
        done += length;
    }
    ASSERT_GT(done, n / 2);
    for (std::size_t i = 0; i < done; ++i) {
        const tankref::Taps ea = modelA.tick(mainA[i], side[i], kSize, kDecay, kCutoff, 5.0, kRate);
        const tankref::Taps eb = modelB.tick(mainB[i], side[i], kSize, kDecay, kCutoff, 13.0, kRate);
        for (const auto& [t, e] : {std::pair{&ta, &ea}, std::pair{&tb, &eb}}) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t->o0[i]), std::bit_cast<std::uint64_t>(e->o0)) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t->o1[i]), std::bit_cast<std::uint64_t>(e->o1)) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t->o2[i]), std::bit_cast<std::uint64_t>(e->o2)) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t->o3[i]), std::bit_cast<std::uint64_t>(e->o3)) << i;
        }
    }
    EXPECT_NE(ta.o3[done - 1], 0.0);
    EXPECT_NE(tb.o3[done - 1], 0.0);
}

// ---- small rooms ----

TEST(SmallRoom, ZeroInputGainDecaysToSilence)
{
    RoomHost host(VRB::kGen03Times, 48000);
    RoomControls c;
    c.depth = 1;
    runRoom(host, noise(4800, 1), c);
    c.gain = 0;
    runRoom(host, noise(48000, 1), c);
    const Taps t = runRoom(host, noise(512, 1), c);
    for (const auto* v : {&t.o0, &t.o1, &t.o2, &t.o3})
        for (double x : *v)
            ASSERT_LT(std::fabs(x), 1e-30);
}

TEST(SmallRoom, SizeAboveItsLimitsActsAsTheLimit)
{
    for (const VRB::SmallRoomTimes* times : {&VRB::kGen03Times, &VRB::kGen04Times}) {
        RoomControls c;
        c.depth = 0.5;
        RoomHost atLimit(*times, 48000);
        const Taps a = runRoom(atLimit, noise(3000, 1), c);
        c.size = 4;
        RoomHost above(*times, 48000);
        const Taps b = runRoom(above, noise(3000, 1), c);
        EXPECT_EQ(a.o0, b.o0);
        EXPECT_EQ(a.o2, b.o2);
        EXPECT_EQ(a.o3, b.o3);
    }
}

TEST(SmallRoom, OutputDelayIsTheSecondAllpassOutputDelayedByTheClippedSize)
{
    // Above 0.2 the output delay is 0.02 x T4: gen_03 106.28 ms, gen_04 125 ms.
    struct Case {
        const VRB::SmallRoomTimes* times;
        double size;
        double delayMs;
    };
    for (const Case& c : {Case{&VRB::kGen03Times, 0.3, 2.1256}, Case{&VRB::kGen04Times, 0.45, 2.5},
                          Case{&VRB::kGen04Times, 0.1, 1.25}}) {
        RoomHost host(*c.times, 48000);
        RoomControls controls;
        controls.size = c.size;
        const Taps t = runRoom(host, noise(1000, 1), controls);
        const double d = c.delayMs * 48;
        for (std::size_t i = 200; i < 1000; ++i) {
            const double r = static_cast<double>(i) - d;
            const auto j = static_cast<std::size_t>(std::floor(r));
            const double frac = r - std::floor(r);
            EXPECT_NEAR(t.o3[i], t.o2[j] + frac * (t.o2[j + 1] - t.o2[j]), 1e-12) << i;
        }
    }
}

TEST(SmallRoom, ImpulseTakesTheInputGainBeforeTheFirstAllpass)
{
    RoomHost host(VRB::kGen04Times, 48000);
    RoomControls c;
    c.gain = 0.5;
    const Taps t = runRoom(host, impulse(4), c);
    const double p = std::exp(-2 * kPi * (1000 / 1.5) / 48000);
    EXPECT_DOUBLE_EQ(t.o0[0], -0.35);
    EXPECT_DOUBLE_EQ(t.o1[0], -0.035);
    EXPECT_NEAR(t.o2[0], 0.5 * 0.035 * (1 - p), 1e-17);
    EXPECT_EQ(t.o3[0], 0.0);
}

TEST(SmallRoom, OutputDelayAndFirstAllpassLinesAreNamedCrosswise)
{
    // gen_03: delay_1 first allpass, delay_2 output delay; gen_04 the other way round.
    struct Case {
        const VRB::SmallRoomTimes* times;
        std::size_t firstAllpassLine, outputDelayLine;
    };
    for (const Case& c : {Case{&VRB::kGen03Times, 0, 1}, Case{&VRB::kGen04Times, 1, 0}}) {
        RoomHost host(*c.times, 48000);
        RoomControls controls;
        controls.gain = 0.25;
        const Taps t = runRoom(host, impulse(8), controls);
        const auto lines = testsupport::SmallRoomPeer::lines(host.kernel);
        const double* outputDelay = testsupport::DelayLinePeer::view(lines[c.outputDelayLine])->getSamples();
        const double* firstAllpass = testsupport::DelayLinePeer::view(lines[c.firstAllpassLine])->getSamples();
        EXPECT_EQ(firstAllpass[0], 0.25); // q1 = a x at the impulse
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(outputDelay[i], t.o2[i]) << i;
    }
}

TEST(SmallRoom, FirstAllpassAndCombFollowHalfTheClippedSize)
{
    // Size 0.5 (and anything above) at 48 kHz, no modulation, gain 1:
    // sA = 0.5 x 0.5, so the first allpass reads 0.25 x 3.05 ms = 36.6
    // samples back and the comb (0.25 x 141.7 / 20) ms = 85.02 samples back.
    for (double size : {0.5, 0.9}) {
        RoomHost host(VRB::kGen03Times, 48000);
        RoomControls c;
        c.size = size;
        const Taps t = runRoom(host, impulse(90), c);
        EXPECT_DOUBLE_EQ(t.o0[0], -0.7);
        for (std::size_t i = 1; i < 36; ++i)
            ASSERT_EQ(t.o0[i], 0.0) << i;
        // w1 = 0.4 q1[0] at 36 and 0.6 q1[0] at 37; o0 = w1 - 0.7 x 0.7 w1.
        // The fractions are taken at the ring position (near 65536, where
        // doubles lie 1.5e-11 apart), so they hold to about 1e-11.
        EXPECT_NEAR(t.o0[36], 0.4 * 0.51, 1e-10) << size;
        EXPECT_NEAR(t.o0[37], 0.6 * 0.51, 1e-10) << size;
        // The comb: o1[0] = 0.1 o0[0]; at 85 it reads 0.98 of the input and
        // output histories at 0 and feeds the output back with 0.5.
        EXPECT_DOUBLE_EQ(t.o1[0], -0.07);
        EXPECT_EQ(t.o1[84], 0.0);
        EXPECT_NEAR(t.o1[85], 0.98 * -0.7 + 0.5 * (0.98 * -0.07), 1e-10) << size;
        EXPECT_NEAR(t.o1[86], 0.02 * -0.7 + 0.5 * (0.02 * -0.07), 1e-10) << size;
    }
}

// Every tap of both small rooms against the plain per-sample model, bit for
// bit, below and above both size limits, with modulation.
TEST(SmallRoom, BothRoomsMatchThePlainModel)
{
    struct Case {
        const VRB::SmallRoomTimes* times;
        const tankref::RoomTimes* model;
        double size;
    };
    for (const Case& c :
         {Case{&VRB::kGen03Times, &tankref::kGen03, 0.15}, Case{&VRB::kGen03Times, &tankref::kGen03, 0.8},
          Case{&VRB::kGen04Times, &tankref::kGen04, 0.35}, Case{&VRB::kGen04Times, &tankref::kGen04, -1}}) {
        constexpr std::size_t n = 4000;
        constexpr double kRate = 44100, kCutoff = 2500, kDepth = 4, kGain = 0.7;
        RoomHost host(*c.times, kRate);
        tankref::SmallRoom model(*c.model, tankref::kernelGenerators<1>(kClock)[0]);
        std::vector<double> x = noise(n, 1);
        for (std::size_t i = n / 2; i < n; ++i)
            x[i] = 0.0;
        RoomControls controls{c.size, kCutoff, kDepth, kGain};
        const Taps t = runRoom(host, x, controls);
        for (std::size_t i = 0; i < n; ++i) {
            const tankref::Taps e = model.tick(x[i], c.size, kCutoff, kDepth, kGain, kRate);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t.o0[i]), std::bit_cast<std::uint64_t>(e.o0)) << c.size << " " << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t.o1[i]), std::bit_cast<std::uint64_t>(e.o1)) << c.size << " " << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t.o2[i]), std::bit_cast<std::uint64_t>(e.o2)) << c.size << " " << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t.o3[i]), std::bit_cast<std::uint64_t>(e.o3)) << c.size << " " << i;
        }
    }
}

// The two rooms side by side (`processPair`) against two plain models, bit
// for bit, over blocks of several lengths; their first-allpass and
// output-delay lines are named crosswise, so the lanes pair unlike names.
TEST(SmallRoom, PairMatchesThePlainModelLaneByLane)
{
    constexpr double kRate = 48000, kCutoff = 3000, kGain = 0.8;
    constexpr std::size_t n = 4000;
    RoomHost a(VRB::kGen03Times, kRate), b(VRB::kGen04Times, kRate);
    const auto generator = tankref::kernelGenerators<1>(kClock)[0];
    tankref::SmallRoom modelA(tankref::kGen03, generator), modelB(tankref::kGen04, generator);
    std::vector<double> xA = noise(n, 1), xB = noise(n, 0.7);
    std::reverse(xB.begin(), xB.end());
    const std::vector<double> sizeA(n, 0.15), sizeB(n, 0.6), cutoff(n, kCutoff), depthA(n, 3.0), depthB(n, 9.0),
        gain(n, kGain);
    Taps ta(n), tb(n);
    std::size_t done = 0;
    for (std::size_t length : {1u, 31u, 64u, 512u, 1000u, 1000u, 1000u}) {
        if (done + length > n)
            break;
        VRB::SmallRoom::processPair(
            a.kernel,
            {xA.data() + done, sizeA.data() + done, cutoff.data() + done, depthA.data() + done, gain.data() + done},
            {ta.o0.data() + done, ta.o1.data() + done, ta.o2.data() + done, ta.o3.data() + done}, b.kernel,
            {xB.data() + done, sizeB.data() + done, cutoff.data() + done, depthB.data() + done, gain.data() + done},
            {tb.o0.data() + done, tb.o1.data() + done, tb.o2.data() + done, tb.o3.data() + done}, length, kRate);
        done += length;
    }
    for (std::size_t i = 0; i < done; ++i) {
        const tankref::Taps ea = modelA.tick(xA[i], 0.15, kCutoff, 3.0, kGain, kRate);
        const tankref::Taps eb = modelB.tick(xB[i], 0.6, kCutoff, 9.0, kGain, kRate);
        for (const auto& [t, e] : {std::pair{&ta, &ea}, std::pair{&tb, &eb}}) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t->o0[i]), std::bit_cast<std::uint64_t>(e->o0)) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t->o1[i]), std::bit_cast<std::uint64_t>(e->o1)) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t->o2[i]), std::bit_cast<std::uint64_t>(e->o2)) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t->o3[i]), std::bit_cast<std::uint64_t>(e->o3)) << i;
        }
    }
}

// ---- noise ----

TEST(TankNoise, DrawIsTheTopBitsOfSZeroPlusSThreeMinusOne)
{
    VRB::TankNoise noise;
    noise.state = {{0x8000000000000000ull, 7, 9, 0x1000ull}};
    // w = 2^63 + 2^12; w >> 11 = 2^52 + 2
    EXPECT_EQ(noise.next(), 0x1p-51);
    noise.state = {{0, 1, 2, 0x7FFull}};
    // w >> 11 = 0
    EXPECT_EQ(noise.next(), -1.0);
}

TEST(TankNoise, SeededDrawsTakeBothSigns)
{
    PRT::setSeedingClockOverride(99);
    PRT::reseedSharedRandomState();
    VRB::TankNoise noise;
    noise.seed(0);
    int negative = 0;
    for (int i = 0; i < 1000; ++i) {
        const double u = noise.next();
        ASSERT_GE(u, -1.0);
        ASSERT_LT(u, 1.0);
        negative += u < 0 ? 1 : 0;
    }
    EXPECT_GT(negative, 400);
    EXPECT_LT(negative, 600);
    PRT::setSeedingClockOverride(std::nullopt);
}

TEST(TankNoise, SeedIsClockPlusVoicePlusTenThousandSharedDraws)
{
    PRT::setSeedingClockOverride(5000);
    PRT::reseedSharedRandomState();
    PRT::RandomState shared = PRT::sharedRandomState();
    const double expectedSeed = 5000.0 + 10000.0 * PRT::nextRandom(shared);
    PRT::RandomState expected;
    PRT::seedRandomState(expectedSeed, expected);
    VRB::TankNoise noise;
    noise.seed(0);
    EXPECT_EQ(std::vector<std::uint64_t>(noise.state.s, noise.state.s + 4),
              std::vector<std::uint64_t>(expected.s, expected.s + 4));
    PRT::setSeedingClockOverride(std::nullopt);
}

} // namespace

} // namespace tank_kernels_test
