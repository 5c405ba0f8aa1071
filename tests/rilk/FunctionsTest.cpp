// The free functions over dense matrices: broadcast arithmetic, clamping,
// reductions, index lists, geometry with the direction index, and products.

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ferrix/matrix"
#include "ReportCapture.h"

namespace functions_test {

namespace {

using ferrix::matrix;

constexpr double kPi = std::numbers::pi;
// NaN equals nothing, itself included, so results that should be NaN are tested with isnan.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Lists the elements row by row, the order of the linear index. The shape is lost, so tests that
// care about it check rows and cols apart.
template <typename T>
std::vector<T> elements(const matrix<T>& m)
{
    return std::vector<T>(m.begin(), m.end());
}

// Fills row by row: floats(2, 2, {1, 2, 3, 4}) has the rows 1 2 and 3 4. There must be at most m x
// n values, as the loop follows the list and not the matrix.
matrix<float> floats(std::size_t m, std::size_t n, std::vector<float> values)
{
    matrix<float> result(m, n);
    for (std::size_t k = 0; k < values.size(); ++k)
        result(k) = values[k];
    return result;
}

// The same filling as floats, for index lists.
matrix<std::size_t> indices(std::size_t m, std::size_t n, std::vector<std::size_t> values)
{
    matrix<std::size_t> result(m, n);
    for (std::size_t k = 0; k < values.size(); ++k)
        result(k) = values[k];
    return result;
}

// Computed in double and rounded to float once at the end, which keeps whole degrees as close as a
// float can hold them.
float degrees(double value) { return static_cast<float>(value * kPi / 180.0); }

TEST(FerrixFunctions, ArithmeticBroadcastsAOneByOneOperand)
{
    struct Case {
        const char* name;
        matrix<float> result;
        std::size_t rows, cols;
        std::vector<float> expected;
    };
    const matrix<float> square = floats(2, 2, {1, 2, 3, 4});
    // The results are computed while this table is built. A 1 x 1 operand is stretched to the
    // other's shape, on either side. With an empty operand the result is 0 x 0, even for 0 x 3, so
    // the column count is not kept.
    const std::vector<Case> cases{
        {"scalar + 2x2", matrix<float>(2.0f) + square, 2, 2, {3, 4, 5, 6}},
        {"2x2 - scalar", square - matrix<float>(1.0f), 2, 2, {0, 1, 2, 3}},
        {"scalar - 1x2", matrix<float>(10.0f) - floats(1, 2, {1, 2}), 1, 2, {9, 8}},
        {"2x2 * 2x2", square * square, 2, 2, {1, 4, 9, 16}},
        {"2x2 * scalar", square * matrix<float>(0.5f), 2, 2, {0.5f, 1, 1.5f, 2}},
        {"scalar * scalar", matrix<float>(3.0f) * matrix<float>(-2.0f), 1, 1, {-6}},
        {"scalar + empty", matrix<float>(1.0f) + matrix<float>(), 0, 0, {}},
        {"0x3 - scalar", matrix<float>(0, 3) - matrix<float>(1.0f), 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.rows(), c.rows);
        EXPECT_EQ(c.result.cols(), c.cols);
        EXPECT_EQ(elements(c.result), c.expected);
    }
}

TEST(FerrixFunctions, CompoundProductScalesOrMultipliesElementWise)
{
    matrix<float> m = floats(1, 3, {1, 2, 3});
    m *= matrix<float>(2.0f);
    EXPECT_EQ(elements(m), (std::vector<float>{2, 4, 6}));
    // With equal shapes the product goes element by element: 2 x 0.5, 4 x -1 and 6 x 0.
    m *= floats(1, 3, {0.5f, -1, 0});
    EXPECT_EQ(elements(m), (std::vector<float>{1, -4, 0}));
}

TEST(FerrixFunctions, MinimumAndMaximumClampAndNaNGivesTheRightOperand)
{
    const double halfPi = kPi / 2;
    // Mixing float and double gives double, so the limit is not rounded to float. 2.0 is cut to pi
    // / 2, and the NaN also becomes pi / 2, because a failed comparison picks the right operand.
    const matrix<double> upper = ferrix::minimum(floats(1, 3, {0.5f, 2.0f, kNaN}), matrix<double>(halfPi));
    EXPECT_EQ(elements(upper), (std::vector<double>{0.5, halfPi, halfPi}));
    // The value stands on the left and the limit on the right in both steps; the other way round a
    // NaN would pass through the clamp.
    const matrix<double> clamped = ferrix::maximum(upper, matrix<double>(-halfPi));
    EXPECT_EQ(elements(clamped), elements(upper));

    // NaN on the left of maximum, or on the right of minimum, still gives b.
    EXPECT_EQ(static_cast<double>(ferrix::maximum(matrix<double>(std::nan("")), matrix<double>(1.0))), 1.0);
    // The NaN is now on the right, so it is the result although the left operand is a number.
    EXPECT_TRUE(std::isnan(static_cast<double>(ferrix::maximum(matrix<double>(1.0), matrix<double>(std::nan(""))))));
    EXPECT_TRUE(std::isnan(static_cast<double>(ferrix::minimum(matrix<float>(1.0f), matrix<double>(std::nan(""))))));
    EXPECT_EQ(elements(ferrix::maximum(matrix<double>(2.0), matrix<double>(1, 2, 3.0))),
              (std::vector<double>{3.0, 3.0}));
}

TEST(FerrixFunctions, AbsAndSqrtWorkPerElement)
{
    const matrix<float> magnitudes = ferrix::abs(floats(1, 4, {-1.5f, -0.0f, 2.0f, kNaN}));
    EXPECT_EQ(magnitudes(0), 1.5f);
    // The sign bit is tested because -0.0 compares equal to 0.0 and an equality check would not
    // tell them apart.
    EXPECT_FALSE(std::signbit(magnitudes(1)));
    EXPECT_EQ(magnitudes(2), 2.0f);
    EXPECT_TRUE(std::isnan(magnitudes(3)));

    matrix<double> squares(2, 1);
    squares(0) = 6.25;
    // The root of a negative element is NaN in its own place; the rest of the matrix is still
    // computed and the shape kept.
    squares(1) = -1.0;
    const matrix<double> roots = ferrix::sqrt(squares);
    EXPECT_EQ(roots.rows(), 2u);
    EXPECT_EQ(roots(0), 2.5);
    EXPECT_TRUE(std::isnan(roots(1)));
}

TEST(FerrixFunctions, ReductionsFollowTheirOrderAndNaNRules)
{
    matrix<double> terms(1, 3);
    terms(0) = 0.1;
    terms(1) = 0.2;
    terms(2) = 0.3;
    // The order of the additions shows in the last bit: from the left the sum is
    // 0.6000000000000001, from the right 0.6. The exact comparison therefore fixes left to right.
    EXPECT_EQ(static_cast<double>(ferrix::sum(terms)), ((0.0 + 0.1) + 0.2) + 0.3);
    EXPECT_EQ(static_cast<double>(ferrix::sum(matrix<double>())), 0.0);

    // The first element is the start value and only a larger one replaces it. A later NaN is
    // therefore passed over, while a NaN in first place stays to the end.
    EXPECT_EQ(static_cast<float>(ferrix::max(floats(1, 3, {1, kNaN, 3}))), 3.0f);
    EXPECT_TRUE(std::isnan(static_cast<float>(ferrix::max(floats(1, 2, {kNaN, 1})))));
    EXPECT_EQ(static_cast<std::size_t>(ferrix::max(indices(1, 3, {3, 9, 2}))), 9u);
    EXPECT_TRUE(ferrix::max(floats(1, 2, {1, 1})).isScalar());

    const matrix<float> v = floats(1, 3, {3, -4, 0});
    struct NormCase {
        const char* name;
        float expected;
    };
    // For (3, -4, 0) the norms are 3 + 4 = 7, the root of 9 + 16 = 5, and the largest magnitude 4.
    for (const NormCase& c : {NormCase{"1", 7}, {"2", 5}, {"inf", 4}, {"Inf", 4}, {"INF", 4}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<float>(ferrix::norm(v, c.name)), c.expected);
    }
    // All four elements are summed. The matrix 1-norm, the largest column sum, would be 2 here.
    EXPECT_EQ(static_cast<float>(ferrix::norm(floats(2, 2, {1, -1, 1, -1}), "1")), 4.0f);
    EXPECT_EQ(static_cast<float>(ferrix::norm(matrix<float>(), "2")), 0.0f);

    for (const char* name : {"fro", ""}) {
        SCOPED_TRACE(name);
        const auto report = ferrixtest::captureReport([&] { ferrix::norm(v, name); });
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_EQ(report.failure->message(), "The only norms available are 1, 2 and inf.");
    }
    // An empty matrix has no first element to start from, so max reports a failure where sum gives
    // 0.
    const auto empty = ferrixtest::captureReport([] { ferrix::max(matrix<float>()); });
    EXPECT_TRUE(empty.failure.has_value());
}

TEST(FerrixFunctions, IndexListsSortStablyAndFindDistinctValues)
{
    // The upper end is included: colon(3) has four elements.
    EXPECT_EQ(elements(ferrix::colon(3)), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(ferrix::colon(3).rows(), 1u);

    const matrix<std::size_t> a = indices(1, 4, {5, 1, 5, 0});
    // The 0 is at index 3 and the 1 at index 1; the two fives keep their order, index 0 before 2.
    EXPECT_EQ(elements(ferrix::argsort(a)), (std::vector<std::size_t>{3, 1, 0, 2}));
    EXPECT_EQ(elements(ferrix::argsort(indices(1, 5, {2, 2, 1, 2, 1}))), (std::vector<std::size_t>{2, 4, 0, 1, 3}));

    // Longer lists too (a sort may change its method beyond 16 elements):
    // the 100 values i x 7 mod 5 in reverse, each equal run in ascending
    // index order, made by counting rather than sorting.
    std::vector<std::size_t> values(100);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = ((99 - i) * 7) % 5;
    std::vector<std::size_t> stable;
    for (std::size_t v = 0; v < 5; ++v)
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] == v)
                stable.push_back(i);
    EXPECT_EQ(elements(ferrix::argsort(indices(1, 100, values))), stable);

