// The whole reverb tank "p_obj-293" against the plain per-sample model of
// TankReference.h, bit for bit, over tails that pass through the loops
// several times; and the first sample of an impulse on each small room,
// worked out by hand, which shows where the rooms enter the large loops.
#include "TankHarness.h"
#include "TankReference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace tank_golden_tail_test {

namespace {

constexpr double kPi = std::numbers::pi;

// The model's own seeding: a seed of 0 gives these four words, each word
// mixing the previous one (not a running counter).
TEST(TankReferenceModel, SeedsByChainedSplitmix)
{
    const tankref::Xoshiro s = tankref::seeded(0);
    EXPECT_EQ(s.s0, 0xE220A8397B1DCDAFull);
    EXPECT_EQ(s.s1, 0xA706DD2F4D197E6Full);
    EXPECT_EQ(s.s2, 0x238275BC38FCBE91ull);
    EXPECT_EQ(s.s3, 0x2130748AAAC80268ull);
}

// ---- golden tails ----

// Audio input k (0..3): an impulse, then a fading mix of two sines for 0.1 s.
double burst(std::size_t k, std::size_t i, double rate)
{
    const auto length = static_cast<std::size_t>(rate / 10);
    if (i >= length)
        return 0.0;
    const double t = static_cast<double>(i);
    const double fade = 1.0 - t / static_cast<double>(length);
    const double kk = static_cast<double>(k + 1);
    return (i == 0 ? 1.0 : 0.0) + fade * (0.4 * std::sin(0.021 * kk * t) + 0.25 * std::sin(0.0037 * t + kk));
}

// Controls held still: size, tap scale, decay, cutoff, depth, small-room gain.
tankref::TankInputs steadyControls(std::size_t) { return {0, 0, 0, 0, 1.0, 1.25, 0.78, 4500, 12, 0.55}; }

// Every control moving at every sample (the comb banks then run with a
// delay that changes within the block, the damping poles are recomputed).
tankref::TankInputs movingControls(std::size_t i)
{
    const double t = static_cast<double>(i);
    return {0,
            0,
            0,
            0,
            0.6 + 0.5 * std::sin(t / 6000.0),
            1.0 + 0.3 * std::sin(t / 7000.0),
            0.7 + 0.08 * std::sin(t / 9000.0),
            5000 + 3000 * std::sin(t / 3000.0),
            15 + 10 * std::sin(t / 5000.0),
            0.6 + 0.2 * std::sin(t / 11000.0)};
}

struct TailCase {
    const char* name;
    double rate;
    PRT::Index block;
    std::uint32_t clock;
    double gain287, gain288;
    tankref::TankInputs (*controls)(std::size_t);
    double seconds;
};

class TankGoldenTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(TankGoldenTail, MatchesThePlainModelBitForBit)
{
    const TailCase& c = GetParam();
    testsupport::TankUnderTest t(c.rate, c.clock, c.block);
    t.tank.mixer287.set_room1to2_number(c.gain287);
    t.tank.mixer288.set_room1to2_number(c.gain288);
    tankref::Tank model(c.clock, c.gain287, c.gain288);

