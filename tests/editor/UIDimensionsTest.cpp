/*
 * Checks the arithmetic between a window's width and height for one fixed set of dimensions, and
 * the conversion of doubles to ints. A stored width goes through `widthFor` and then `heightFor`;
 * a rectangle goes through `widthToFit` first, whose result still has to pass `widthFor`. No
 * window is opened.
 */
#include "editor/UIDimensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ui_dimensions_test {

namespace {

// The product's window: aspect 2.81593108, widths 545 ... 817 ... 1308, a
// 32-pixel header.
constexpr QV::UIDimensions product{2.81593108f, 545, 817, 1308, 32};

TEST(UIDimensionsTest, StoredWidthGivesTheWindowSize)
{
    struct Case
    {
        int stored, width, height;
    };
    // The height is the width over the aspect plus the header, cut to a whole pixel: 900 /
    // 2.81593108 = 319.61, and 319 + 32 = 351.
    const Case cases[] = {
        {0, 817, 322},     // none stored
        {-5, 817, 322},    // a negative width is none
        {100, 545, 225},   // below the smallest
        {2000, 1308, 496}, // above the largest
        {900, 900, 351},   {545, 545, 225}, {1308, 1308, 496}, {817, 817, 322},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const int width = product.widthFor(c.stored);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(product.heightFor(width), c.height);
    }
}

TEST(UIDimensionsTest, FittingARectangleTakesTheWidestWindowWhoseHeightFits)
{
    struct Case
    {
        int rectangleWidth, rectangleHeight, width, height;
    };
    // Fitting does not exactly undo `heightFor`: 817 gives the height 322, but a height of 322
    // gives 816, since 816.62 is cut.
    const Case cases[] = {
        {2000, 300, 754, 299},                         // (300 - 32) x 2.81593108 = 754.67
        {600, 1000, 600, 245},                         // the rectangle's width limits
        {917, 322, 816, 321},                          // 290 x 2.81593108 = 816.62
        {1017, 402, 1017, 393},                        // 1041.9 is wider than the rectangle
        {900, 20, 545, 225},                           // no room below the header: the smallest window
        {900, 32, 545, 225},    {100, 1000, 545, 225}, // narrower than the smallest window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rectangleWidth << " x " << c.rectangleHeight);
        const int width = product.widthFor(product.widthToFit(c.rectangleWidth, c.rectangleHeight));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(product.heightFor(width), c.height);
    }
    // `widthToFit` does not apply the largest width; `widthFor` does that. Taking the header from
    // the lowest int would overflow in int arithmetic.
    EXPECT_EQ(product.widthToFit(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()),
              std::numeric_limits<int>::max());
    EXPECT_EQ(product.widthToFit(std::numeric_limits<int>::min(), std::numeric_limits<int>::min()), 545);
}

TEST(UIDimensionsTest, NumbersFromOutsideBecomeIntsWithoutOverflow)
{
    struct Case
    {
        double value;
        int expected;
    };
    // Fractions are cut toward zero. Converting NaN or a double beyond int's range directly is
    // undefined in C++, hence the fixed results for them.
    const Case cases[] = {
        {900.9, 900},
        {-5.7, -5},
        {1e300, std::numeric_limits<int>::max()},
        {-1e300, std::numeric_limits<int>::min()},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV::truncateToInt(c.value), c.expected) << c.value;
}

} // namespace

} // namespace ui_dimensions_test
