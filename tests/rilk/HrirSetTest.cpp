// The HRIR set in memory: reading plain and scrambled ".bino" streams of the
// synthetic fixture, the scrambling itself, the normalisation and the
// consistency checks with their messages.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ferrix/hrirtools"
#include "ReportCapture.h"
#include "testsupport/SyntheticHrirSet.h"

namespace hrir_set_test {

namespace {

using ferrix::hrirtools;
using ferrix::matrix;
using testsupport::Stored;

const std::string kTableMismatch = "Corresponding table don't match to measures, please recompute data.";

hrirtools<float> readStream(const std::vector<char>& bytes) { return hrirtools<float>(std::span<const char>(bytes)); }

float largestMagnitude(const matrix<float>& values)
{
    float largest = 0;
    for (const float v : values)
        largest = std::max(largest, std::abs(v));
    return largest;
}

// An ear of the plain fixture set normalised as readbin does: times
// 0.9 / its largest magnitude (20 on the left, 10 on the right).
matrix<float> normalised(const matrix<float>& ear, double peak)
{
    matrix<float> out = ear;
    const auto gain = float(0.9 / peak);
    for (float& v : out)
        v *= gain;
    return out;
}

void expectSameElements(const matrix<float>& actual, const matrix<float>& expected)
{
    ASSERT_EQ(actual.rows(), expected.rows());
    ASSERT_EQ(actual.cols(), expected.cols());
    for (std::size_t k = 0; k < expected.numel(); ++k)
        ASSERT_EQ(actual(k), expected(k)) << "element " << k;
}

TEST(HrirSet, APlainStreamReadsNormalisedCheckedAndUnscrambled)
{
    const hrirtools<float> plain = testsupport::syntheticHrirSet(48000);
    const hrirtools<float> set = readStream(testsupport::binoStream(plain));
    EXPECT_TRUE(set.status);
    EXPECT_EQ(set.name, "");
    EXPECT_EQ(set.frequency, 48000);
    EXPECT_EQ(set.scrambled, 0);
    expectSameElements(set.azimuth, plain.azimuth);
    expectSameElements(set.elevation, plain.elevation);
    expectSameElements(set.left, normalised(plain.left, 20.0));
    expectSameElements(set.right, normalised(plain.right, 10.0));
    // 0.9 to float precision.
    EXPECT_FLOAT_EQ(largestMagnitude(set.left), 0.9f);
    EXPECT_FLOAT_EQ(largestMagnitude(set.right), 0.9f);
    EXPECT_TRUE(set.leftspectra.empty());
    EXPECT_TRUE(set.rightspectra.empty());
}

// Any flag other than 0 means scrambled (the writer writes 1); only a
// missing flag counts as 0.
TEST(HrirSet, AScrambledStreamReadsAsThePlainSetUnderAnyNonZeroFlag)
{
    const hrirtools<float> plain = testsupport::syntheticHrirSet();
    const std::vector<char> scrambledBytes = testsupport::binoStream(plain, Stored::scrambled);
    EXPECT_NE(scrambledBytes, testsupport::binoStream(plain));
    for (const std::uint32_t flag : {1u, 2u, 0xffffffffu, 0x80000000u, 0x100u}) {
        SCOPED_TRACE(flag);
        std::vector<char> bytes = scrambledBytes;
        for (std::size_t i = 0; i < 4; ++i)
            bytes[bytes.size() - 4 + i] = char(static_cast<unsigned char>(flag >> (8 * i)));
        const hrirtools<float> set = readStream(bytes);
        EXPECT_TRUE(set.status);
        EXPECT_EQ(set.scrambled, 0);
        expectSameElements(set.left, normalised(plain.left, 20.0));
        expectSameElements(set.right, normalised(plain.right, 10.0));
    }
}

TEST(HrirSet, AStreamWithoutItsLastFourBytesReadsAsAPlainSet)
{
    const hrirtools<float> plain = testsupport::syntheticHrirSet();
    std::vector<char> bytes = testsupport::binoStream(plain, Stored::scrambled);
    bytes.resize(bytes.size() - 4);
    const hrirtools<float> set = readStream(bytes);
    EXPECT_TRUE(set.status);
    EXPECT_EQ(set.scrambled, 0);
    // Taken as plain, the scrambled responses stay as they were stored.
    hrirtools<float> stored = plain;
    stored.crypto();
    expectSameElements(set.left, normalised(stored.left, 20.0));
    expectSameElements(set.right, normalised(stored.right, 10.0));
}

TEST(HrirSet, ScramblingThenUnscramblingGivesTheTablesBackExactly)
{
    const hrirtools<float> plain = testsupport::syntheticHrirSet();
    hrirtools<float> set = plain;
    set.crypto();
    EXPECT_EQ(set.scrambled, 1);
    EXPECT_FALSE(std::equal(set.left.begin(), set.left.end(), plain.left.begin()));
    EXPECT_FALSE(std::equal(set.right.begin(), set.right.end(), plain.right.begin()));
    set.crypto();
    EXPECT_EQ(set.scrambled, 0);
    expectSameElements(set.left, plain.left);
    expectSameElements(set.right, plain.right);
    expectSameElements(set.azimuth, plain.azimuth);
    expectSameElements(set.elevation, plain.elevation);
    EXPECT_TRUE(std::equal(set.table.begin(), set.table.end(), plain.table.begin()));
}

TEST(HrirSet, ScramblingPermutesRowsAndColumnsWithoutChangingValues)
{
    const hrirtools<float> plain = testsupport::syntheticHrirSet();
    hrirtools<float> set = plain;
    set.crypto();
    std::vector<float> before(plain.left.begin(), plain.left.end());
    std::vector<float> after(set.left.begin(), set.left.end());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    // Left sample t of measurement d is (d + 1) + (t + 1) / 16 (tap 0 of
    // measurement 0 aside): every stored row still holds one measurement.
    for (std::size_t r = 0; r < set.left.rows(); ++r) {
        float measurement = 0;
        for (std::size_t t = 0; t < set.left.cols(); ++t)
            if (set.left(r, t) != 20.0f)
                measurement = std::floor(set.left(r, t));
        for (std::size_t t = 0; t < set.left.cols(); ++t) {
            if (set.left(r, t) != 20.0f) {
                EXPECT_EQ(std::floor(set.left(r, t)), measurement) << "row " << r;
            }
        }
    }
}

TEST(HrirSet, ScramblingMovesRowsAndTapsByTheFormatsPermutations)
{
    // With K = 2718.2818284590452 the permutation of size 8 sends row i to
    // column p(i) = 0, 3, 5, 1, 7, 2, 4, 6; R L C then holds L(p(i), q(j)),
    // q the inverse of p: 0, 3, 5, 1, 6, 2, 7, 4. Sets scrambled with
    // another K do not come back, so the constant is part of the format.
    const std::size_t p[] = {0, 3, 5, 1, 7, 2, 4, 6};
    const std::size_t q[] = {0, 3, 5, 1, 6, 2, 7, 4};
    const hrirtools<float> plain = testsupport::syntheticHrirSet();
    ASSERT_EQ(plain.left.rows(), 8u);
    ASSERT_EQ(plain.left.cols(), 8u);
    hrirtools<float> set = plain;
    set.crypto();
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 8; ++j) {
            EXPECT_EQ(set.left(i, j), plain.left(p[i], q[j])) << i << ", " << j;
            EXPECT_EQ(set.right(i, j), plain.right(p[i], q[j])) << i << ", " << j;
        }
    }
}

