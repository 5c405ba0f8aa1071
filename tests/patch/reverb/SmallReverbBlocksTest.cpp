// Damping filters, switch faders and the equal-power wet/dry crossfade.
#include "testsupport/KernelPeers.h"
#include "testsupport/BlockRunner.h"
#include "patch/reverb/DampingFilter.h"
#include "patch/reverb/SwitchFader.h"
#include "patch/reverb/VersionBlock.h"
#include "patch/reverb/WetDryCrossfade.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace small_reverb_blocks_test {

namespace {

// Runs the small blocks of the reverb on short signals and checks them against closed formulas.
// Blocks are set up by setUpBlock with the InitializeOnly step and then fed through raw channel
// pointers to process(), and the peers read the coefficients, states and gains that process()
// leaves behind. The crossfade is checked both through the static gainsFor() and through
// process(), on a fixture that holds its input and output buffers.
constexpr double kPi = std::numbers::pi;

// ---- damping filters ----

struct DampingCase {
    double rate;
    double cutoffIn;
    bool roomTwo;
    // This is 1 - exp(-2 pi f / rate), where f is cutoffIn, or cutoffIn / 1.8 for room two, and
    // the result is held between 0.00001 and 0.99999.
    double expectedA;
};

class DampingCoefficients : public ::testing::TestWithParam<DampingCase> {};

TEST_P(DampingCoefficients, CoefficientFollowsTheCutoff)
{
    const DampingCase c = GetParam();
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_704 room1;
    VRB::PRTSubpatcher_713 room2;
    // The two rooms are different classes, so one arm is cast to the shared base to give the
    // conditional a common type. The result is a reference to the chosen object, not a copy.
    VRB::DampingFilter& filter = c.roomTwo ? static_cast<VRB::DampingFilter&>(room2) : room1;
    constexpr PRT::Index n = 8;
    testsupport::setUpBlock(filter, engine, c.rate, n, testsupport::SetUpSteps::InitializeOnly);
    std::vector<double> left(n, 1.0), right(n, -1.0), cutoff(n, c.cutoffIn), outL(n), outR(n);
    // The cutoff is a signal like the audio, read as the third input with one value per sample.
    const double* in[] = {left.data(), right.data(), cutoff.data()};
    double* out[] = {outL.data(), outR.data()};
    filter.process(in, 3, out, 2, n);
    EXPECT_NEAR(testsupport::OnePolePeer::a(testsupport::DampingPeer::left(filter)), c.expectedA, 1e-15);
    // With b = 1 - a a constant input settles at its own level, so the filter has unity gain at 0
    // Hz.
    EXPECT_EQ(testsupport::OnePolePeer::b(testsupport::DampingPeer::left(filter)),
              1 - testsupport::OnePolePeer::a(testsupport::DampingPeer::left(filter)));
    EXPECT_EQ(testsupport::OnePolePeer::a(testsupport::DampingPeer::right(filter)),
              testsupport::OnePolePeer::a(testsupport::DampingPeer::left(filter)));
    // The first sample starts from y = 0.
    EXPECT_EQ(outL[0], testsupport::OnePolePeer::a(testsupport::DampingPeer::left(filter)));
    // The right input is -1 throughout, so with equal coefficients its output mirrors the left
    // one.
    EXPECT_EQ(outR[0], -testsupport::OnePolePeer::a(testsupport::DampingPeer::left(filter)));
    EXPECT_EQ(outL[1], testsupport::OnePolePeer::a(testsupport::DampingPeer::left(filter)) +
                           testsupport::OnePolePeer::b(testsupport::DampingPeer::left(filter)) * outL[0]);
}

// At 48000 Hz a cutoff of 1000 Hz gives f / rate = 1 / 48. Room two with 3600 Hz runs at 3600 /
// 1.8 = 2000 Hz, which gives 1 / 24.
INSTANTIATE_TEST_SUITE_P(RatesAndRooms, DampingCoefficients,
                         ::testing::Values(DampingCase{48000, 1000, false, 1 - std::exp(-2 * kPi / 48)},
                                           DampingCase{48000, 1000, true,
                                                       1 - std::exp(-2 * kPi * (1000 / 1.8) / 48000)},
                                           DampingCase{48000, 3600, true, 1 - std::exp(-2 * kPi / 24)},
                                           DampingCase{44100, 20000, false, 1 - std::exp(-2 * kPi * 20000 / 44100)},
                                           DampingCase{44100, 1, false, 1 - std::exp(-2 * kPi / 44100)},
                                           DampingCase{44100, 1800, true, 1 - std::exp(-2 * kPi * 1000 / 44100)},
                                           DampingCase{44100, 0, false, 0.00001},     // no cutoff: lower limit
                                           DampingCase{44100, -500, false, 0.00001},  // below 0 Hz: lower limit
                                           DampingCase{44100, 1e9, false, 0.99999})); // far above Nyquist: upper limit

TEST(DampingFilter, RoomTwoRunsAtTheCutoffOverOnePointEight)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_704 room1;
    VRB::PRTSubpatcher_713 room2;
    constexpr PRT::Index n = 64;
    testsupport::setUpBlock(room1, engine, 48000, n, testsupport::SetUpSteps::InitializeOnly);
    testsupport::setUpBlock(room2, engine, 48000, n, testsupport::SetUpSteps::InitializeOnly);
    // Both sections of a filter receive x and only the left outputs are compared, so the two right
    // outputs can share one sink.
    std::vector<double> x(n), cutoff1(n, 2000), cutoff2(n, 3600), y1(n), y2(n), sink(n);
    for (PRT::Index i = 0; i < n; ++i)
        x[i] = std::sin(0.3 * static_cast<double>(i));
    const double* in1[] = {x.data(), x.data(), cutoff1.data()};
    const double* in2[] = {x.data(), x.data(), cutoff2.data()};
    double* out1[] = {y1.data(), sink.data()};
    double* out2[] = {y2.data(), sink.data()};
    room1.process(in1, 3, out1, 2, n);
    room2.process(in2, 3, out2, 2, n);
    for (PRT::Index i = 0; i < n; ++i)
        EXPECT_NEAR(y1[i], y2[i], 1e-12) << i; // 3600 / 1.8 = 2000
}

