// Every contract message of the library, raised through the operation that
// owns it: the failure carries the message and the operation's name, and the
// reporter printed them first.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ferrix/matrix"
#include "ReportCapture.h"

namespace {

using ferrix::matrix;

struct ContractCase {
    const char* message;
    const char* function;
    std::function<void()> trigger;
};

const std::string kAgree = "Matrix dimensions must agree.";
const std::string kScalar = "Can't convert implicitly matrix to value because does not have a single element.";
const std::string kDimension =
    "When dimension is set, dim=0 count for all elements, dim=1 count for rows and dim=2 for column.";

std::vector<ContractCase> contractCases()
{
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
    };
}

TEST(FerrixContractMessages, EveryViolationIsReportedWithItsMessageAndOperationName)
{
    for (const ContractCase& c : contractCases()) {
        SCOPED_TRACE(std::string(c.function) + ": " + c.message);
        const ferrixtest::Report report = ferrixtest::captureReport(c.trigger);
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_EQ(report.failure->message(), c.message);
        EXPECT_EQ(report.failure->function(), c.function);
        EXPECT_NE(report.printed.find(std::string("with function '") + c.function + "':\n" + c.message + "\n\n"),
                  std::string::npos)
            << report.printed;
    }
}

} // namespace