    // The first list holds, for the distinct values 0, 1, 5 in ascending order, the index where
    // each first occurs. The second gives each element its place in that list, so a(first(map(k)))
    // equals a(k): element 2 is a five, map gives 2, and first(2) = 0 is the earlier five.
    const auto [first, map] = ferrix::argunique(a);
    EXPECT_EQ(first.rows(), 1u);
    EXPECT_EQ(elements(first), (std::vector<std::size_t>{3, 1, 0}));
    EXPECT_EQ(elements(map), (std::vector<std::size_t>{2, 1, 2, 0}));

    const auto [noFirst, noMap] = ferrix::argunique(matrix<std::size_t>());
    // The list stays a row even with nothing in it: 1 x 0, not 0 x 0.
    EXPECT_EQ(noFirst.rows(), 1u);
    EXPECT_EQ(noFirst.cols(), 0u);
    EXPECT_TRUE(noMap.empty());
}

TEST(FerrixFunctions, GetSelectsByLinearIndexOrByRowAndColumnLists)
{
    const matrix<std::size_t> row = indices(1, 5, {10, 11, 12, 13, 14});
    // The result takes the shape of the index matrix, not of the source, and an index may be
    // repeated.
    const matrix<std::size_t> picked = ferrix::get(row, indices(2, 2, {4, 0, 1, 1}));
    EXPECT_EQ(picked.rows(), 2u);
    EXPECT_EQ(elements(picked), (std::vector<std::size_t>{14, 10, 11, 11}));

    matrix<int> table(3, 3);
    for (std::size_t k = 0; k < 9; ++k)
        table(k) = static_cast<int>(k);
    // Element (i, j) of the table is 3i + j. Rows 2 and 0 with columns 1, 1, 0 give 7 7 6 and 1 1
    // 0. Only the number of indices in each list counts, so a column and a row may be mixed.
    const matrix<int> block = ferrix::get(table, indices(2, 1, {2, 0}), indices(1, 3, {1, 1, 0}));
    EXPECT_EQ(block.rows(), 2u);
    EXPECT_EQ(block.cols(), 3u);
    EXPECT_EQ(elements(block), (std::vector<int>{7, 7, 6, 1, 1, 0}));
    EXPECT_EQ(elements(ferrix::get(floats(1, 2, {0.5f, 1.5f}), indices(1, 1, {1}))), (std::vector<float>{1.5f}));
}

TEST(FerrixFunctions, SphericalAndCartesianConvertBothWays)
{
    const float halfPi = static_cast<float>(kPi / 2);
    matrix<float> x, y, z;
    std::tie(x, y, z) = ferrix::sph2cart(matrix<float>(0.0f), matrix<float>(0.0f), matrix<float>(1.0f));
    EXPECT_EQ(static_cast<float>(x), 1.0f);
    EXPECT_EQ(static_cast<float>(y), 0.0f);
    EXPECT_EQ(static_cast<float>(z), 0.0f);

    // Azimuth +90 degrees points along +y. A float cannot hold pi / 2 exactly, so x is only near
    // 0, while y and z come out exact.
    std::tie(x, y, z) = ferrix::sph2cart(matrix<float>(halfPi), matrix<float>(0.0f), matrix<float>(2.0f));
    EXPECT_NEAR(static_cast<float>(x), 0.0f, 1e-6f);
    EXPECT_EQ(static_cast<float>(y), 2.0f);
    EXPECT_EQ(static_cast<float>(z), 0.0f);

    const auto [dx, dy, dz] = ferrix::sph2cart(matrix<float>(halfPi), matrix<float>(0.0f), matrix<double>(2.0));
    EXPECT_NEAR(static_cast<double>(dx), 0.0, 1e-6);
    EXPECT_EQ(static_cast<double>(dy), 2.0);
    EXPECT_EQ(static_cast<double>(dz), 0.0);

    const auto [az, el, r] = ferrix::cart2sph(matrix<float>(0.0f), matrix<float>(0.0f), matrix<float>(2.0f));
    EXPECT_EQ(static_cast<float>(az), 0.0f);
    EXPECT_EQ(static_cast<float>(el), halfPi);
    EXPECT_EQ(static_cast<float>(r), 2.0f);

    // The origin has no direction: its elevation is NaN, with a radius of 0, so callers must
    // expect NaN at zero distance.
    const auto [originAz, originEl, originR] =
        ferrix::cart2sph(matrix<float>(0.0f), matrix<float>(0.0f), matrix<float>(0.0f));
    EXPECT_TRUE(std::isnan(static_cast<float>(originEl)));
    EXPECT_EQ(static_cast<float>(originR), 0.0f);
}

TEST(FerrixFunctions, DirectionIndexIsExactOnTheOneDegreeGrid)
{
    const float pi = static_cast<float>(kPi);
    const float halfPi = static_cast<float>(kPi / 2);
    struct Case {
        const char* name;
        float azimuth, elevation;
        std::size_t expected;
    };
    // The index is 360 x (elevation + 90) + azimuth in 0 .. 359. Right is 90 x 360 + 270 = 32670;
    // 30 up 45 is 135 x 360 + 30 = 48630. Elevation 100 is elevation 80 seen from behind: 170 x
    // 360 + 180 = 61380. The float nearest to pi / 2 is slightly above it, so both poles are
    // passed in the same way and land on azimuth 180.
    const std::vector<Case> cases{
        {"front", 0.0f, 0.0f, 32400},
        {"left", halfPi, 0.0f, 32490},
        {"right", -halfPi, 0.0f, 32670},
        {"back", pi, 0.0f, 32580},
        {"back from below", -pi, 0.0f, 32580},
        {"-0.4 degrees wraps to 0", degrees(-0.4), 0.0f, 32400},
        {"30 up 45", degrees(30), degrees(45), 48630},
        {"-30 down 45", degrees(-30), degrees(-45), 16530},
        {"elevation 100 folds over the pole", 0.0f, degrees(100), 61380},
        {"upper pole", 0.0f, halfPi, 64980},
        {"lower pole", 0.0f, -halfPi, 180},
    };
    matrix<float> azimuths(1, cases.size()), elevations(1, cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        azimuths(k) = cases[k].azimuth;
        elevations(k) = cases[k].elevation;
    }
    const matrix<std::size_t> found = ferrix::sph2idx(azimuths, elevations);
    ASSERT_EQ(found.numel(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(found(k), cases[k].expected);
        // The scalar form is held to the same numbers as the matrix form.
        EXPECT_EQ(ferrix::sph2idx(cases[k].azimuth, cases[k].elevation), cases[k].expected);
    }
}

TEST(FerrixFunctions, ScalarDirectionIndexEqualsTheMatrixFormOnEveryGridCell)
{
    // Every whole degree of azimuth -180 .. 359 and elevation -90 .. 90.
    const std::size_t columns = 540, rows = 181;
    matrix<float> azimuths(rows, columns), elevations(rows, columns);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            // Column 0 is -180 degrees, column 180 is 0 and column 539 is 359; row 90 is the
            // horizon.
            azimuths(i, j) = degrees(static_cast<double>(j) - 180.0);
            elevations(i, j) = degrees(static_cast<double>(i) - 90.0);
        }
    }
    const matrix<std::size_t> grid = ferrix::sph2idx(azimuths, elevations);
    // Mismatches are counted rather than reported one by one, as there are 540 x 181 = 97740
    // cells.
    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < grid.numel(); ++k) {
        const std::size_t index = ferrix::sph2idx(azimuths(k), elevations(k));
        mismatches += index != grid(k) ? 1u : 0u;
        // 65160 = 181 x 360 is the length of a direction table, so a larger index would read past
        // its end.
        ASSERT_LT(index, 65160u);
    }
    EXPECT_EQ(mismatches, 0u);
    // Away from the poles every cell lands on its own row.
    EXPECT_EQ(grid(45, 180), 45u * 360u);
    EXPECT_EQ(grid(135, 270), 135u * 360u + 90u);
}