TEST(DampingFilter, PrepareWithChangeResetsTheStatePlainPrepareKeepsIt)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_704 filter;
    constexpr PRT::Index n = 16;
    testsupport::setUpBlock(filter, engine, 44100, n, testsupport::SetUpSteps::InitializeOnly);
    std::vector<double> ones(n, 1.0), cutoff(n, 500), outL(n), outR(n);
    const double* in[] = {ones.data(), ones.data(), cutoff.data()};
    double* out[] = {outL.data(), outR.data()};
    filter.process(in, 3, out, 2, n);
    // Sixteen samples of ones have moved the state away from 0, so a reset can be told from a kept
    // state below.
    const double y = testsupport::OnePolePeer::y(testsupport::DampingPeer::left(filter));
    filter.prepareToProcess(44100, n, false);
    EXPECT_EQ(testsupport::OnePolePeer::y(testsupport::DampingPeer::left(filter)), y);
    // The rate alone differs here, with no force, and that is enough to clear the state.
    filter.prepareToProcess(48000, n, false);
    EXPECT_EQ(testsupport::OnePolePeer::y(testsupport::DampingPeer::left(filter)), 0);
    // The cutoff stays at 500 Hz across the change of rate, so a comparison of cutoffs would find
    // nothing new. The flag makes the next process() work out the coefficient for 48000 Hz.
    EXPECT_TRUE(testsupport::OnePolePeer::recompute(testsupport::DampingPeer::left(filter)));
    filter.process(in, 3, out, 2, n);
    // The first output equals a only if the state was cleared and the coefficient was renewed, so
    // this one value covers both.
    EXPECT_NEAR(outL[0], 1 - std::exp(-2 * kPi * 500 / 48000), 1e-15);
    // Rate and block size are unchanged and the process() call above has filled the state again,
    // so the force flag alone must cause this reset.
    filter.prepareToProcess(48000, n, true); // forced
    EXPECT_EQ(testsupport::OnePolePeer::y(testsupport::DampingPeer::right(filter)), 0);
}

