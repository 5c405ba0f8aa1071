// The sparse matrix: construction with summed repeats, check, element access,
// in-place arithmetic, negation and the products.

#include <cstddef>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ferrix/smatrix"
#include "ReportCapture.h"

namespace sparse_matrix_test {

namespace {

using ferrix::matrix;
using ferrix::smatrix;

using Entries = std::pair<std::vector<std::size_t>, std::vector<double>>;

// Pairs the stored indices with their values in storage order, including stored zeros, so a
// comparison checks order and leftover entries as well as the numbers.
template <typename T>
std::pair<std::vector<std::size_t>, std::vector<T>> entries(const smatrix<T>& s)
{
    return {s.indices(), s.values()};
}

// Builds from zero-based linear indices that count along the rows: in a matrix with n columns, row
// i and column j have index i * n + j.
smatrix<double> sparse(std::size_t m, std::size_t n, std::vector<std::size_t> linear, std::vector<double> values)
{
    return smatrix<double>(m, n, linear, values);
}

TEST(FerrixSparseMatrix, ConstructorsSortSumRepeatsAndDropZeros)
{
    struct Case {
        const char* name;
        smatrix<double> built;
        std::size_t rows, cols;
        Entries expected;
    };
    // The row and column lists follow the same numbering: (1, 2) in a 2x3 matrix is 1 * 3 + 2 = 5
    // and (0, 1) is 1, so the values 7 and 8 come out swapped. The raw form takes a number of
    // entries as its third argument and keeps that many zeros at index 0, for the caller to fill
    // in.
    const std::vector<Case> cases{
        {"repeated index 5 summed", sparse(2, 3, {5, 0, 5}, {1, 2, 3}), 2, 3, {{0, 5}, {2, 4}}},
        {"sum to zero dropped", sparse(2, 2, {1, 1}, {1, -1}), 2, 2, {{}, {}}},
        {"empty lists", sparse(4, 5, {}, {}), 4, 5, {{}, {}}},
        {"rows and columns", smatrix<double>(2, 3, {1, 0}, {2, 1}, {7, 8}), 2, 3, {{1, 5}, {8, 7}}},
        {"speye(3)", ferrix::speye(3), 3, 3, {{0, 4, 8}, {1, 1, 1}}},
        {"speye(2, 3)", ferrix::speye(2, 3), 2, 3, {{0, 4}, {1, 1}}},
        {"speye(3, 2)", ferrix::speye(3, 2), 3, 2, {{0, 3}, {1, 1}}},
        {"raw", smatrix<double>(2, 2, 3), 2, 2, {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built.rows(), c.rows);
        EXPECT_EQ(c.built.cols(), c.cols);
        EXPECT_EQ(entries(c.built), c.expected);
    }
    // The size counts all 3 * 3 positions, not just the three stored ones.
    EXPECT_EQ(ferrix::speye(3).size(0), 9u);
}

TEST(FerrixSparseMatrix, CheckDropsZerosKeepsNaNAndRequiresOrder)
{
    // The indices descend, but the entry at 3 is zero. Once it is dropped a single entry remains,
    // so the order is valid and nothing is reported.
    smatrix<double> raw(2, 2, 2);
    raw.indices() = {3, 1};
    raw.values() = {0, 5};
    raw.check();
    EXPECT_EQ(entries(raw), (Entries{{1}, {5}}));

    // NaN compares unequal to zero and must stay, while negative zero compares equal to zero and
    // must go.
    smatrix<double> withNaN(2, 2, 2);
    withNaN.indices() = {0, 2};
    withNaN.values() = {std::nan(""), -0.0};
    withNaN.check();
    ASSERT_EQ(withNaN.nnz(), 1u);
    EXPECT_TRUE(std::isnan(withNaN.values()[0]));

    // Only a descending step breaks the order. Equal neighbours pass, and check leaves them as two
    // entries instead of summing them as the list constructors do.
    smatrix<double> equalNeighbours(2, 2, 2);
    equalNeighbours.indices() = {1, 1};
    equalNeighbours.values() = {1, 2};
    equalNeighbours.check();
    EXPECT_EQ(equalNeighbours.nnz(), 2u);

    // The zeros are already gone when the order is reported.
    smatrix<double> unsorted(2, 2, 3);
    // Dropping the zero at index 2 leaves 3 before 1, which still fails. The matrix keeps its
    // shortened lists after the failure, so a caller that catches the error sees changed storage.
    unsorted.indices() = {3, 2, 1};
    unsorted.values() = {7, 0, 5};
    const auto report = ferrixtest::captureReport([&] { unsorted.check(); });
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->message(), "Sparse matrix indices are not sorted.");
    EXPECT_EQ(entries(unsorted), (Entries{{3, 1}, {7, 5}}));
}

// 1e-50 is nonzero in double but lies below the smallest positive float, so it becomes zero in the
// copy and its entry must disappear.
TEST(FerrixSparseMatrix, SinglePrecisionCopyRoundsAndDropsWhatRoundsToZero)
{
    const smatrix<float> single(sparse(1, 3, {0, 1, 2}, {0.1, 1e-50, -2}));
    EXPECT_EQ(single.rows(), 1u);
    EXPECT_EQ(entries(single), (std::pair<std::vector<std::size_t>, std::vector<float>>{{0, 2}, {0.1f, -2.0f}}));
}

TEST(FerrixSparseMatrix, ElementAccessReadsZerosAndWritesInOrder)
{
    smatrix<double> m = sparse(2, 2, {0, 3}, {1, 2});
    // Reading through a const reference selects the access that inserts nothing: index 2 reads as
    // zero and the count stays at two.
    const smatrix<double>& view = m;
    EXPECT_EQ(view(3), 2.0);
    EXPECT_EQ(view(2), 0.0);
    EXPECT_EQ(m.nnz(), 2u);

    // Writable access creates the missing entry before the addition runs, so adding 0.0 still
    // leaves a stored zero at index 2. It stays until check removes it.
    m(2) += 0.0;
    EXPECT_EQ(entries(m), (Entries{{0, 2, 3}, {1, 0, 2}}));
    m.check();
    EXPECT_EQ(entries(m), (Entries{{0, 3}, {1, 2}}));

    // With two columns, (1, 0) is index 2 and (0, 1) is index 1. The second write must therefore
    // insert ahead of the first to keep the indices ascending; the write to index 0 replaces an
    // existing value.
    m(1, 0) = 6;
    m(0, 1) = 4;
    m(0) = 9;
    EXPECT_EQ(entries(m), (Entries{{0, 1, 2, 3}, {9, 4, 6, 2}}));
}

TEST(FerrixSparseMatrix, InPlaceArithmeticWithScalarAndSameShapeOperands)
{
    // The left operand is the diagonal matrix with 1 and 2. A 1x1 sparse matrix acts as a scalar,
    // and one without entries is the scalar zero.
    const smatrix<double> a = sparse(2, 2, {0, 3}, {1, 2});
    const smatrix<double> five = sparse(1, 1, {0}, {5});
    const smatrix<double> none = sparse(1, 1, {}, {});
    struct Case {
        const char* name;
        smatrix<double> result;
        Entries expected;
    };
    // Takes the matrix by value, so each operation changes its own copy and the shared operand is
    // the same for every case.
    auto apply = [](smatrix<double> m, auto op) {
        op(m);
        return m;
    };
    // Adding or subtracting a nonzero scalar also reaches the positions that were not stored, so
    // all four become entries. Multiplying by a scalar keeps the pattern, except that zero empties
    // it.
    const std::vector<Case> cases{
        {"+= 5", apply(a, [&](auto& m) { m += five; }), {{0, 1, 2, 3}, {6, 5, 5, 7}}},
        {"-= 5", apply(a, [&](auto& m) { m -= five; }), {{0, 1, 2, 3}, {-4, -5, -5, -3}}},
        {"+= same shape",
         apply(a,
               [](auto& m) {
                   // At index 3, 2 + (-2) cancels and the entry is dropped; at index 1, 0 + 4
                   // creates one.
                   m += sparse(2, 2, {1, 3}, {4, -2});
               }),
         {{0, 1}, {1, 4}}},
        {"-= itself", apply(a, [](auto& m) { m -= smatrix<double>(m); }), {{}, {}}},
        {"*= 5", apply(a, [&](auto& m) { m *= five; }), {{0, 3}, {5, 10}}},
        {"*= empty scalar", apply(a, [&](auto& m) { m *= none; }), {{}, {}}},
        {"*= same shape",
         apply(a,
               [](auto& m) {
                   // This product is element by element, not a matrix product. Only index 0 is
                   // stored on both sides, giving 1 * 3 = 3.
                   m *= sparse(2, 2, {0, 1}, {3, 4});
               }),
         {{0}, {3}}},
        {"-A", -a, {{0, 3}, {-1, -2}}},
        {"2 - B", ferrix::operator-(sparse(1, 1, {0}, {2}), sparse(2, 2, {1}, {5})), {{0, 1, 2, 3}, {2, -3, 2, 2}}},
        {"A - B", ferrix::operator-(a, sparse(2, 2, {0, 1}, {1, 1})), {{1, 3}, {-1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds for the scalar minus matrix case too: the result takes the shape of the 2x2
        // operand although the left one is 1x1.
        EXPECT_EQ(c.result.rows(), 2u);
        EXPECT_EQ(entries(c.result), c.expected);
    }
}

TEST(FerrixSparseMatrix, ProductsWithDenseFactors)
{
    // The matrix is [0 3; 4 0]. Its lack of symmetry makes a transposed product visible: the row
    // [1 10] times it gives [10 * 4, 1 * 3] = [40, 3].
    const smatrix<double> s = sparse(2, 2, {1, 2}, {3, 4});
    const matrix<double> product = ferrix::mtimes(s, matrix<double>(2, 1, 1.0));
    EXPECT_EQ(product.rows(), 2u);
    EXPECT_EQ(std::vector<double>(product.begin(), product.end()), (std::vector<double>{3, 4}));

    matrix<double> left(1, 2);
    left(0) = 1;
    left(1) = 10;
    const matrix<double> fromLeft = ferrix::mtimes(left, s);
    EXPECT_EQ(std::vector<double>(fromLeft.begin(), fromLeft.end()), (std::vector<double>{40, 3}));

    const smatrix<float> single(s);
    // Three equal columns check that each result row is filled across its width: 3 * 2 = 6 along
    // row 0 and 4 * 2 = 8 along row 1.
    const matrix<float> singleProduct = ferrix::mtimes(single, matrix<float>(2, 3, 2.0f));
    EXPECT_EQ(std::vector<float>(singleProduct.begin(), singleProduct.end()), (std::vector<float>{6, 6, 6, 8, 8, 8}));
    const matrix<float> singleLeft = ferrix::mtimes(matrix<float>(1, 2, 1.0f), single);
    EXPECT_EQ(std::vector<float>(singleLeft.begin(), singleLeft.end()), (std::vector<float>{4, 3}));
}

// Rows and columns with two entries: every product sums the contributions
// of both into one element of its result.
TEST(FerrixSparseMatrix, ProductsSumTwoEntriesOfARowOrColumnIntoOneElement)
{
    // s = [1 2; 0 3].
    const smatrix<double> s = sparse(2, 2, {0, 1, 3}, {1, 2, 3});
    matrix<double> column(2, 1);
    column(0) = 10;
    column(1) = 100;
    const matrix<double> sTimesColumn = ferrix::mtimes(s, column); // [1 x 10 + 2 x 100; 3 x 100]
    EXPECT_EQ(std::vector<double>(sTimesColumn.begin(), sTimesColumn.end()), (std::vector<double>{210, 300}));
    matrix<double> row(1, 2);
    row(0) = 10;
    row(1) = 100;
    const matrix<double> rowTimesS = ferrix::mtimes(row, s); // [10 x 1, 10 x 2 + 100 x 3]
    EXPECT_EQ(std::vector<double>(rowTimesS.begin(), rowTimesS.end()), (std::vector<double>{10, 320}));

    const smatrix<float> single(s);
    // A factor of ones gives the row sums 1 + 2 and 3; from the left, below, it gives the column
    // sums 1 and 2 + 3.
    const matrix<float> singleTimesOnes = ferrix::mtimes(single, matrix<float>(2, 1, 1.0f));
    EXPECT_EQ(std::vector<float>(singleTimesOnes.begin(), singleTimesOnes.end()), (std::vector<float>{3, 3}));
    const matrix<float> onesTimesSingle = ferrix::mtimes(matrix<float>(1, 2, 1.0f), single);
    EXPECT_EQ(std::vector<float>(onesTimesSingle.begin(), onesTimesSingle.end()), (std::vector<float>{1, 5}));

    // [1 2] x [3; 4] = 1 x 3 + 2 x 4 = 11; with beta 0.5 and C = (10): 16.
    smatrix<double> c = sparse(1, 1, {0}, {10});
    ferrix::tgemm(1.0, sparse(1, 2, {0, 1}, {1, 2}), sparse(2, 1, {0, 1}, {3, 4}), 0.5, c);
    EXPECT_EQ(entries(c), (Entries{{0}, {16}}));
    EXPECT_EQ(entries(ferrix::mtimes(s, s)), (Entries{{0, 1, 3}, {1, 8, 9}})); // [1 2; 0 3]^2 = [1 8; 0 9]
}

TEST(FerrixSparseMatrix, SparseProductAccumulatesAndAcceptsARawTranspose)
{
    // P maps row i to column perm[i]; its transpose is built index by index
    // into raw storage, unsorted.
    const std::vector<std::size_t> perm{2, 0, 3, 1};
    const std::size_t n = perm.size();
    const smatrix<double> p(n, n, {0, 1, 2, 3}, perm, std::vector<double>(n, 1.0));
    smatrix<double> transposed(n, n, n);
    for (std::size_t i = 0; i < n; ++i) {
        // Row and column change places, so the entry lands in row perm[i], column i. The indices
        // come out as 8, 1, 14, 7, and the product has to accept them in that order because check
        // is not called.
        transposed.indices()[i] = i + n * perm[i];
        transposed.values()[i] = 1.0;
    }
    const smatrix<double> identity = ferrix::mtimes(p, transposed);
    EXPECT_EQ(entries(identity), entries(ferrix::speye(n)));
    // Equal entries cancel to zero and are dropped, so a count of zero means that the two matrices
    // are identical.
    EXPECT_EQ((identity - ferrix::speye(n)).nnz(), 0u);

    // beta 0 drops the old entries except where A * B writes.
    smatrix<double> c = sparse(2, 2, {0, 1}, {5, 7});
    // A * B has its one entry at (0, 1), index 1, with 2 * 3 * 4 = 24. The old 7 there contributes
    // nothing, and the old 5 at index 0 is removed, not stored as zero.
    ferrix::tgemm(2.0, sparse(2, 1, {0}, {3}), sparse(1, 2, {1}, {4}), 0.0, c);
    EXPECT_EQ(entries(c), (Entries{{1}, {24}}));

    smatrix<double> kept = sparse(2, 2, {0, 1}, {5, 7});
    // The old entries are halved even where the product writes nothing, and the product adds 2 * 3
    // = 6 at (1, 0), index 2.
    ferrix::tgemm(1.0, sparse(2, 1, {1}, {2}), sparse(1, 2, {0}, {3}), 0.5, kept);
    EXPECT_EQ(entries(kept), (Entries{{0, 1, 2}, {2.5, 3.5, 6}}));
}

} // namespace

} // namespace sparse_matrix_test
