// Every contract message of the library, raised through the operation that
// owns it: the failure carries the message and the operation's name, and the
// reporter printed them first.

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ferrix/fftfilt"
#include "ferrix/matrix"
#include "ferrix/smatrix"
#include "ReportCapture.h"

namespace contract_messages_test {

namespace {

using ferrix::matrix;
using ferrix::smatrix;

// One expected failure: the operation to run and the two texts it must produce. The test walks a
// list of these, so covering another contract means adding an entry, not another test body.
struct ContractCase {
    // A bare pointer that owns nothing, so the text must outlive the case. String literals and the
    // namespace-scope constants below both do.
    const char* message;
    // The qualified name the failure must carry. Members of class templates include the element
    // type, as in ferrix::matrix<float>::size, while free functions such as ferrix::minimum appear
    // without one.
    const char* function;
    // Runs only when the test hands it to captureReport, so building the list raises nothing.
    std::function<void()> trigger;
};

// Texts shared by several cases are kept here once. They are const, so the c_str() pointers stored
// in the cases stay valid through the whole test.
const std::string kAgree = "Matrix dimensions must agree.";
const std::string kScalar = "Can't convert implicitly matrix to value because does not have a single element.";
const std::string kIndex = "Index exceeds array bounds.";
const std::string kUnsorted = "Sparse matrix indices are not sorted.";
// Dimensions 0, 1 and 2 are the accepted ones; the cases probe just outside both ends, with 3 on a
// dense matrix and -1 on a sparse one.
const std::string kDimension =
    "When dimension is set, dim=0 count for all elements, dim=1 count for rows and dim=2 for column.";

// Builds the table afresh on each call. No lambda captures anything, so every case creates its own
// operands and the order of entries does not affect the results.
std::vector<ContractCase> contractCases()
{
    // The name expected is that of the operation raising the failure, which may differ from the
    // one called: the dense mtimes case expects ferrix::tgemm, while the sparse and mixed ones
    // expect ferrix::mtimes.
    return {
        {kScalar.c_str(), "ferrix::matrix<float>::operator float",
         [] { [[maybe_unused]] float v = matrix<float>(1, 2); }},
        {kScalar.c_str(), "ferrix::matrix<double>::operator double",
         [] { [[maybe_unused]] double v = matrix<double>(); }},
        {kScalar.c_str(), "ferrix::matrix<std::size_t>::operator std::size_t",
         [] { [[maybe_unused]] std::size_t v = matrix<std::size_t>(2, 1); }},
        {kScalar.c_str(), "ferrix::matrix<int>::operator std::size_t",
         [] { [[maybe_unused]] std::size_t v = matrix<int>(1, 3); }},
        {kDimension.c_str(), "ferrix::matrix<float>::size", [] { (void)matrix<float>(3, 4).size(3); }},
        {kAgree.c_str(), "ferrix::operator +", [] { (void)(matrix<float>(2, 2) + matrix<float>(3, 2)); }},
        {kAgree.c_str(), "ferrix::operator -", [] { (void)(matrix<float>(2, 3) - matrix<float>()); }},
        {kAgree.c_str(), "ferrix::operator *", [] { (void)(matrix<float>(1, 2) * matrix<float>(2, 1)); }},
        {kAgree.c_str(), "ferrix::minimum", [] { ferrix::minimum(matrix<float>(1, 2), matrix<double>(1, 3)); }},
        {kAgree.c_str(), "ferrix::maximum", [] { ferrix::maximum(matrix<double>(2, 1), matrix<double>(1, 2)); }},
        {kAgree.c_str(), "ferrix::matrix<float>::operator *=",
         [] {
             // A matrix made from one value stands on the left, and multiplying it in place by a
             // 1x2 operand must be refused.
             matrix<float> one(1.0f);
             one *= matrix<float>(1, 2, 3.0f);
         }},
        {kAgree.c_str(), "ferrix::sph2cart",
         [] { ferrix::sph2cart(matrix<float>(1, 2), matrix<float>(1, 2), matrix<float>(1, 3)); }},
        {kAgree.c_str(), "ferrix::sph2cart",
         [] { ferrix::sph2cart(matrix<float>(1, 2), matrix<float>(2, 1), matrix<double>(1, 2)); }},
        {kAgree.c_str(), "ferrix::cart2sph",
         [] { ferrix::cart2sph(matrix<float>(1, 2), matrix<float>(1, 2), matrix<float>(2, 2)); }},
        {kAgree.c_str(), "ferrix::sph2idx", [] { ferrix::sph2idx(matrix<float>(1, 2), matrix<float>(2, 1)); }},
        {kAgree.c_str(), "ferrix::tgemm",
         [] {
             // The 2x2 output fits the outer sizes of 2x3 times 2x2, so only the inner sizes, 3
             // against 2, disagree.
             matrix<float> c(2, 2);
             ferrix::tgemm(1.0f, matrix<float>(2, 3), matrix<float>(2, 2), 0.0f, c);
         }},
        {kAgree.c_str(), "ferrix::tgemm", [] { ferrix::mtimes(matrix<float>(1, 2), matrix<float>(3, 1)); }},
        {"The only norms available are 1, 2 and inf.", "ferrix::norm",
         [] { ferrix::norm(matrix<float>(1, 2), "fro"); }},
        {"Array indices must be vectors.", "ferrix::get",
         [] { ferrix::get(matrix<float>(3, 3), matrix<std::size_t>(2, 2), matrix<std::size_t>(1, 1)); }},
        {"Array indices must be vectors.", "ferrix::get",
         [] { ferrix::get(matrix<int>(3, 3), matrix<std::size_t>(1, 2), matrix<std::size_t>()); }},
        {kDimension.c_str(), "ferrix::smatrix<double>::size", [] { (void)ferrix::speye(2).size(-1); }},
        {kAgree.c_str(), "ferrix::tgemm",
         [] {
             // Here the factors agree and their product is 2x2; the 3x2 destination is what does
             // not fit.
             smatrix<double> c(3, 2, 0);
             ferrix::tgemm(1.0, ferrix::speye(2), ferrix::speye(2), 0.0, c);
         }},
        {kAgree.c_str(), "ferrix::mtimes", [] { ferrix::mtimes(ferrix::speye(2), ferrix::speye(3)); }},
        {kAgree.c_str(), "ferrix::mtimes", [] { ferrix::mtimes(ferrix::speye(2, 2), matrix<double>(3, 1)); }},
        {kAgree.c_str(), "ferrix::mtimes", [] { ferrix::mtimes(matrix<float>(1, 3), smatrix<float>(2, 2, 0)); }},
        {kAgree.c_str(), "ferrix::smatrix<double>::smatrix",
         [] {
             // Two entries in one list against one in the other: the lengths must match.
             smatrix<double>(2, 2, {0, 1}, {1});
         }},
        {kAgree.c_str(), "ferrix::smatrix<double>::smatrix",
         [] {
             // The two index lists pair up, but there is only one value for two positions.
             smatrix<double>(2, 2, {0, 1}, {1, 0}, {1});
         }},
        {kAgree.c_str(), "ferrix::smatrix<double>::operator +=",
         [] {
             // Rows agree at 2 and only the columns differ, 2 against 3, so a check on rows alone
             // would not catch this.
             smatrix<double> a = ferrix::speye(2);
             a += ferrix::speye(2, 3);
         }},
        {kAgree.c_str(), "ferrix::smatrix<double>::operator -=",
         [] {
             smatrix<double> a = ferrix::speye(2);
             a -= ferrix::speye(3);
         }},
        {kAgree.c_str(), "ferrix::smatrix<double>::operator *=",
         [] {
             smatrix<double> a = ferrix::speye(2);
             a *= ferrix::speye(1, 2);
         }},
        {kIndex.c_str(), "ferrix::smatrix<double>::smatrix", [] { smatrix<double>(2, 2, {4}, {1}); }},
        {kIndex.c_str(), "ferrix::smatrix<double>::smatrix",
         [] {
             // All three lists have two entries, so the length check passes; the 2 lies outside
             // the valid range 0 to 1 of a 2x2 matrix.
             smatrix<double>(2, 2, {0, 1}, {1, 2}, {1, 1});
         }},
        {kIndex.c_str(), "ferrix::smatrix<double>::check",
         [] {
             // Filling the index and value arrays directly leaves the bad state in place until
             // check() is called, which is why check is the name expected. A 2x2 matrix has linear
             // indices 0 to 3, so 4 is the first invalid one.
             smatrix<double> raw(2, 2, 1);
             raw.indices() = {4};
             raw.values() = {1};
             raw.check();
         }},
        {kIndex.c_str(), "ferrix::smatrix<float>::check",
         [] {
             // The indices ascend, so order is not at issue; with 1x2 elements the last valid
             // index is 1, and 2 is one past it.
             smatrix<float> raw(1, 2, 2);
             raw.indices() = {0, 2};
             raw.values() = {1, 1};
             raw.check();
         }},
        {kIndex.c_str(), "ferrix::smatrix<double>::operator ()",
         [] {
             smatrix<double> a = ferrix::speye(2);
             a(4) = 1;
         }},
        {kIndex.c_str(), "ferrix::smatrix<double>::operator ()",
         [] {
             // The const object forces the const call operator, so reading out of bounds is
             // covered as well as the write in the previous case.
             const smatrix<double> a = ferrix::speye(2);
             (void)a(4);
         }},
        {"Indices exceed array bounds.", "ferrix::smatrix<double>::operator ()",
         [] {
             // Row 1 is valid and column 2 is not; the next case reverses this with row 2 and
             // column 0. Two-subscript access has its own message, distinct from the linear-index
             // one.
             smatrix<double> a = ferrix::speye(2);
             a(1, 2) = 1;
         }},
        {"Indices exceed array bounds.", "ferrix::smatrix<double>::operator ()",
         [] {
             smatrix<double> a = ferrix::speye(2);
             a(2, 0) = 1;
         }},
        {kUnsorted.c_str(), "ferrix::smatrix<double>::check",
         [] {
             // Both 3 and 1 are within 0 to 3, so the descending order is the only rule broken.
             smatrix<double> raw(2, 2, 2);
             raw.indices() = {3, 1};
             raw.values() = {7, 5};
             raw.check();
         }},
        {kUnsorted.c_str(), "ferrix::smatrix<float>::check",
         [] {
             smatrix<float> raw(2, 2, 2);
             raw.indices() = {2, 0};
             raw.values() = {1, 1};
             raw.check();
         }},
        {"Audio buffer size must be a power of 2.", "ferrix::fftfilt::init", [] { ferrix::fftfilt().init(1000); }},
        {"Input buffer size must be smaller or equal to 1024", "ferrix::fftfilt::fftforward",
         [] {
             ferrix::fftfilt filter;
             filter.init(1024);
             matrix<std::complex<float>> out;
             filter.fftforward(matrix<float>(1, 2048), out);
         }},
        {"Input buffer size must be equal to 513", "ferrix::fftfilt::fftbackward",
         [] {
             // A real transform of 1024 samples has 1024 / 2 + 1 = 513 distinct bins, so 512 is
             // one short.
             ferrix::fftfilt filter;
             filter.init(1024);
             matrix<float> out(1, 512);
             filter.fftbackward(matrix<std::complex<float>>(1, 512), out);
         }},
        {"Output channel size must be equal to input.", "ferrix::fftfilt::fftbackward",
         [] {
             ferrix::fftfilt filter;
             filter.init(16);
             // The 9 bins match 16 / 2 + 1 and 8 samples fit within 16, leaving the row count, 2
             // against 1, as the only mismatch.
             matrix<float> out(2, 8);
             filter.fftbackward(matrix<std::complex<float>>(1, 9), out);
         }},
        {"Ouput buffer size must be smaller or equal to 16", "ferrix::fftfilt::fftbackward",
         [] {
             ferrix::fftfilt filter;
             filter.init(16);
             // One channel on both sides and the right 9 bins, so only the 17 samples, one above
             // the limit of 16, can fail.
             matrix<float> out(1, 17);
             filter.fftbackward(matrix<std::complex<float>>(1, 9), out);
         }},
    };
}

TEST(FerrixContractMessages, EveryViolationIsReportedWithItsMessageAndOperationName)
{
    for (const ContractCase& c : contractCases()) {
        // Many cases share a message, so the trace adds the operation name to any failure. The two
        // sph2cart entries still read the same and must be told apart by their operands.
        SCOPED_TRACE(std::string(c.function) + ": " + c.message);
        const ferrixtest::Report report = ferrixtest::captureReport(c.trigger);
        // Must be an ASSERT: the following lines dereference failure, which is invalid when
        // nothing was raised. It also ends the test, so later cases are not run.
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_EQ(report.failure->message(), c.message);
        EXPECT_EQ(report.failure->function(), c.function);
        // Searches for a fragment rather than comparing the whole output, so text around it is
        // allowed, but the name, message and closing blank line must be contiguous, as in "with
        // function 'ferrix::operator +':" followed on the next line by "Matrix dimensions must
        // agree."
        EXPECT_NE(report.printed.find(std::string("with function '") + c.function + "':\n" + c.message + "\n\n"),
                  std::string::npos)
            << report.printed;
    }
}

} // namespace

} // namespace contract_messages_test