TEST(DampingFilter, SectionsKeepSeparateStates)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_713 filter;
    constexpr PRT::Index n = 32;
    testsupport::setUpBlock(filter, engine, 48000, n, testsupport::SetUpSteps::InitializeOnly);
    // Only the left section gets a signal. A state shared between the sections would show up as a
    // right state other than 0.
    std::vector<double> left(n, 1.0), right(n, 0.0), cutoff(n), outL(n), outR(n);
    for (PRT::Index i = 0; i < n; ++i)
        cutoff[i] = 100.0 + 50.0 * static_cast<double>(i); // moving cutoff: recomputed every sample
    const double* in[] = {left.data(), right.data(), cutoff.data()};
    double* out[] = {outL.data(), outR.data()};
    filter.process(in, 3, out, 2, n);
    EXPECT_GT(testsupport::OnePolePeer::y(testsupport::DampingPeer::left(filter)), 0);
    EXPECT_EQ(testsupport::OnePolePeer::y(testsupport::DampingPeer::right(filter)), 0);
    EXPECT_EQ(testsupport::OnePolePeer::a(testsupport::DampingPeer::left(filter)),
              testsupport::OnePolePeer::a(testsupport::DampingPeer::right(filter)));
    // The cutoff is remembered after the division by 1.8: the last input is 100 + 50 * 31 = 1650
    // Hz, so about 916.7 is stored.
    EXPECT_EQ(testsupport::OnePolePeer::lastCutoff(testsupport::DampingPeer::left(filter)), cutoff[n - 1] / 1.8);
}

// ---- switch faders ----

TEST(SwitchFader, OffUntilSwitchedOnThenWholeBlocksAtOnce)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_712 fader;
    constexpr PRT::Index n = 8;
    testsupport::setUpBlock(fader, engine, 48000, n, testsupport::SetUpSteps::InitializeOnly);
    // The output starts at 9, so the zeros expected below prove that a fader that is off writes
    // silence and does not leave the buffer untouched.
    std::vector<double> x{0.5, -1, 2, 3, 4, 5, 6, 7}, y(n, 9.0);
    const double* in[] = {x.data()};
    double* out[] = {y.data()};
    fader.process(in, 1, out, 1, n);
    EXPECT_EQ(y, std::vector<double>(n, 0.0));
    fader.set_switch_value(1);
    fader.process(in, 1, out, 1, n);
    EXPECT_EQ(y, x);             // no fade-in
    fader.set_switch_value(0.5); // anything but exactly 1 is off
    fader.process(in, 1, out, 1, n);
    EXPECT_EQ(y, std::vector<double>(n, 0.0));
    fader.set_switch_value(1);
    fader.set_switch_value(0); // only the last value before the block counts
    fader.process(in, 1, out, 1, n);
    EXPECT_EQ(y, std::vector<double>(n, 0.0));
}

TEST(SwitchFader, GainSurvivesInitializeAndPrepare)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_699 fader;
    constexpr PRT::Index n = 4;
    testsupport::setUpBlock(fader, engine, 44100, n, testsupport::SetUpSteps::InitializeOnly);
    fader.set_switch_value(1);
    // The gain follows the switch inside process() even when the block has no channels, so null
    // arrays are enough to bring it to 1.
    fader.process(nullptr, 0, nullptr, 0, n);
    EXPECT_EQ(testsupport::FaderPeer::gain(fader), 1);
    fader.prepareToProcess(96000, n, true);
    fader.initialize();
    EXPECT_EQ(testsupport::FaderPeer::gain(fader), 1);
    // The remembered switch value is -1 again, neither on nor off, while the gain itself stays
    // where it was.
    EXPECT_EQ(testsupport::FaderPeer::lastValue(fader), -1);
}

