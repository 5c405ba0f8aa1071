// The comb output banks "CombL~" and "CombR~".
#include "patch/reverb/tank/CombBank.h"
#include "testsupport/BlockRunner.h"

#include "TankReference.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace comb_bank_test {

namespace {

// Sends impulses, constants and moving signals through the left and right comb banks and checks
// delays, gains, summing order and state handling. The Bank struct sets up a bank, supplies its
// nine inputs and joins the blocks of its four outputs into one long signal per output. The
// expected numbers come from the comb equation, from the per-sample model in tankref or from a
// second bank fed in another way. A bank keeps its delay lines between calls of run(), so the
// order of runs within a test matters.
constexpr PRT::Index kBlock = 512;

// A bank prepared at a rate with its size and tap-scale inputs constant.
struct Bank {
    testsupport::RecordingEngine engine;
    // Only a reference is held, so the bank must outlive this struct; the tests declare it first.
    VRB::CombBank& bank;
    std::vector<double> size, tapScale;
    // These buffers, like size and tapScale, hold kBlock samples, so run() must not be given a
    // larger n.
    std::vector<std::vector<double>> audio{7, std::vector<double>(kBlock, 0.0)};

    // With tapScale at 1 the product of size and tap scale equals the product argument. Tests that
    // need a moving product overwrite the two vectors before run().
    Bank(VRB::CombBank& b, double rate, double product) : bank(b), size(kBlock, product), tapScale(kBlock, 1.0)
    {
        testsupport::setUpBlock(bank, engine, rate, kBlock);
    }
    // Runs `blocks` blocks; `input(k, sample)` gives audio input k.
    template <typename Input>
    std::vector<std::vector<double>> run(int blocks, Input input, PRT::Index n = kBlock)
    {
        std::vector<std::vector<double>> result(4);
        for (int b = 0; b < blocks; ++b) {
            // The sample index passed to input runs on across the blocks of one call and starts
            // again at 0 in the next call, while the bank carries on from its old state.
            for (std::size_t k = 0; k < 7; ++k)
                for (PRT::Index i = 0; i < n; ++i)
                    audio[k][i] = input(k, static_cast<std::size_t>(b) * n + i);
            std::vector<double> o[4] = {std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
                                        std::vector<double>(n)};
            // Inputs 0 to 6 are audio, 7 is the size and 8 the tap scale. The last two are not
            // refilled here, so the same values serve all blocks of a call.
            const double* in[9];
            for (std::size_t k = 0; k < 7; ++k)
                in[k] = audio[k].data();
            in[7] = size.data();
            in[8] = tapScale.data();
            double* out[] = {o[0].data(), o[1].data(), o[2].data(), o[3].data()};
            bank.process(in, 9, out, 4, n);
            for (std::size_t k = 0; k < 4; ++k)
                result[k].insert(result[k].end(), o[k].begin(), o[k].end());
        }
        return result;
    }
};

auto impulseAt(std::size_t input)
{
    // Since the index runs on across blocks, a run of several blocks still contains a single
    // impulse.
    return [input](std::size_t k, std::size_t i) { return k == input && i == 0 ? 1.0 : 0.0; };
}

TEST(CombBank, ImpulseAtInputTwoComesOutInvertedOnOutputThree)
{
    VRB::PRTSubpatcher_637 left;
    Bank b(left, 44100, 1);
    const auto out = b.run(5, impulseAt(2));
    // A comb computes y[n] = 0.5 x[n] + 0.99 x[n - D] + 0.5 y[n - D]. The impulse therefore gives
    // 0.5 at once, and output 3 carries it as -0.355 * 0.5 = -0.1775.
    EXPECT_DOUBLE_EQ(out[3][0], -0.1775);
    EXPECT_DOUBLE_EQ(out[3][2205], -0.4402); // 50 ms: -0.355 x (0.99 + 0.5 x 0.5)
    EXPECT_EQ(out[3][2204], 0.0);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(out[k], std::vector<double>(5 * kBlock, 0.0)) << k;
}

TEST(CombBank, OutputZeroIsAFortyEightFiftyOneSampleComb)
{
    for (bool right : {false, true}) {
        VRB::PRTSubpatcher_637 left;
        VRB::PRTSubpatcher_638 rightBank;
        Bank b(right ? static_cast<VRB::CombBank&>(rightBank) : left, 44100, 1);
        // Twenty blocks are 10240 samples, enough to reach the second echo at 2 * 4851 = 9702.
        const auto out = b.run(20, impulseAt(0));
        EXPECT_DOUBLE_EQ(out[0][0], 0.355 * 0.5);
        EXPECT_EQ(out[0][1], 0.0);
        EXPECT_EQ(out[0][4850], 0.0);
        // The tap time is 110 ms, and 0.11 * 44100 = 4851. The echo adds 0.99 from the delayed
        // input to 0.5 times the earlier output of 0.5, which makes 1.24.
        EXPECT_DOUBLE_EQ(out[0][4851], 0.355 * (0.99 + 0.5 * 0.5));
        // By now the delayed input is 0 again, so only the feedback is left, half of the first
        // echo.
        EXPECT_DOUBLE_EQ(out[0][2 * 4851], 0.355 * (0.5 * (0.99 + 0.5 * 0.5)));
    }
}

TEST(CombBank, RightBankOutputTwoIsAThreeMillisecondFractionalComb)
{
    VRB::PRTSubpatcher_638 right;
    Bank b(right, 44100, 1);
    const auto out = b.run(1, impulseAt(3));
    // 3 ms = 132.3 samples: the impulse lands 0.7 on sample 132 and 0.3 on 133
    // (the fraction is taken at the ring position, good to about 1e-12).
    EXPECT_EQ(out[2][131], 0.0);
    // The read interpolates linearly between neighbouring samples, and feedforward and feedback
    // share the same delay, so both terms carry the weight 0.7 here and 0.3 on the next sample.
    EXPECT_NEAR(out[2][132], 0.355 * (0.7 * 0.99 + 0.7 * 0.5 * 0.5), 1e-10);
    EXPECT_NEAR(out[2][133], 0.355 * (0.3 * 0.99 + 0.3 * 0.5 * 0.5), 1e-10);
}

// Every comb of both banks at 50 kHz with size x tap scale 1: an impulse on
// its audio input leaves 0.5 at once and 0.99 + 0.5 x 0.5 after its tap
// time, on its output (x 0.355, inverted for output 3), and nothing between.
struct TapCase {
    const char* name;
    bool right;
    std::size_t input;
    std::size_t output;
    // At 50 kHz the tap times come out as whole samples, for example 110 ms * 50 = 5500, so no
    // echo is split over two samples.
    std::size_t delay; // samples: the tap time in ms x 50
};

class CombBankTaps : public ::testing::TestWithParam<TapCase> {};

TEST_P(CombBankTaps, ImpulseReturnsAfterTheTapTime)
{
    const TapCase& c = GetParam();
    VRB::PRTSubpatcher_637 left;
    VRB::PRTSubpatcher_638 right;
    Bank b(c.right ? static_cast<VRB::CombBank&>(right) : left, 50000, 1);
    // The longest delay in the table is 8000 samples, and 17 blocks give 8704.
    const auto out = b.run(17, impulseAt(c.input));
    const double sign = c.output == 3 ? -1.0 : 1.0;
    EXPECT_DOUBLE_EQ(out[c.output][0], sign * 0.355 * 0.5);
    for (std::size_t i = 1; i < c.delay; ++i)
        ASSERT_EQ(out[c.output][i], 0.0) << i;
    EXPECT_NEAR(out[c.output][c.delay], sign * 0.355 * (0.99 + 0.5 * 0.5), 1e-12);
    // Exactly 0 here means that no part of the echo was interpolated onto the following sample.
    EXPECT_EQ(out[c.output][c.delay + 1], 0.0);
    // The other outputs must stay exactly silent, which ties the audio input to a single output.
    for (std::size_t o = 0; o < 4; ++o) {
        if (o != c.output) {
            EXPECT_EQ(out[o], std::vector<double>(out[o].size(), 0.0)) << o;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CombBankTaps,
                         ::testing::Values(TapCase{"comb01", false, 0, 0, 5500}, TapCase{"comb02", false, 1, 1, 8000},
                                           TapCase{"comb03", false, 2, 3, 2500}, TapCase{"comb04", false, 3, 2, 1250},
                                           TapCase{"comb05", false, 4, 3, 3450}, TapCase{"comb06", false, 5, 3, 4000},
                                           TapCase{"comb07", false, 6, 3, 3750}, TapCase{"comb08", true, 0, 0, 5500},
                                           TapCase{"comb09", true, 1, 1, 6750}, TapCase{"comb10", true, 2, 3, 2750},
                                           TapCase{"comb11", true, 3, 2, 150}, TapCase{"comb12", true, 4, 3, 1750},
                                           TapCase{"comb13", true, 5, 3, 1350}, TapCase{"comb14", true, 6, 3, 2600}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Output 3 adds its four combs in a fixed order: left ((y03 + y05) + y06) +
// y07, right ((y14 + y13) + y12) + y10. At the first sample every comb gives
// 0.5 x its input, so inputs of 2, 2^-52 and -2 make sums whose rounding
// shows the order: 1 + 2^-53 rounds back to 1, while -1 + 2^-53 is exact.
struct SumOrderCase {
    const char* name;
    bool right;
    // The index is the audio input. Inputs 2, 4, 5 and 6 feed output 3, as combs 03, 05, 06, 07 on
    // the left and 10, 12, 13, 14 on the right. The other three feed outputs 0 to 2 and stay 0.
    std::array<double, 7> inputs;
    // The value includes the factor -0.355 of output 3, which is why a sum of 0 is written as
    // -0.0; the comparison treats both zeros as equal.
    double expected;
};

class CombBankSumOrder : public ::testing::TestWithParam<SumOrderCase> {};

TEST_P(CombBankSumOrder, OutputThreeAddsInTheGivenOrder)
{
    const SumOrderCase& c = GetParam();
    VRB::PRTSubpatcher_637 left;
    VRB::PRTSubpatcher_638 right;
    Bank b(c.right ? static_cast<VRB::CombBank&>(right) : left, 48000, 1);
    const auto out = b.run(1, [&](std::size_t k, std::size_t i) { return i == 0 ? c.inputs[k] : 0.0; });
    EXPECT_EQ(out[3][0], c.expected);
}

constexpr double kTiny = 0x1p-52; // 0.5 x kTiny = 2^-53, half an ulp of 1

// On the right the combs are added from input 6 down to input 2, so those rows read backwards. In
// the last one -1 + 2^-53 + 2^-53 + 1 leaves 2^-52, because doubles just below 1 in magnitude are
// 2^-53 apart.
INSTANTIATE_TEST_SUITE_P(Table, CombBankSumOrder,
                         ::testing::Values(
                             // ((1 + e) + e) - 1 = 0; any other grouping leaves e or 2e
                             SumOrderCase{"leftSevenLast", false, {0, 0, 2, 0, kTiny, kTiny, -2}, -0.0},
                             SumOrderCase{"rightTenLast", true, {0, 0, -2, 0, kTiny, kTiny, 2}, -0.0},
                             // ((1 + e) - 1) + 0 = 0, while ((1 - 1) + e) = e
                             SumOrderCase{"leftFiveBeforeSix", false, {0, 0, 2, 0, kTiny, -2, 0}, -0.0},
                             SumOrderCase{"rightThirteenBeforeTwelve", true, {0, 0, 0, 0, -2, kTiny, 2}, -0.0},
                             // ((-1 + e) + e) + 1 = 2^-52
                             SumOrderCase{
                                 "rightFourteenFirst", true, {0, 0, 2, 0, kTiny, kTiny, -2}, -0x1p-52 * 0.355}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Both banks against the plain per-sample model, bit for bit, with the
// product held over some blocks and moving within others.
TEST(CombBank, BothBanksMatchThePlainModel)
{
    constexpr int kBlocks = 40;
    constexpr double kRate = 44100;
    const auto signal = [](std::size_t k, std::size_t i) {
        const double t = static_cast<double>(i);
        return std::sin(0.011 * t * static_cast<double>(k + 1)) * std::exp(-t / 9000.0) + (i == 0 ? 1.0 : 0.0);
    };
    // Size is held for 8 blocks and the tap scale for 16, so the run covers a constant product of
    // 0.9 * 1.2 = 1.08, then a moving size alone, then both moving.
    const auto size = [](std::size_t i) {
        return i < 8 * kBlock ? 0.9 : 0.5 + 0.4 * std::sin(static_cast<double>(i) / 3000.0);
    };
    const auto tapScale = [](std::size_t i) {
        // The sawtooth falls back to 0.8 every 5000 samples, which is no multiple of 512, so the
        // product also jumps in the middle of a block.
        return i < 16 * kBlock ? 1.2 : 0.8 + 0.00001 * static_cast<double>(i % 5000);
    };
    for (bool right : {false, true}) {
        VRB::PRTSubpatcher_637 leftBank;
        VRB::PRTSubpatcher_638 rightBank;
        Bank b(right ? static_cast<VRB::CombBank&>(rightBank) : leftBank, kRate, 1);
        tankref::CombBank model(right);
        for (int block = 0; block < kBlocks; ++block) {
            const std::size_t start = static_cast<std::size_t>(block) * kBlock;
            for (PRT::Index i = 0; i < kBlock; ++i) {
                b.size[i] = size(start + i);
                b.tapScale[i] = tapScale(start + i);
            }
            // A call of run() counts from 0, so start is added to keep the bank and the model on
            // the same sample.
            const auto out = b.run(1, [&](std::size_t k, std::size_t i) { return signal(k, start + i); });
            for (PRT::Index i = 0; i < kBlock; ++i) {
                std::array<double, 7> x{};
                for (std::size_t k = 0; k < 7; ++k)
                    x[k] = signal(k, start + i);
                const auto e = model.tick(x, size(start + i), tapScale(start + i), kRate);
                // Comparing the bit patterns also tells 0.0 from -0.0, which == would not.
                for (std::size_t o = 0; o < 4; ++o)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(out[o][i]), std::bit_cast<std::uint64_t>(e[o]))
                        << right << " output " << o << " sample " << start + i;
            }
        }
    }
}

TEST(CombBank, DirectCurrentGainPerTapIsOnePointZeroFiveSevenNine)
{
    for (bool right : {false, true}) {
        VRB::PRTSubpatcher_637 left;
        VRB::PRTSubpatcher_638 rightBank;
        // Product 0.01 keeps every delay short so the combs settle quickly.
        Bank b(right ? static_cast<VRB::CombBank&>(rightBank) : left, 44100, 0.01);
        const auto out = b.run(40, [](std::size_t, std::size_t) { return 1.0; });
        const std::size_t last = out[0].size() - 1;
        // For a constant input of 1 the comb settles at y = 0.5 + 0.99 + 0.5 y, so y = 2.98, and
        // 2.98 * 0.355 = 1.0579.
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k][last], 1.0579, 1e-12) << k;
        // Output 3 sums four combs that settle at the same level and inverts the result.
        EXPECT_NEAR(out[3][last], -4 * 1.0579, 1e-12);
    }
}

TEST(CombBank, ProductTenHoldsTheSecondCombAtOneSecond)
{
    VRB::PRTSubpatcher_637 left;
    Bank b(left, 44100, 10); // comb_tilde_02: 1600 ms, held at 44100 samples
    // The tap time of 160 ms times 10 would be 70560 samples, but the delay stops at one second.
    // 87 is the smallest number of blocks that reaches sample 44100, since 86 end at 44032.
    const auto out = b.run(87, impulseAt(1));
    EXPECT_EQ(out[1][44099], 0.0);
    EXPECT_DOUBLE_EQ(out[1][44100], 0.355 * (0.99 + 0.5 * 0.5));
}

// Whole blocks, with the product held or moving within the block, give the
// numbers of the same signals run one sample per block.
TEST(CombBank, BlocksGiveTheNumbersOfSingleSamples)
{
    constexpr int kBlocks = 20;
    const auto signal = [](std::size_t k, std::size_t i) {
        return std::sin(0.013 * static_cast<double>(i * (k + 2))) + (i == 0 ? 1.0 : 0.0);
    };
    const auto held = [](std::size_t) { return 0.83; };
    const auto moving = [](std::size_t i) { return 0.4 + 0.001 * static_cast<double>(i % 700); };
    // The two lambdas have different types, so they are wrapped in std::function to stand in one
    // list.
    for (const auto& product : {std::function<double(std::size_t)>(held), std::function<double(std::size_t)>(moving)}) {
        // Two separate banks are needed because both runs must start from empty delay lines.
        VRB::PRTSubpatcher_638 whole, single;
        Bank blocks(whole, 48000, 1), samples(single, 48000, 1);
        std::vector<std::vector<double>> expected(4), actual(4);
        for (std::size_t i = 0; i < kBlocks * kBlock; ++i) {
            // With n = 1 only element 0 of the size buffer is read, so the product for sample i
            // goes there.
            samples.size[0] = product(i);
            const auto one = samples.run(
                1, [&](std::size_t k, std::size_t) { return signal(k, i); }, 1);
            for (std::size_t k = 0; k < 4; ++k)
                expected[k].push_back(one[k][0]);
        }
        for (std::size_t b = 0; b < kBlocks; ++b) {
            for (PRT::Index i = 0; i < kBlock; ++i)
                blocks.size[i] = product(static_cast<std::size_t>(b) * kBlock + i);
            const auto out = blocks.run(1, [&](std::size_t k, std::size_t i) { return signal(k, b * kBlock + i); });
            for (std::size_t k = 0; k < 4; ++k)
                actual[k].insert(actual[k].end(), out[k].begin(), out[k].end());
        }
        EXPECT_EQ(actual, expected);
    }
}

TEST(CombBank, EmptyBlockChangesNothing)
{
    VRB::PRTSubpatcher_637 a, c;
    Bank withEmpty(a, 48000, 0.7), plain(c, 48000, 0.7);
    auto signal = [](std::size_t k, std::size_t i) { return std::sin(0.01 * static_cast<double>(i * (k + 1))); };
    const auto first = withEmpty.run(1, signal);
    // With n = 0 process() is called with valid pointers but no samples, and must move neither the
    // ring position nor the stored signal.
    withEmpty.run(1, signal, 0);
    const auto second = withEmpty.run(3, signal);
    // The input runs on here up to sample 2047, whereas the calls above restarted it, so only the
    // first block can be compared with this run.
    const auto reference = plain.run(4, signal);
    for (std::size_t k = 0; k < 4; ++k) {
        std::vector<double> joined = first[k];
        joined.insert(joined.end(), second[k].begin(), second[k].end());
        // The second run restarts the input pattern at sample 0.
        EXPECT_EQ(std::vector<double>(joined.begin(), joined.begin() + kBlock),
                  std::vector<double>(reference[k].begin(), reference[k].begin() + kBlock));
    }
    // Same input after the empty block as a bank that never saw it.
    VRB::PRTSubpatcher_637 d;
    Bank fresh(d, 48000, 0.7);
    fresh.run(1, signal);
    // The fresh bank received the same calls apart from the empty one, so its three blocks must
    // equal second exactly.
    EXPECT_EQ(fresh.run(3, signal), second);
}

struct PrepareCase {
    const char* name;
    double rate;
    PRT::Index block;
    bool force;
    bool keepsTail;
};

class CombBankPrepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(CombBankPrepare, KeepsTheTailOnlyWhenNothingChanged)
{
    const PrepareCase& c = GetParam();
    VRB::PRTSubpatcher_638 right;
    Bank b(right, 44100, 1);
    // One block is 512 samples and the delay is 4851, so the impulse is still inside the line when
    // the bank is prepared again.
    b.run(1, impulseAt(0));
    b.bank.prepareToProcess(c.rate, c.block, c.force);
    // This call brings the bank back to the rate and block size used by run(). It changes nothing
    // after "same" or "forced", so those two rows depend on the first call alone. NaN compares
    // unequal to any rate and therefore counts as a change.
    b.bank.prepareToProcess(44100, kBlock, false);
    // With silent input only a kept line can sound. The echo is due at sample 4851 - 512 = 4339 of
    // this run, within its 5120 samples.
    const auto out = b.run(10, [](std::size_t, std::size_t) { return 0.0; });
    double energy = 0;
    for (double v : out[0])
        energy += v * v;
    EXPECT_EQ(energy > 0, c.keepsTail);
}

INSTANTIATE_TEST_SUITE_P(Table, CombBankPrepare,
                         ::testing::Values(PrepareCase{"same", 44100, kBlock, false, true},
                                           PrepareCase{"forced", 44100, kBlock, true, false},
                                           PrepareCase{"newRate", 48000, kBlock, false, false},
                                           PrepareCase{"nanRate", std::numeric_limits<double>::quiet_NaN(), kBlock,
                                                       false, false},
                                           PrepareCase{"newBlockSize", 44100, 256, false, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CombBank, DataReferencesAreTheCombLinesFromTwentyFour)
{
    VRB::PRTSubpatcher_637 left;
    VRB::PRTSubpatcher_638 right;
    Bank l(left, 44100, 1), r(right, 44100, 1);
    EXPECT_EQ(left.dataRefCount(), 14);
    // Seven combs with two lines each take the indices 24 to 37, so 23 and 38 lie just outside and
    // must give null.
    EXPECT_EQ(left.dataRefAt(23), nullptr);
    EXPECT_EQ(left.dataRefAt(38), nullptr);
    for (int k = 0; k < 14; ++k) {
        // Even k is the feedforward line and odd k the feedback line of comb k / 2. For k = 5 the
        // index is 29, and the names are comb_tilde_03_feedBack_bufferobj on the left and
        // comb_tilde_10_feedBack_bufferobj on the right.
        const int comb = k / 2;
        const auto ref = static_cast<PRT::Index>(24 + k);
        const std::string line = k % 2 == 0 ? "feedForward" : "feedBack";
        char leftName[64], rightName[64];
        std::snprintf(leftName, sizeof leftName, "comb_tilde_%02d_%s_bufferobj", comb + 1, line.c_str());
        std::snprintf(rightName, sizeof rightName, "comb_tilde_%02d_%s_bufferobj", comb + 8, line.c_str());
        ASSERT_NE(left.dataRefAt(ref), nullptr);
        EXPECT_STREQ(left.dataRefAt(ref)->getName(), leftName);
        EXPECT_STREQ(right.dataRefAt(ref)->getName(), rightName);
        EXPECT_EQ(left.dataRefAt(ref)->getIndex(), 24 + k);
        EXPECT_STREQ(left.dataRefAt(ref)->getKind(), "buffer~");
        EXPECT_TRUE(left.dataRefAt(ref)->isInternal());
        // 65536 is the smallest power of two that holds one second at 44100 Hz, the longest delay,
        // and the factor 8 is the size of a double in bytes.
        EXPECT_EQ(left.dataRefAt(ref)->getSize(), 65536u * 8);
    }
}

} // namespace

} // namespace comb_bank_test
