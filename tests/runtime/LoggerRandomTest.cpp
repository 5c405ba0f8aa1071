/*
 * These tests cover the random generator's seeding and range, and where the logger sends its
 * lines. A seed is scaled to an integer and expanded into four state words, from which draws are
 * made; the shared generator takes its seed from a clock that a test can pin. The logger prints to
 * standard output unless a callback is set, which then receives the lines instead.
 */
#include "runtime/Logger.h"
#include "runtime/Random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace logger_random_test {

namespace {

using namespace PRT;

TEST(Random, SeedZeroChainsEachWordFromThePreviousOne)
{
    RandomState state;
    seedRandomState(0.0, state);
    // Each word is the input for the next, so an error in one also alters those after it.
    EXPECT_EQ(state.s[0], 0xE220A8397B1DCDAFull);
    EXPECT_EQ(state.s[1], 0xA706DD2F4D197E6Full);
    EXPECT_EQ(state.s[2], 0x238275BC38FCBE91ull);
    EXPECT_EQ(state.s[3], 0x2130748AAAC80268ull);
}

TEST(Random, SeedScalesByOneMillionAndTruncates)
{
    RandomState a, b;
    seedRandomState(1.0000004, a); // 1000000.4 truncates to 1000000
    seedRandomState(1.0, b);
    EXPECT_EQ(a.s[0], b.s[0]);
    EXPECT_EQ(a.s[0], splitmix64Step(1000000));
}

TEST(Random, DrawsStayInTheUnitInterval)
{
    RandomState state;
    seedRandomState(12345.0, state);
    double lowest = 1.0, highest = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const double r = nextRandom(state);
        ASSERT_GE(r, 0.0);
        // The upper bound is inclusive: callers must allow for a draw of exactly 1.0.
        ASSERT_LE(r, 1.0);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    EXPECT_LT(lowest, 0.01);
    EXPECT_GT(highest, 0.99);
}

TEST(Random, FixedClockMakesSharedDrawsRepeatable)
{
    // With the clock pinned at 77, each reseed restarts the same sequence, equal to seeding with
    // 77.0.
    setSeedingClockOverride(77u);
    reseedSharedRandomState();
    const double first = nextRandom();
    reseedSharedRandomState();
    EXPECT_EQ(nextRandom(), first);
    RandomState own;
    seedRandomStateFromClock(own);
    RandomState expected;
    seedRandomState(77.0, expected);
    // The last word depends on the three before it, so comparing it alone is enough.
    EXPECT_EQ(own.s[3], expected.s[3]);
    // The override outlives this test unless it is cleared, and would pin the clock for later
    // ones.
    setSeedingClockOverride(std::nullopt);
}

TEST(Logger, WithoutCallbackPrintsPrefixTabTextAndAnEmptyLine)
{
    LoggerImpl logger;
    testing::internal::CaptureStdout();
    logger.log(Warning, "x");
    logger.log(Info, "i");
    logger.log(Error, "e");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[WARNING]\tx\n\n[INFO]\ti\n\n[ERROR]\te\n\n");
}

TEST(Logger, CallbackReceivesLinesAndNothingIsPrinted)
{
    LoggerImpl logger;
    std::vector<std::pair<LogLevel, std::string>> lines;
    // The level arrives separately, so the text carries no prefix or tab.
    logger.setOutputCallback([&](LogLevel level, const char* text) { lines.emplace_back(level, text); });
    testing::internal::CaptureStdout();
    logger.log(Error, "broken");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, Error);
    EXPECT_EQ(lines[0].second, "broken");
}

} // namespace

} // namespace logger_random_test