TEST(HrirSet, TheTableSendsEachMeasuredDirectionToItself)
{
    const hrirtools<float> set = readStream(testsupport::binoStream(testsupport::syntheticHrirSet()));
    const matrix<int> own = set.tableindex(set.azimuth, set.elevation);
    ASSERT_EQ(own.numel(), set.azimuth.numel());
    for (std::size_t m = 0; m < own.numel(); ++m)
        EXPECT_EQ(own(m), int(m));
    const auto [a, e] = set.tablepositions(own);
    expectSameElements(a, set.azimuth);
    expectSameElements(e, set.elevation);
}

// A copy of measurement 1 (30 degrees) moved by delta radians in azimuth,
// which the table cell of measurement 1 then names instead of measurement 1.
hrirtools<float> withTableEntryMovedBy(float delta)
{
    std::vector<testsupport::DirectionDegrees> directions = testsupport::syntheticDirections();
    directions.push_back({100.0f, 0.0f});
    hrirtools<float> set = testsupport::syntheticHrirSet(44100, 8, directions);
    const std::size_t extra = directions.size() - 1;
    set.azimuth(extra) = set.azimuth(1) + delta;
    const std::size_t cell = ferrix::sph2idx(set.azimuth, set.elevation)(1);
    set.table(cell) = int(extra);
    return set;
}

TEST(HrirSet, ATableEntryMovedMoreThanOneMillionthIsRejected)
{
    // At 30 degrees the y coordinate moves by about 0.87 delta.
    EXPECT_NO_THROW(withTableEntryMovedBy(5e-7f).checkdata());
    const hrirtools<float> moved = withTableEntryMovedBy(3e-6f);
    const ferrixtest::Report report = ferrixtest::captureReport([&] { moved.checkdata(); });
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->message(), kTableMismatch);
    EXPECT_EQ(report.failure->function(), "ferrix::hrirtools::checkdata");

    hrirtools<float> read;
    const std::vector<char> bytes = testsupport::binoStream(moved);
    const ferrixtest::Report readReport = ferrixtest::captureReport([&] { read.readbin(bytes); });
    ASSERT_TRUE(readReport.failure.has_value());
    EXPECT_EQ(readReport.failure->message(), kTableMismatch);
    EXPECT_FALSE(read.status);
}