    const auto total = static_cast<std::size_t>(c.seconds * c.rate);
    std::size_t mismatches = 0;
    std::string first;
    double late = 0;
    for (std::size_t start = 0; start < total; start += c.block) {
        std::vector<tankref::TankInputs> inputs(c.block);
        for (std::size_t i = 0; i < c.block; ++i) {
            inputs[i] = c.controls(start + i);
            for (std::size_t k = 0; k < 4; ++k)
                inputs[i][k] = burst(k, start + i, c.rate);
            for (std::size_t k = 0; k < 10; ++k)
                t.in[k][i] = inputs[i][k];
        }
        t.process();
        for (std::size_t i = 0; i < c.block; ++i) {
            const tankref::TankOutputs expected = model.tick(inputs[i], c.rate);
            for (std::size_t k = 0; k < 8; ++k) {
                const double actual = t.out[k][i];
                if (std::bit_cast<std::uint64_t>(actual) != std::bit_cast<std::uint64_t>(expected[k])) {
                    if (mismatches++ == 0)
                        first = "output " + std::to_string(k) + " sample " + std::to_string(start + i) + ": " +
                                std::to_string(actual) + " instead of " + std::to_string(expected[k]);
                }
                if (start + i >= total - total / 8)
                    late += expected[k] * expected[k];
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first: " << first;
    EXPECT_GT(late, 1e-6) << "the tail still rings in its last eighth";
}

INSTANTIATE_TEST_SUITE_P(Table, TankGoldenTail,
                         ::testing::Values(TailCase{"steadyAt44k1", 44100, 256, 31337, 1, 1, &steadyControls, 2.0},
                                           TailCase{"movingAt48k", 48000, 100, 4049, 1, 0.5, &movingControls, 2.0}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- a new rate ----

// A new rate sets every line of the tank up again: its samples are cleared,
// its write positions stay below its maximum. The kernels' noise generators,
// modulation low-passes and damping states go on from where they were: the
// plain model with its lines cleared the same way at the same sample gives
// the same numbers at the new rate, bit for bit. After the change only the
// damping states and the noise carry what came before into the silence.
TEST(TankRateChange, ClearsTheLinesWhileTheNoiseModulationAndDampingGoOn)
{
    constexpr std::uint32_t kClock = 2718;
    constexpr PRT::Index kBlock = 256;
    testsupport::TankUnderTest t(48000, kClock, kBlock);
    tankref::Tank model(kClock, 1, 1);
    std::size_t mismatches = 0;
    std::string first;
    double afterChange = 0;
    const auto run = [&](double rate, std::size_t blocks, bool withInput) {
        for (std::size_t b = 0; b < blocks; ++b) {
            std::vector<tankref::TankInputs> inputs(kBlock);
            for (std::size_t i = 0; i < kBlock; ++i) {
                inputs[i] = steadyControls(0);
                for (std::size_t k = 0; k < 4; ++k)
                    inputs[i][k] = withInput ? burst(k, b * kBlock + i, rate) : 0.0;
                for (std::size_t k = 0; k < 10; ++k)
                    t.in[k][i] = inputs[i][k];
            }
            t.process();
            for (std::size_t i = 0; i < kBlock; ++i) {
                const tankref::TankOutputs expected = model.tick(inputs[i], rate);
                for (std::size_t k = 0; k < 8; ++k) {
                    if (std::bit_cast<std::uint64_t>(t.out[k][i]) != std::bit_cast<std::uint64_t>(expected[k]) &&
                        mismatches++ == 0)
                        first = "rate " + std::to_string(rate) + " output " + std::to_string(k) + " block " +
                                std::to_string(b) + " sample " + std::to_string(i);
                    if (!withInput)
                        afterChange += expected[k] * expected[k];
                }
            }
        }
    };
    run(48000, 40, true);
    t.tank.prepareToProcess(44100, kBlock, false);
    model.clearLines();
    run(44100, 120, false);
    EXPECT_EQ(mismatches, 0u) << "first: " << first;
    EXPECT_GT(afterChange, 1e-6) << "the states carried over into the silence";
}

// ---- the first sample of a small room's impulse ----

// Controls of the hand-worked cases: size 1, tap scale 1, decay 0.5, cutoff
// 3000 Hz, no modulation, small-room gain 0.45, at 48 kHz. Every delay is
// longer than one sample, so at the first sample each delay line reads 0 and
// each comb~ gives 0.5 x its input.
constexpr double kRate = 48000, kDecay = 0.5, kCutoff = 3000, kRoomGain = 0.45;

// A small room's taps for a unit impulse: q1 = a, o0 = -0.7 a, the comb
// 0.1 o0, the low-pass (1 - p) x that at p = exp(-2 pi (fc / 1.5) / sr),
// the second allpass -0.5 x the low-pass, the output delay 0.
tankref::Taps roomImpulse()
{
    const double p = std::exp(-2 * kPi * (kCutoff / 1.5) / kRate);
    const double o0 = -0.7 * kRoomGain;
    const double o1 = 0.1 * o0;
    return {o0, o1, -0.5 * ((1 - p) * o1), 0};
}

// A large loop's taps for a main sample u and a side sample v: o0 = -0.7 u,
// the comb 0.1 o0, the low-pass (1 - p)(comb + side), the decay gain, then
// -0.5 x that from the second allpass; the output delay 0.
tankref::Taps loopImpulse(double u, double v)
{
    const double p = std::exp(-2 * kPi * kCutoff / kRate);
    const double o0 = -0.7 * u;
    const double o1 = 0.1 * o0;
    return {o0, o1, -0.5 * (kDecay * ((1 - p) * (o1 + v))), 0};
}

TEST(TankFirstSample, RoomTwoLeftEntersTheLeftLoopThroughMixerX)
{
    // gen_03 -> X0 = 0.7 A2 into gen_01's main input, X1 = 0.7 A0 + 0.7 A1
    // its side input; X2 = 0.7 A3 is still 0, so gen_02 stays silent.
    const tankref::Taps a = roomImpulse();
    const tankref::Taps l = loopImpulse(0.7 * a.o2, 0.7 * a.o0 + 0.7 * a.o1);
    const double s0 = l.o0 + a.o0, s1 = l.o1 + a.o1, s2 = l.o2 + a.o2;
    // CombL~ taps 0, 1 <- S0, tap 2 <- S2; CombR~ tap 4 <- S1, tap 5 <- S2.
    const double expected[8] = {0.1775 * s0, 0.1775 * s0, 0, -0.1775 * s2, 0, 0, 0, -0.1775 * (s2 + s1)};

    testsupport::TankUnderTest t(kRate, 77, 16);
    t.setControls({1, 1, kDecay, kCutoff, 0, kRoomGain});
    t.in[2][0] = 1;
    t.process();
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(t.out[k][0], expected[k], 1e-15) << k;
}

TEST(TankFirstSample, RoomTwoRightEntersTheRightLoopThroughMixerY)
{
    // gen_04 -> Y0 = 0.7 B2 into gen_02's main input, Y1 = 0.7 B0 + 0.7 B1
    // its side input; Y2 = 0.7 B3 is still 0, so gen_01 stays silent.
    const tankref::Taps b = roomImpulse();
    const tankref::Taps r = loopImpulse(0.7 * b.o2, 0.7 * b.o0 + 0.7 * b.o1);
    const double s4 = r.o0 + b.o0, s5 = r.o1 + b.o1, s6 = r.o2 + b.o2;
    // CombL~ tap 4 <- S5, tap 5 <- S6; CombR~ taps 0, 1 <- S4, tap 2 <- S6.
    const double expected[8] = {0, 0, 0, -0.1775 * (s5 + s6), 0.1775 * s4, 0.1775 * s4, 0, -0.1775 * s6};

    testsupport::TankUnderTest t(kRate, 78, 16);
    t.setControls({1, 1, kDecay, kCutoff, 0, kRoomGain});
    t.in[3][0] = 1;
    t.process();
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(t.out[k][0], expected[k], 1e-15) << k;
}

} // namespace

} // namespace tank_golden_tail_test