TEST(FerrixFunctions, DirectionIndexMismatchIsReportedAndTheCallerGoesOn)
{
    // Both hold two elements, so comparing counts would not notice the difference: the shapes
    // themselves have to agree.
    const matrix<float> azimuths(1, 2, 0.25f);
    const matrix<float> elevations(2, 1, 0.5f);
    const ferrixtest::Report report = ferrixtest::captureReport([&] { ferrix::sph2idx(azimuths, elevations); });
    ASSERT_TRUE(report.failure.has_value());

    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits the text at each line end; anything after the last one would be dropped. Expected are
    // an empty line, the heading, the message and another empty line.
    for (std::size_t end; (end = report.printed.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(report.printed.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u) << report.printed;
    EXPECT_EQ(lines[0], "");
    const std::string head = "Error in ";
    // The line number is taken from the failure itself, so edits that move the check within
    // ferrix/matrix do not break this test.
    const std::string tail = " at line " + std::to_string(report.failure->line()) + " with function 'ferrix::sph2idx':";
    ASSERT_EQ(lines[1].rfind(head, 0), 0u) << lines[1];
    // Guards the subtraction below, which is unsigned and would wrap for a shorter line.
    ASSERT_GE(lines[1].size(), tail.size());
    EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail);
    const std::string file = lines[1].substr(head.size(), lines[1].size() - head.size() - tail.size());
    // Only the end of the path is compared, as the directory depends on the build.
    EXPECT_TRUE(file.ends_with("ferrix/matrix")) << file;
    EXPECT_EQ(file, report.failure->file());
    EXPECT_GT(report.failure->line(), 0);
    EXPECT_EQ(lines[2], "Matrix dimensions must agree.");
    EXPECT_EQ(lines[3], "");

    // The report leaves the inputs alone, and the next call works as usual.
    EXPECT_EQ(elements(azimuths), (std::vector<float>{0.25f, 0.25f}));
    EXPECT_EQ(elevations.rows(), 2u);
    EXPECT_EQ(ferrix::sph2idx(0.0f, 0.0f), 32400u);
}

TEST(FerrixFunctions, DenseProductAccumulatesIntoC)
{
    matrix<float> c(1, 1, 10.0f);
    // c becomes 2 x (1 x 3 + 2 x 4) + 0.5 x 10 = 22 + 5 = 27: the old content is scaled and added
    // to, not replaced.
    ferrix::tgemm(2.0f, floats(1, 2, {1, 2}), floats(2, 1, {3, 4}), 0.5f, c);
    EXPECT_EQ(static_cast<float>(c), 27.0f);

    // The product is 1 x 1, so a 2 x 2 target is refused. It must keep its values, which means the
    // check comes before the scaling by 0.5.
    matrix<float> wrong = floats(2, 2, {1, 2, 3, 4});
    const auto report = ferrixtest::captureReport([&] {
        ferrix::tgemm(2.0f, floats(1, 2, {1, 2}), floats(2, 1, {3, 4}), 0.5f, wrong);
    });
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->function(), "ferrix::tgemm");
    EXPECT_EQ(elements(wrong), (std::vector<float>{1, 2, 3, 4}));

    // Row by column: 1 x 5 + 2 x 6 = 17 and 3 x 5 + 4 x 6 = 39.
    const matrix<float> product = ferrix::mtimes(floats(2, 2, {1, 2, 3, 4}), floats(2, 1, {5, 6}));
    EXPECT_EQ(product.rows(), 2u);
    EXPECT_EQ(elements(product), (std::vector<float>{17, 39}));
}

} // namespace

} // namespace functions_test