TEST(SwitchFader, RampMovesTheGainLinearlyAndStopsAtTheEnds)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_699 fader;
    constexpr PRT::Index n = 8;
    testsupport::setUpBlock(fader, engine, 1000, n, testsupport::SetUpSteps::InitializeOnly); // 1 ms = 1 sample
    // At 1000 Hz a ramp of 4 ms lasts 4 samples, so the gain moves by 1 / 4 = 0.25 per sample.
    testsupport::FaderPeer::setRampTime(fader, 4);
    std::vector<double> x(n, 1.0), y(n);
    const double* in[] = {x.data()};
    double* out[] = {y.data()};
    fader.set_switch_value(1);
    fader.process(in, 1, out, 1, n);
    // A sample is multiplied before the gain steps, so the first output still has the old gain of
    // 0 and 1 is reached at the fifth sample.
    EXPECT_EQ(y, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
    fader.set_switch_value(0);
    fader.process(in, 1, out, 1, n);
    EXPECT_EQ(y, (std::vector<double>{1, 0.75, 0.5, 0.25, 0, 0, 0, 0}));
}

TEST(VersionBlock, ProcessesAnyBlockLengthAndProducesNothing)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_724 block;
    testsupport::setUpBlock(block, engine, 48000, 16, testsupport::SetUpSteps::InitializeOnly);
    // The lengths include an empty block and one of 4096 samples, far beyond the 16 given at
    // set-up. The arrays are null because both channel counts are 0.
    for (PRT::Index n : {PRT::Index{0}, PRT::Index{1}, PRT::Index{16}, PRT::Index{4096}})
        block.process(nullptr, 0, nullptr, 0, n);
    EXPECT_EQ(block.getNumOutputChannels(), 0);
}

// ---- wet/dry crossfade ----

TEST(Crossfade, GivenGainPairs)
{
    struct Case {
        double position, a, b;
    };
    const double h = std::sqrt(2.0) / 2;
    // Positions outside 0 to 1 are held at the nearer end, so -2 acts as 0 and 3 as 1. In between,
    // a is cos(p * pi / 2) and b is cos((1 - p) * pi / 2): at 0.25 the angles are pi / 8 and 3 pi
    // / 8.
    for (const Case c : {Case{0, 1, 0}, Case{1, 0, 1}, Case{-2, 1, 0}, Case{3, 0, 1},
                         Case{0.25, std::cos(kPi / 8), std::cos(3 * kPi / 8)}}) {
        const auto g = VRB::PRTSubpatcher_705::gainsFor(c.position);
        // The comparison of a is exact, ends included. The cosine of pi / 2 rounded to a double is
        // about 6e-17, so the 0 expected at position 1 is stricter than a plain cosine would meet.
        EXPECT_EQ(g.a, c.a) << c.position;
        EXPECT_NEAR(g.b, c.b, 1e-16) << c.position;
    }
    const auto half = VRB::PRTSubpatcher_705::gainsFor(0.5);
    EXPECT_NEAR(half.a, h, 1e-16);
    EXPECT_NEAR(half.b, h, 1e-16);
    // A NaN position must give silence, since a NaN gain would spread to the output samples.
    const auto nan = VRB::PRTSubpatcher_705::gainsFor(std::nan(""));
    EXPECT_EQ(nan.a, 0);
    EXPECT_EQ(nan.b, 0);
}

