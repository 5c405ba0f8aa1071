// The dense matrix: construction, conversion, shape queries, resizing and the
// error reporter.

#include <complex>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ferrix/matrix"
#include "ReportCapture.h"

namespace matrix_test {

namespace {

using ferrix::matrix;

// Copies the elements in iteration order, which the tests below rely on being row by row, so a
// whole matrix can be compared with one flat list.
template <typename T>
std::vector<T> elements(const matrix<T>& m)
{
    return std::vector<T>(m.begin(), m.end());
}

TEST(FerrixMatrix, ConstructorsGiveTheirShapeAndElements)
{
    const matrix<float> empty;
    EXPECT_EQ(empty.rows(), 0u);
    EXPECT_EQ(empty.cols(), 0u);
    EXPECT_TRUE(empty.empty());

    // The arguments are rows, columns and fill value; without a fill value, as in the 1x2 case
    // below, the elements must come out as zero.
    const matrix<int> filled(2, 3, 7);
    EXPECT_EQ(filled.rows(), 2u);
    EXPECT_EQ(filled.cols(), 3u);
    EXPECT_EQ(elements(filled), std::vector<int>(6, 7));
    EXPECT_EQ(elements(matrix<double>(1, 2)), (std::vector<double>{0.0, 0.0}));

    // A single number is the value of a 1x1 matrix, not a dimension.
    const matrix<double> scalar(2.5);
    EXPECT_TRUE(scalar.isScalar());
    EXPECT_EQ(scalar(0), 2.5);

    // A flat vector becomes one row. The zero in the middle must survive as an ordinary element.
    const matrix<std::size_t> row(std::vector<std::size_t>{4, 0, 9});
    EXPECT_EQ(row.rows(), 1u);
    EXPECT_EQ(elements(row), (std::vector<std::size_t>{4, 0, 9}));

    const matrix<float> rows(std::vector<std::vector<float>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    EXPECT_EQ(rows.rows(), 3u);
    EXPECT_EQ(rows.cols(), 3u);
    EXPECT_EQ(rows(1, 0), 4.0f);
    // One index counts along the rows from zero: 5 = 1 * 3 + 2 is row 1, column 2, which holds 6.
    EXPECT_EQ(rows(5), 6.0f);
    EXPECT_TRUE(matrix<float>(std::vector<std::vector<float>>{}).empty());
}

TEST(FerrixMatrix, ConvertsElementTypes)
{
    // Conversion to an integer type truncates toward zero, so 2.9 gives 2 and 0.5 gives 0;
    // rounding would give 3 for the first.
    matrix<double> source(1, 2);
    source(0) = 2.9;
    source(1) = 0.5;

    const matrix<std::size_t> indices = source;
    EXPECT_EQ(elements(indices), (std::vector<std::size_t>{2, 0}));

    const matrix<std::complex<float>> spectrum = source;
    EXPECT_EQ(elements(spectrum), (std::vector<std::complex<float>>{{2.9f, 0.0f}, {0.5f, 0.0f}}));

    // 0.1 has no exact binary form, so the double and the float differ. The converted element must
    // equal the float literal exactly, without a tolerance.
    matrix<double> precise(1, 1, 0.1);
    const matrix<float> rounded = precise;
    EXPECT_EQ(rounded(0), 0.1f);

    // A tuple of double matrices unpacks into float matrices.
    matrix<float> x, y;
    // The two matrices have different shapes, so each target must take its shape as well as its
    // elements from its own source.
    std::tie(x, y) = std::make_tuple(matrix<double>(1, 1, 1.5), matrix<double>(2, 1, 0.1));
    EXPECT_EQ(elements(x), (std::vector<float>{1.5f}));
    EXPECT_EQ(elements(y), (std::vector<float>{0.1f, 0.1f}));
}

TEST(FerrixMatrix, ScalarConversionTakesTheSingleElement)
{
    EXPECT_EQ(static_cast<float>(matrix<float>(1, 1, 3.5f)), 3.5f);
    EXPECT_EQ(static_cast<double>(matrix<double>(-2.0)), -2.0);
    // The target type need not be the element type: an int matrix converts straight to an index.
    EXPECT_EQ(static_cast<std::size_t>(matrix<int>(1, 1, 41)), 41u);
    EXPECT_EQ(static_cast<std::size_t>(matrix<std::size_t>(1, 1, 7)), 7u);
}

// Argument 0 asks for the total, 3 * 4 = 12; 1 and 2 ask for one dimension each. The unequal
// dimensions expose a swap of rows and columns.
TEST(FerrixMatrix, SizeCountsElementsRowsAndColumns)
{
    const matrix<float> m(3, 4);
    EXPECT_EQ(m.size(0), 12u);
    EXPECT_EQ(m.size(1), 3u);
    EXPECT_EQ(m.size(2), 4u);
}

TEST(FerrixMatrix, MovingLeavesTheSourceEmpty)
{
    matrix<float> source(2, 2, 1.0f);
    const matrix<float> target = std::move(source);
    EXPECT_EQ(target.numel(), 4u);
    EXPECT_EQ(source.numel(), 0u); // NOLINT(bugprone-use-after-move): moved-from state is the contract
}

// An element keeps its row and column, not its position in the flat list. From 2x3 to 3x2, the 3
// and 6 of the dropped column vanish, 4 and 5 stay in row 1, and the new row 2 takes the fill
// value.
TEST(FerrixMatrix, ResizeKeepsTheOverlapInPlaceAndFillsTheRest)
{
    const matrix<float> twoByThree(std::vector<std::vector<float>>{{1, 2, 3}, {4, 5, 6}});
    const matrix<float> row(std::vector<std::vector<float>>{{1, 2, 3}});
    const matrix<float> column(std::vector<std::vector<float>>{{1}, {2}, {3}});
    struct Case {
        const char* name;
        matrix<float> start;
        std::size_t m, n;
        float fill;
        std::size_t expectedRows;
        std::vector<float> expected;
    };
    // The cases change one dimension, both the same way or both in opposite ways. Widening 2x3 to
    // 2x4 moves the 4 from flat position 3 to 4, so adding fill values at the end alone would not
    // pass.
    const std::vector<Case> cases{
        {"2x3 to 3x2", twoByThree, 3, 2, 9.0f, 3, {1, 2, 4, 5, 9, 9}},
        {"2x3 to 1x5", twoByThree, 1, 5, 0.0f, 1, {1, 2, 3, 0, 0}},
        {"2x3 to 2x2", twoByThree, 2, 2, 9.0f, 2, {1, 2, 4, 5}},
        {"2x3 to 3x3", twoByThree, 3, 3, 9.0f, 3, {1, 2, 3, 4, 5, 6, 9, 9, 9}},
        {"2x3 to 2x4", twoByThree, 2, 4, 9.0f, 2, {1, 2, 3, 9, 4, 5, 6, 9}},
        {"1x3 to 1x2", row, 1, 2, 9.0f, 1, {1, 2}},
        {"3x1 to 4x1", column, 4, 1, 9.0f, 4, {1, 2, 3, 9}},
        {"empty to 2x2", matrix<float>(), 2, 2, 4.0f, 2, {4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resizing works in place, so each case runs on a copy of its constant start matrix.
        matrix<float> m = c.start;
        m.resize(c.m, c.n, c.fill);
        EXPECT_EQ(m.rows(), c.expectedRows);
        EXPECT_EQ(m.cols(), c.n);
        EXPECT_EQ(elements(m), c.expected);
    }
}

TEST(FerrixMatrix, ReporterPrintsFourLinesAndThrowsTheFailure)
{
    const ferrixtest::Report report = ferrixtest::captureReport(
        [] { ferrix::reportError("lib/ferrix/matrix", 42, "ferrix::sph2idx", "Matrix dimensions must agree."); });
    // The first and last of the four lines are blank, so the text begins with a newline and ends
    // with two.
    EXPECT_EQ(
        report.printed,
        "\nError in lib/ferrix/matrix at line 42 with function 'ferrix::sph2idx':\nMatrix dimensions must agree.\n\n");
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->file(), "lib/ferrix/matrix");
    EXPECT_EQ(report.failure->line(), 42);
    EXPECT_EQ(report.failure->function(), "ferrix::sph2idx");
    EXPECT_EQ(report.failure->message(), "Matrix dimensions must agree.");
}

TEST(FerrixMatrix, AFailedConversionGivesNoValueAndTheCallerGoesOn)
{
    // Two elements have no single value, so converting this matrix to a float must fail.
    const matrix<float> pair(1, 2, 1.0f);
    // A marker that no element equals: if the conversion yielded an element before failing, value
    // would become 1.
    float value = -1.0f;
    const ferrixtest::Report report = ferrixtest::captureReport([&] { value = pair; });
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(value, -1.0f);
    EXPECT_EQ(pair.numel(), 2u);
}

} // namespace

} // namespace matrix_test
