// Two one-pole low-passes in one pass give exactly the numbers of each
// filter's own recursion, y := a·x + (1 − a)·y with a = 1 − e^(−2π·f/sr),
// with one cutoff per block or a cutoff signal.
#include "testsupport/KernelPeers.h"
#include "patch/filters/OnePoleLowpass.h"

#include "testsupport/LcgNoise.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace one_pole_lowpass_pair_test {

namespace {

using VRB::OnePoleLowpass;

std::vector<double> noise(std::size_t n, std::uint32_t seed) { return testsupport::lcgNoise(n, seed); }

// The recursion written out per sample, with the coefficient from the cutoff.
struct PlainLowpass {
    double y = 0;
    void run(const double* x, double cutoff, double sr, double* out, std::size_t n)
    {
        const double a = std::clamp(1.0 - std::exp((cutoff * -2.0 * std::numbers::pi) / sr), 0.00001, 0.99999);
        const double b = 1.0 - a;
        for (std::size_t i = 0; i < n; ++i) {
            y = a * x[i] + b * y;
            out[i] = y;
        }
    }
};

struct PairCase {
    const char* name;
    double cutoffFirst[3]; // per block group: blocks 0-1, 2-3, 4
    double cutoffSecond[3];
    bool inPlace;
};

class OnePoleLowpassPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(OnePoleLowpassPair, MatchesEachRecursionBitForBit)
{
    const PairCase& c = GetParam();
    constexpr double sr = 48000;
    constexpr std::size_t n = 97;
    constexpr int blocks = 5;
    const std::vector<double> inA = noise(n * blocks, 3), inB = noise(n * blocks, 4);
    OnePoleLowpass first, second;
    first.prepare(sr, n);
    second.prepare(sr, n);
    PlainLowpass plainA, plainB;
    for (int b = 0; b < blocks; ++b) {
        const double fa = c.cutoffFirst[b / 2], fb = c.cutoffSecond[b / 2];
        const auto from = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(b) * n);
        const auto to = from + static_cast<std::ptrdiff_t>(n);
        std::vector<double> xa(inA.begin() + from, inA.begin() + to);
        std::vector<double> xb(inB.begin() + from, inB.begin() + to);
        std::vector<double> ea(n), eb(n);
        plainA.run(xa.data(), fa, sr, ea.data(), n);
        plainB.run(xb.data(), fb, sr, eb.data(), n);
        std::vector<double> oa(n), ob(n);
        double* outA = c.inPlace ? xa.data() : oa.data();
        double* outB = c.inPlace ? xb.data() : ob.data();
        OnePoleLowpass::processPair(first, xa.data(), fa, outA, second, xb.data(), fb, outB, sr, n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(outA[i], ea[i]) << c.name << " first, block " << b << " sample " << i;
            ASSERT_EQ(outB[i], eb[i]) << c.name << " second, block " << b << " sample " << i;
        }
        EXPECT_EQ(testsupport::OnePolePeer::y(first), plainA.y) << c.name;
        EXPECT_EQ(testsupport::OnePolePeer::y(second), plainB.y) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OnePoleLowpassPair,
                         ::testing::Values(PairCase{"apart", {2000, 2000, 500}, {800, 12000, 12000}, false},
                                           PairCase{"inPlace", {300, 9000, 40}, {5000, 5000, 700}, true}),
                         [](const ::testing::TestParamInfo<PairCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Two filters on one cutoff signal: each sample's coefficient from that
// sample's cutoff divided by the divisor, the recursion written out per
// sample, the first filter over the whole block before the second (so an
// output that is the other filter's input or the cutoff is read as written).
struct PlainSignalLowpass {
    double y = 0;
    void run(const double* x, const double* cutoff, double divisor, double sr, double* out, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const double f = cutoff[i] / divisor;
            const double raw = 1.0 - std::exp((f * -2.0 * std::numbers::pi) / sr);
            // Held to 0.00001..0.99999; a NaN lands on the lower limit.
            const double a = raw > 0.00001 ? std::min(raw, 0.99999) : 0.00001;
            y = a * x[i] + (1.0 - a) * y;
            out[i] = y;
        }
    }
};

// Where each filter writes: its own array, its own input, the other filter's
// input, the cutoff signal, or one array for both.
enum class Outputs { Apart, InPlace, FirstOnSecondInput, SecondOnFirstInput, FirstOnCutoff, OneArray };

struct SignalCase {
    const char* name;
    Outputs outputs;
};

class OnePoleLowpassSignalPair : public ::testing::TestWithParam<SignalCase> {};

TEST_P(OnePoleLowpassSignalPair, MatchesEachRecursionBitForBit)
{
    const SignalCase& c = GetParam();
    constexpr double sr = 44100;
    constexpr double divisor = 1.8;
    constexpr std::size_t n = 64;
    constexpr int blocks = 4;
    const std::vector<double> inA = noise(n * blocks, 5), inB = noise(n * blocks, 6);
    OnePoleLowpass first, second;
    first.prepare(sr, n);
    second.prepare(sr, n);
    PlainSignalLowpass plainA, plainB;
    for (int b = 0; b < blocks; ++b) {
        const auto from = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(b) * n);
        const auto to = from + static_cast<std::ptrdiff_t>(n);
        // Arrays: 0 and 1 the inputs, 2 the cutoff, 3 and 4 spare outputs.
        std::vector<std::vector<double>> arrays(5, std::vector<double>(n));
        std::copy(inA.begin() + from, inA.begin() + to, arrays[0].begin());
        std::copy(inB.begin() + from, inB.begin() + to, arrays[1].begin());
        // Held stretches, a step on every sample for a while, and a NaN.
        for (std::size_t i = 0; i < n; ++i)
            arrays[2][i] = i < 20 ? 3000.0 * (b + 1) : (i < 40 ? 500.0 + 97.0 * static_cast<double>(i) : 12000.0);
        arrays[2][45] = std::nan("");
        const std::size_t outFirst[] = {3, 0, 1, 3, 2, 3};
        const std::size_t outSecond[] = {4, 1, 4, 0, 4, 3};
        const auto k = static_cast<std::size_t>(c.outputs);
        std::vector<std::vector<double>> expected = arrays;
        plainA.run(expected[0].data(), expected[2].data(), divisor, sr, expected[outFirst[k]].data(), n);
        plainB.run(expected[1].data(), expected[2].data(), divisor, sr, expected[outSecond[k]].data(), n);
        OnePoleLowpass::processPair(first, arrays[0].data(), arrays[outFirst[k]].data(), second, arrays[1].data(),
                                    arrays[outSecond[k]].data(), arrays[2].data(), divisor, sr, n);
        // Bit for bit, the cutoff's NaN included.
        for (std::size_t a = 0; a < arrays.size(); ++a)
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(arrays[a][i]), std::bit_cast<std::uint64_t>(expected[a][i]))
                    << c.name << " array " << a << ", block " << b << " sample " << i << ": " << arrays[a][i]
                    << " against " << expected[a][i];
        EXPECT_EQ(testsupport::OnePolePeer::y(first), plainA.y) << c.name;
        EXPECT_EQ(testsupport::OnePolePeer::y(second), plainB.y) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OnePoleLowpassSignalPair,
                         ::testing::Values(SignalCase{"apart", Outputs::Apart}, SignalCase{"inPlace", Outputs::InPlace},
                                           SignalCase{"firstOnSecondInput", Outputs::FirstOnSecondInput},
                                           SignalCase{"secondOnFirstInput", Outputs::SecondOnFirstInput},
                                           SignalCase{"firstOnCutoff", Outputs::FirstOnCutoff},
                                           SignalCase{"oneArray", Outputs::OneArray}),
                         [](const ::testing::TestParamInfo<SignalCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace

} // namespace one_pole_lowpass_pair_test
