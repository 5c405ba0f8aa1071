// The filter-coefficient designer and the second-order section.
#include "testsupport/KernelPeers.h"
#include "testsupport/FilterResponse.h"
#include "patch/filters/Biquad.h"
#include "runtime/GeneratedSubpatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace biquad_designer_test {

namespace {

using VRB::BiquadCoefficients;
using VRB::filtercoeff;

// Coefficient sets come out of filtercoeff and are checked against stored numbers, against closed
// formulas, against the measured response in dB, or against a second design that must agree. The
// helper here stores type, gain and Q before it calls frequency_set, because the setters alone
// design nothing. Later tests keep one filtercoeff object instead, to follow which calls lead to a
// new design and which leave the coefficients alone. The last test runs a BiquadSection with fixed
// coefficients and follows its state through block borders and set-up.
BiquadCoefficients design(std::int64_t type, double hz, double gain, double q, double rate)
{
    filtercoeff f;
    f.setType(type);
    f.setGain(gain);
    f.setQ(q);
    return f.frequency_set(hz, rate);
}

// A tolerance of 0 asks for equal values, and a NaN on either side fails at any tolerance.
void expectCoefficients(const BiquadCoefficients& k, const BiquadCoefficients& expected, double tolerance)
{
    EXPECT_NEAR(k.a0, expected.a0, tolerance);
    EXPECT_NEAR(k.a1, expected.a1, tolerance);
    EXPECT_NEAR(k.a2, expected.a2, tolerance);
    EXPECT_NEAR(k.b1, expected.b1, tolerance);
    EXPECT_NEAR(k.b2, expected.b2, tolerance);
}

struct CoefficientCase {
    std::int64_t type;
    double hz;
    double rate;
    // Listed in the order a0, a1, a2, b1, b2, with a0 to a2 feeding forward and b1, b2 feeding
    // back.
    BiquadCoefficients expected;
};

class DesignerCoefficients : public ::testing::TestWithParam<CoefficientCase> {};

TEST_P(DesignerCoefficients, MatchTheCookbookAtQ07)
{
    // The gain is 1, so the peak rows (type 4) come out with a0 = 1, a1 = b1 and a2 = b2:
    // numerator and denominator cancel.
    const CoefficientCase c = GetParam();
    expectCoefficients(design(c.type, c.hz, 1, 0.7, c.rate), c.expected, 1e-11);
}

// The numbers are rounded to at most 12 significant digits, an error of up to 5e-12 near 2, which
// the tolerance of 1e-11 covers.
INSTANTIATE_TEST_SUITE_P(
    ToneDefaults, DesignerCoefficients,
    ::testing::Values(
        CoefficientCase{1, 20, 48000, {0.998131786584, -1.99626357317, 0.998131786584, -1.99626015262, 0.996266993715}},
        CoefficientCase{1, 20, 44100, {0.997966741855, -1.99593348371, 0.997966741855, -1.99592943208, 0.995937535334}},
        CoefficientCase{0, 20000, 48000, {0.6874830435, 1.374966087, 0.6874830435, 1.27624796347, 0.473684210526}},
        CoefficientCase{
            0, 20000, 44100, {0.811849624871, 1.62369924974, 0.811849624871, 1.58857220628, 0.658826293208}},
        CoefficientCase{4, 2550, 48000, {1, -1.53126343902, 0.62071723053, -1.53126343902, 0.62071723053}},
        CoefficientCase{4, 2550, 44100, {1, -1.4909811026, 0.595102281133, -1.4909811026, 0.595102281133}}));

struct ResponseCase {
    const char* name;
    std::int64_t type;
    double gainDb;
    double q;
    double expectedDb;
};

class DesignerResponseAtCentre : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(DesignerResponseAtCentre, GivesTheDesignedGainAtF0)
{
    const ResponseCase c = GetParam();
    constexpr double rate = 48000, f0 = 1000;
    // The designer takes a linear gain, so dB are converted first: 6 dB becomes 10^0.3, about
    // 1.995, and 0 dB becomes 1.
    const BiquadCoefficients k = design(c.type, f0, std::pow(10, c.gainDb * 0.05), c.q, rate);
    EXPECT_NEAR(testsupport::responseDb(k, f0, rate), c.expectedDb, 0.001) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Types, DesignerResponseAtCentre,
    ::testing::Values(ResponseCase{"low-pass gives Q", 0, 0, 0.7, -3.098}, ResponseCase{"high-pass", 1, 0, 0.7, -3.098},
                      ResponseCase{"peak +6 dB", 4, 6, 0.7, 6.000}, ResponseCase{"low shelf +6 dB", 5, 6, 1, 3.000},
                      ResponseCase{"high shelf +6 dB", 6, 6, 1, 3.000}, ResponseCase{"resonant Q 2", 7, 0, 2, 6.021}));

TEST(Designer, AllPassIsFlatEverywhere)
{
    constexpr double rate = 48000;
    const BiquadCoefficients k = design(8, 1000, 1, 0.7, rate);
    for (double hz : {20.0, 200.0, 1000.0, 5000.0, 20000.0})
        EXPECT_NEAR(testsupport::responseDb(k, hz, rate), 0, 1e-9) << hz;
}

// The cases the designer settles on its own, one row each.
struct EdgeCase {
    const char* name;
    std::int64_t type;
    double hz;
    double gain;
    double q;
    // The same design written with the inputs the designer turns the case into.
    std::int64_t sameAsType;
    double sameAsHz;
    double sameAsGain;
    double sameAsQ;
};

class DesignerEdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(DesignerEdgeCases, DesignAsTheirSettledInputs)
{
    const EdgeCase c = GetParam();
    const BiquadCoefficients k = design(c.type, c.hz, c.gain, c.q, 48000);
    const BiquadCoefficients same = design(c.sameAsType, c.sameAsHz, c.sameAsGain, c.sameAsQ, 48000);
    // Tolerance 0: the settled input has to lead to the same numbers, not just to a close design.
    expectCoefficients(k, same, 0);
}

// Both designs of a row run at 48000, so fs/2 is 24000 and a request for 30000 Hz lands there.
INSTANTIATE_TEST_SUITE_P(Settled, DesignerEdgeCases,
                         ::testing::Values(EdgeCase{"0 Hz is 1 Hz", 0, 0, 1, 0.7, 0, 1, 1, 0.7},
                                           EdgeCase{"-5 Hz is 1 Hz", 4, -5, 2, 0.7, 4, 1, 2, 0.7},
                                           EdgeCase{"above fs/2 is fs/2", 1, 30000, 1, 0.7, 1, 24000, 1, 0.7},
                                           EdgeCase{"Q 0 is 1e-9", 2, 1000, 1, 0, 2, 1000, 1, 1e-9},
                                           EdgeCase{"Q -1 is 1e-9", 3, 1000, 1, -1, 3, 1000, 1, 1e-9}));

// Q′ = max(Q, 1e−9): a Q at or below 1e−9 designs with α = s / (2·1e−9).
// For the resonant band-pass, a0 = α·Q′·J = (s/2) / (α + 1) ≈ Q′.
TEST(Designer, TheSmallestQUsedIsOneBillionth)
{
    constexpr double rate = 48000, hz = 1000;
    const double c = std::cos(6.283185307179586 / rate * hz);
    const double s = std::sin(6.283185307179586 / rate * hz);
    const struct {
        // 1e-12 lies below the limit and is raised to 1e-9, while 2e-9 lies above it and is used
        // as given.
        double q, used;
    } rows[] = {{0, 1e-9}, {-1, 1e-9}, {1e-12, 1e-9}, {2e-9, 2e-9}};
    for (const auto& r : rows) {
        const double alpha = s * 0.5 * (1 / r.used);
        const double j = 1 / (alpha + 1);
        const BiquadCoefficients expected{alpha * r.used * j, 0, -alpha * r.used * j, -2 * c * j, (1 - alpha) * j};
        const BiquadCoefficients k = design(7, hz, 1, r.q, rate);
        // The tolerance is relative because a0 is itself only about 1e-9; an absolute 1e-12 would
        // let an error of a thousandth pass.
        EXPECT_NEAR(k.a0, expected.a0, 1e-12 * std::abs(expected.a0)) << r.q;
        // a0 = Q′·α / (α + 1) falls short of Q′ by about 1/α. Here s is about 0.1305, so α is
        // about 6.5e7 for Q′ = 1e-9 and the shortfall 1.5e-8; for 2e-9 it is 3.1e-8. Both stay
        // within 1e-7.
        EXPECT_NEAR(k.a0, r.used, 1e-7 * r.used) << r.q;
        EXPECT_EQ(k.a1, 0) << r.q;
        EXPECT_NEAR(k.a2, expected.a2, 1e-12 * std::abs(expected.a2)) << r.q;
        EXPECT_NEAR(k.b1, expected.b1, 1e-12 * std::abs(expected.b1)) << r.q;
        // b2 is close to -1 here, so an absolute tolerance serves.
        EXPECT_NEAR(k.b2, expected.b2, 1e-15) << r.q;
    }
}

TEST(Designer, TableOfFixedResults)
{
    constexpr double rate = 48000;
    const double c = std::cos(2 * std::numbers::pi * 1000 / rate);
    struct Row {
        const char* name;
        BiquadCoefficients got;
        BiquadCoefficients expected;
    };
    filtercoeff fresh;
    // An object that has designed nothing holds all zeros, which would give silence, whereas type
    // 15 passes the input and ignores its gain of 3. A peak with gain 0 or below gets equal
    // numerator and denominator, so it too leaves the signal unchanged.
    const std::vector<Row> rows{
        {"before any design", fresh.coefficients(), {0, 0, 0, 0, 0}},
        {"type 15 passes", design(15, 1000, 3, 0.7, rate), {1, 0, 0, 0, 0}},
        {"peak, gain 0", design(4, 1000, 0, 0.7, rate), {1, -2 * c, 1, -2 * c, 1}},
        {"peak, gain -1", design(4, 1000, -1, 0.7, rate), {1, -2 * c, 1, -2 * c, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        expectCoefficients(r.got, r.expected, 1e-15);
    }
}

TEST(Designer, GainTypesWithNoGainHaveZeroFeedForward)
{
    for (std::int64_t type : {9, 10, 12, 14}) {
        for (double gain : {0.0, -2.0}) {
            const BiquadCoefficients k = design(type, 1000, gain, 0.7, 48000);
            SCOPED_TRACE(testing::Message() << "type " << type << " gain " << gain);
            EXPECT_EQ(k.a0, 0);
            EXPECT_EQ(k.a1, 0);
            // Type 14 puts the gain straight into a2, so -2 appears there as -2, while the other
            // three types give 0 for a negative gain.
            EXPECT_EQ(k.a2, type == 14 ? gain : 0.0);
            EXPECT_TRUE(std::isfinite(k.b1) && std::isfinite(k.b2));
        }
    }
}

TEST(Designer, GainVariantsScaleTheFeedForwardByTheGain)
{
    // Types 9-14 are 0, 1, 2, 3, 7, 8 times the gain (type 14's a2 is the gain).
    const std::pair<std::int64_t, std::int64_t> pairs[] = {{9, 0}, {10, 1}, {11, 2}, {12, 3}, {13, 7}, {14, 8}};
    for (auto [scaled, plain] : pairs) {
        const BiquadCoefficients k = design(scaled, 1000, 2.5, 0.7, 48000);
        const BiquadCoefficients p = design(plain, 1000, 1, 0.7, 48000);
        SCOPED_TRACE(scaled);
        // Multiplying by the gain inside the design can round differently from scaling the
        // finished value, hence a tolerance here but exact equality for b1 and b2, which do not
        // depend on the gain.
        EXPECT_NEAR(k.a0, 2.5 * p.a0, 1e-12);
        EXPECT_NEAR(k.a1, 2.5 * p.a1, 1e-12);
        EXPECT_NEAR(k.a2, 2.5 * p.a2, 1e-12);
        EXPECT_EQ(k.b1, p.b1);
        EXPECT_EQ(k.b2, p.b2);
    }
}

TEST(Designer, SteepShelvesDesignWithoutTheRoot)
{
    // Gain 100 (A = 10) with slope 10: (A² + 1)/Q − (A − 1)² < 0, so β = 0,
    // which makes a0 = a2 and b2 = 1.
    for (std::int64_t type : {5, 6}) {
        // Worked out: (100 + 1)/10 - 81 = -70.9, whose square root would be NaN and spoil the
        // coefficients.
        const BiquadCoefficients k = design(type, 1000, 100, 10, 48000);
        EXPECT_DOUBLE_EQ(k.a0, k.a2) << type;
        EXPECT_DOUBLE_EQ(k.b2, 1) << type;
    }
}

TEST(Designer, DesignsOnlyWhenAnInputChanged)
{
    filtercoeff f(1);
    f.setQ(0.7);
    const BiquadCoefficients at48 = f.frequency_set(20, 48000);
    // Same inputs at another rate: no design, the 48 kHz coefficients stay.
    expectCoefficients(f.frequency_set(20, 44100), at48, 0);
    // A stored Q alone designs nothing until the next frequency.
    f.setQ(1);
    expectCoefficients(f.coefficients(), at48, 0);
    // The frequency is still 20, so it is the Q stored since the last design that makes this call
    // design again.
    const BiquadCoefficients q1 = f.frequency_set(20, 48000);
    EXPECT_NE(q1.a0, at48.a0);
    // After a NaN frequency the same inputs as before count as a change.
    f.frequency_set(std::numeric_limits<double>::quiet_NaN(), 48000);
    // The rate alone does not count as a change, as the 44100 call above shows. A different a0
    // therefore needs the NaN call to have displaced the remembered frequency of 20.
    EXPECT_NE(f.frequency_set(20, 44100).a0, q1.a0);
}

TEST(Designer, TypeOutsideTheRangeKeepsTheCoefficients)
{
    filtercoeff f(4);
    f.setGain(2);
    const BiquadCoefficients peak = f.frequency_set(1000, 48000);
    f.setType(16);
    expectCoefficients(f.frequency_set(1000, 48000), peak, 0);
    // The type is recorded as designed even though it produced no new coefficients.
    EXPECT_EQ(testsupport::DesignerPeer::designedType(f), 16);
    f.setType(-1);
    expectCoefficients(f.frequency_set(1000, 48000), peak, 0);
}

TEST(Designer, RedesignAtANewRateUsesTheLastDesignsInputs)
{
    filtercoeff f(1);
    f.setQ(0.7);
    f.frequency_set(20, 44100);
    // Calling frequency_set(20, 48000) would find its inputs unchanged and keep the 44.1 kHz
    // coefficients, so a rate change needs this call. The result has to match the 48 kHz row for
    // type 1 in the table above.
    f.redesignAt(48000);
    expectCoefficients(f.coefficients(),
                       {0.998131786584, -1.99626357317, 0.998131786584, -1.99626015262, 0.996266993715}, 1e-11);
    // With no earlier design there are no inputs to repeat, so the coefficients stay zero.
    filtercoeff never(1);
    never.redesignAt(48000);
    expectCoefficients(never.coefficients(), {0, 0, 0, 0, 0}, 0);
}

// A class that applies the set-up rule every owner of a section applies.
inline constexpr PRT::SubpatcherShape kNoSignals{};
// The using-declaration makes prepareWhenDue publicly callable, so the test can drive it directly.
struct OwnerRule : PRT::ShapedSubpatcher<kNoSignals> {
    using PRT::ShapedSubpatcher<kNoSignals>::prepareWhenDue;
};

TEST(BiquadSection, FiltersInDirectFormOneAcrossBlocks)
{
    VRB::BiquadSection s;
    // These are binary fractions, so the sums below are exact and can be compared with EXPECT_EQ.
    const BiquadCoefficients k{0.5, 0.25, 0.125, -0.5, 0.25};
    const std::vector<double> in{1, 2, 3, 4};
    std::vector<double> out(4);
    s.process(in.data(), out.data(), 2, k);
    // The third sample needs inputs 2 and 1 and outputs 1.5 and 0.5 from the first call, so the
    // result is right only if the section carries all four values over.
    s.process(in.data() + 2, out.data() + 2, 2, k);
    // y0 = 0.5; y1 = 1 + 0.25 + 0.25 = 1.5; y2 = 1.5 + 0.5 + 0.125 + 0.75 − 0.125 = 2.75;
    // y3 = 2 + 0.75 + 0.25 + 1.375 − 0.375 = 4.
    EXPECT_EQ(out, (std::vector<double>{0.5, 1.5, 2.75, 4}));
    // An owner prepares the section when its objects are due for set-up.
    bool setUp = false;
    OwnerRule owner;
    // setUp outlives the calls, so the first one prepares the section and marks it done; after
    // that only a forced call clears the state again.
    const auto ownerPrepares = [&](bool forced) { owner.prepareWhenDue(setUp, forced, s); };
    ownerPrepares(false);
    EXPECT_EQ(testsupport::BiquadSectionPeer::y1(s), 0);
    // One input of 1 gives 0.5·1 = 0.5 from cleared state, a nonzero y1 that shows whether the
    // next call clears it.
    s.process(in.data(), out.data(), 1, k);
    ownerPrepares(false); // set up already: the state stays
    EXPECT_EQ(testsupport::BiquadSectionPeer::y1(s), 0.5);
    ownerPrepares(true);
    EXPECT_EQ(testsupport::BiquadSectionPeer::y1(s), 0);
}

} // namespace

} // namespace biquad_designer_test