// A table whose entry for a measured direction names a measurement with the
// same x and y on the unit sphere but another height: (45, 40) sent to
// (45, -40). Only the z coordinate tells them apart.
TEST(HrirSet, ATableEntryOfAnotherHeightIsRejected)
{
    std::vector<testsupport::DirectionDegrees> directions = testsupport::syntheticDirections();
    directions.push_back({45.0f, -40.0f});
    hrirtools<float> set = testsupport::syntheticHrirSet(44100, 8, directions);
    EXPECT_NO_THROW(set.checkdata());
    const std::size_t cell = ferrix::sph2idx(set.azimuth, set.elevation)(5); // (45, 40)
    set.table(cell) = int(directions.size() - 1);
    const ferrixtest::Report report = ferrixtest::captureReport([&] { set.checkdata(); });
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->message(), kTableMismatch);
}

// The check crypto makes of its permutation matrices, given matrices that
// are not permutations: each is reported; permutations pass.
TEST(HrirSet, ThePermutationCheckRefusesMatricesThatAreNotPermutations)
{
    using ferrix::smatrix;
    const auto square = [](std::vector<std::size_t> rows, std::vector<std::size_t> columns, std::vector<double> v) {
        return smatrix<double>(3, 3, rows, columns, v);
    };
    const struct {
        const char* label;
        smatrix<double> p;
        bool permutation;
    } cases[] = {
        {"the identity", ferrix::speye(3), true},
        {"rows 0, 1, 2 to columns 2, 0, 1", square({0, 1, 2}, {2, 0, 1}, {1, 1, 1}), true},
        // P x P' = diag(2, 1, 0): sums still 3.
        {"two ones in row 0, none in row 2", square({0, 0, 1}, {0, 1, 2}, {1, 1, 1}), false},
        // P x P' = I: only the sums (1) tell.
        {"a sign flipped", square({0, 1, 2}, {0, 1, 2}, {-1, 1, 1}), false},
        {"a two", square({0, 1, 2}, {1, 0, 2}, {2, 1, 1}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ferrixtest::Report report = ferrixtest::captureReport([&] { hrirtools<float>::checkpermutation(c.p); });
        EXPECT_EQ(report.failure.has_value(), !c.permutation);
        if (report.failure) {
            EXPECT_EQ(report.failure->message(), "Matrix permutations failed");
            EXPECT_EQ(report.failure->function(), "ferrix::hrirtools::crypto::<lambda_1>::operator ()");
        }
    }
}

// The converter's table: a grid cell equally near two measurements names the
// one listed first. The cells of the horizon are exactly as near to
// elevation 10 as to -10 (the heights differ only in sign).
TEST(HrirSet, TheConvertersTableGivesTiesToTheLowestIndex)
{
    for (const bool upperFirst : {true, false}) {
        SCOPED_TRACE(upperFirst);
        const float first = upperFirst ? 10.0f : -10.0f;
        hrirtools<float> set = testsupport::syntheticHrirSet(44100, 8, {{0.0f, first}, {0.0f, -first}});
        for (std::size_t azimuth = 0; azimuth < 360; azimuth += 7)
            ASSERT_EQ(set.table(90 * 360 + azimuth), 0) << azimuth; // elevation 0
        EXPECT_EQ(set.table(100 * 360), upperFirst ? 0 : 1);        // elevation 10
        EXPECT_EQ(set.table(80 * 360), upperFirst ? 1 : 0);         // elevation -10
    }
}

struct DimensionCase {
    const char* message;
    std::function<void(hrirtools<float>&)> spoil;
};

TEST(HrirSet, CheckdataReportsEachDimensionMismatch)
{
    const std::vector<DimensionCase> cases = {
        {"Azimut and elevation dimensions must agree.",
         [](hrirtools<float>& s) { s.azimuth.resize(1, s.azimuth.cols() - 1); }},
        {"Left and right HRTF dimensions must agree.",
         [](hrirtools<float>& s) { s.right.resize(s.right.rows(), s.right.cols() - 1); }},
        {"Positions and HRTF dimensions must agree.",
         [](hrirtools<float>& s) {
             s.azimuth.resize(1, s.azimuth.cols() + 1);
             s.elevation.resize(1, s.elevation.cols() + 1);
         }},
    };
    for (const DimensionCase& c : cases) {
        SCOPED_TRACE(c.message);
        hrirtools<float> set = testsupport::syntheticHrirSet();
        c.spoil(set);
        const ferrixtest::Report report = ferrixtest::captureReport([&] { set.checkdata(); });
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_EQ(report.failure->message(), c.message);
        EXPECT_EQ(report.failure->function(), "ferrix::hrirtools::checkdata");
        EXPECT_NE(report.printed.find(std::string("with function 'ferrix::hrirtools::checkdata':\n") + c.message),
                  std::string::npos);
    }
}

TEST(HrirSet, ADefaultSetIsEmptyUnknownAndNotUsable)
{
    const hrirtools<float> set;
    EXPECT_FALSE(set.status);
    EXPECT_EQ(set.name, "unknown");
    EXPECT_EQ(set.frequency, 0);
    EXPECT_EQ(set.scrambled, 0);
    EXPECT_TRUE(set.azimuth.empty() && set.elevation.empty() && set.left.empty() && set.right.empty());
    EXPECT_TRUE(set.table.empty() && set.leftspectra.empty() && set.rightspectra.empty());
}

} // namespace

} // namespace hrir_set_test
