// The lane forms of min, max, clamp and abs give in each lane exactly what
// the scalar std::min, std::max, std::clamp and std::abs give, NaNs and
// signed zeros included, so that a kernel run in lanes keeps the scalar
// kernel's numbers bit for bit.
#include "patch/common/DoublePairOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace double_pair_ops_test {

namespace {

namespace lanes = VRB::lanes;
using VRB::DoublePair;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The values where the scalar functions' order of operands shows: NaN on
// either side, +0 against -0 either way, infinities and plain numbers.
const std::vector<double> kValues{kNaN, -kNaN, 0.0, -0.0, 1.5, -2.25, kInf, -kInf, 5e-324};

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// std::min(a, b) is (b < a) ? b : a: a NaN on either side gives a, and of +0
// and -0 it gives a; std::max likewise with a < b. Each pair of values goes
// through both lanes, in both orders of the lanes.
TEST(DoublePairOps, MinAndMaxAreStdMinAndStdMaxInEachLane)
{
    for (double a : kValues)
        for (double b : kValues)
            for (double other : {0.5, kNaN, -0.0}) {
                const DoublePair lo = lanes::min(DoublePair{a, other}, DoublePair{b, other});
                const DoublePair hi = lanes::max(DoublePair{other, a}, DoublePair{other, b});
                EXPECT_EQ(bits(lo[0]), bits(std::min(a, b))) << "min(" << a << ", " << b << ")";
                EXPECT_EQ(bits(lo[1]), bits(std::min(other, other)));
                EXPECT_EQ(bits(hi[1]), bits(std::max(a, b))) << "max(" << a << ", " << b << ")";
                EXPECT_EQ(bits(hi[0]), bits(std::max(other, other)));
            }
}

// The cases written out: the first operand wins every tie and every NaN.
TEST(DoublePairOps, TheFirstOperandWinsTiesAndNaNs)
{
    const DoublePair zeros = lanes::min(DoublePair{0.0, -0.0}, DoublePair{-0.0, 0.0});
    EXPECT_FALSE(std::signbit(zeros[0]));
    EXPECT_TRUE(std::signbit(zeros[1]));
    const DoublePair maxZeros = lanes::max(DoublePair{-0.0, 0.0}, DoublePair{0.0, -0.0});
    EXPECT_TRUE(std::signbit(maxZeros[0]));
    EXPECT_FALSE(std::signbit(maxZeros[1]));
    const DoublePair nanFirst = lanes::min(DoublePair{kNaN, kNaN}, DoublePair{1.0, -1.0});
    EXPECT_TRUE(std::isnan(nanFirst[0]));
    EXPECT_TRUE(std::isnan(nanFirst[1]));
    const DoublePair nanSecond = lanes::max(DoublePair{1.0, -1.0}, DoublePair{kNaN, kNaN});
    EXPECT_EQ(nanSecond[0], 1.0);
    EXPECT_EQ(nanSecond[1], -1.0);
}

// std::clamp(v, lo, hi) is v < lo ? lo : (hi < v ? hi : v), so a NaN v stays;
// std::abs clears the sign bit, of -0 and of a NaN too.
TEST(DoublePairOps, ClampAndAbsAreStdClampAndStdAbsInEachLane)
{
    for (double v : kValues)
        for (const auto& [lo, hi] : {std::pair{-1.0, 1.0}, std::pair{0.0, 0.0}, std::pair{-0.0, 0.0}}) {
            const DoublePair c = lanes::clamp(DoublePair{v, -v}, lo, hi);
            EXPECT_EQ(bits(c[0]), bits(std::clamp(v, lo, hi))) << v << " in " << lo << ".." << hi;
            EXPECT_EQ(bits(c[1]), bits(std::clamp(-v, lo, hi))) << -v << " in " << lo << ".." << hi;
        }
    for (double v : kValues) {
        const DoublePair a = lanes::abs(DoublePair{v, -v});
        EXPECT_EQ(bits(a[0]), bits(std::abs(v))) << v;
        EXPECT_EQ(bits(a[1]), bits(std::abs(-v))) << -v;
    }
}

} // namespace

} // namespace double_pair_ops_test
