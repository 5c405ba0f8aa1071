// Two one-pole low-passes in one pass give exactly the numbers of each
// filter's own recursion, y := a·x + (1 − a)·y with a = 1 − e^(−2π·f/sr).
#include "testsupport/KernelPeers.h"
#include "patch/filters/OnePoleLowpass.h"

#include "testsupport/LcgNoise.h"
#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace

} // namespace one_pole_lowpass_pair_test