TEST(Crossfade, EqualPowerAtEveryAmount)
{
    for (int step = 0; step <= 1000; ++step) {
        const double p = step / 1000.0;
        const auto g = VRB::PRTSubpatcher_705::gainsFor(p);
        // The squares of the gains add up to 1, so two uncorrelated signals of equal power keep
        // that power at any position.
        EXPECT_NEAR(g.a * g.a + g.b * g.b, 1.0, 1e-15) << p;
        EXPECT_GE(g.a, 0);
        EXPECT_GE(g.b, 0);
    }
}

class WetDryCrossfade : public ::testing::Test {
protected:
    static constexpr PRT::Index n = 64;
    void SetUp() override
    {
        testsupport::setUpBlock(mix, engine, 48000, n, testsupport::SetUpSteps::InitializeOnly);
        for (PRT::Index i = 0; i < n; ++i) {
            const double t = static_cast<double>(i);
            // At i = 0 the sine is 0 and the sample is 1e-310 itself, so flushing denormals to
            // zero would break the exact comparison with the dry input. At later samples the
            // addend is lost in rounding.
            dryL[i] = std::sin(0.1 * t) * 0.7 + 1e-310; // a denormal rides along
            dryR[i] = std::cos(0.37 * t) * -0.3;
            wetL[i] = std::sin(1.3 * t) * 0.9;
            wetR[i] = -std::cos(0.03 * t);
        }
    }
    // The amount is written to the whole position buffer, so the gains stay constant over the
    // block. Inputs go in the order dry left, dry right, wet left, wet right, position.
    void run(double amount)
    {
        std::fill(position.begin(), position.end(), amount);
        const double* in[] = {dryL.data(), dryR.data(), wetL.data(), wetR.data(), position.data()};
        double* out[] = {outL.data(), outR.data()};
        mix.process(in, 5, out, 2, n);
    }

    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_705 mix;
    std::vector<double> dryL = std::vector<double>(n), dryR = std::vector<double>(n), wetL = std::vector<double>(n),
                        wetR = std::vector<double>(n), position = std::vector<double>(n), outL = std::vector<double>(n),
                        outR = std::vector<double>(n);
};

TEST_F(WetDryCrossfade, AmountZeroIsTheDryInputBitExactFullAmountTheWet)
{
    run(0);
    EXPECT_EQ(outL, dryL);
    EXPECT_EQ(outR, dryR);
    run(1);
    EXPECT_EQ(outL, wetL);
    EXPECT_EQ(outR, wetR);
}

TEST_F(WetDryCrossfade, UncorrelatedPowerIsKeptAtEveryAmount)
{
    // With A and B equal the output is the input times gA + gB, peaking at sqrt(2).
    wetL = dryL;
    // At 0.5 both gains are sqrt(2) / 2, and their sum is sqrt(2). Only the left pair was made
    // equal; the right pair keeps its two different signals for the loop below.
    run(0.5);
    for (PRT::Index i = 0; i < n; ++i)
        EXPECT_NEAR(outL[i], dryL[i] * std::sqrt(2.0), 1e-15);
    for (double amount : {0.1, 0.33, 0.5, 0.8}) {
        run(amount);
        const auto g = VRB::PRTSubpatcher_705::gainsFor(amount);
        for (PRT::Index i = 0; i < n; ++i)
            EXPECT_EQ(outR[i], g.a * dryR[i] + g.b * wetR[i]);
    }
}

TEST_F(WetDryCrossfade, RightIsComputedBeforeLeftWhenAnOutputIsAnInput)
{
    // Output right written over input A left: the left pass reads the new values.
    std::fill(position.begin(), position.end(), 0.0);
    const double* in[] = {dryL.data(), dryR.data(), wetL.data(), wetR.data(), position.data()};
    // At amount 0 the right pass copies dryR into dryL, and the left pass then copies that into
    // outL. With the left pass first, outL would hold the old dryL.
    double* out[] = {outL.data(), dryL.data()};
    mix.process(in, 5, out, 2, n);
    EXPECT_EQ(outL, dryR);
}

} // namespace

} // namespace small_reverb_blocks_test
