#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace QV {

// The editor window's size rule: the height follows the width by a fixed
// aspect ratio plus a fixed extra height, and the width stays within
// [minWidth, maxWidth]. Plain values; any thread.
struct UIDimensions
{
    float aspectRatio = 1.0f; // width / height of the area below the header
    int minWidth = 0;
    int defaultWidth = 0;
    int maxWidth = 0;
    int extraHeight = 0;

    // The width a stored width gives: defaultWidth when none is stored (0 or
    // less), else the stored width within [minWidth, maxWidth].
    int widthFor(int storedWidth) const noexcept
    {
        return storedWidth <= 0 ? defaultWidth : std::max(minWidth, std::min(storedWidth, maxWidth));
    }

    // The height of a window `width` wide: width / aspectRatio + extraHeight
    // in float, truncated toward zero.
    int heightFor(int width) const noexcept
    {
        return static_cast<int>(static_cast<float>(width) / aspectRatio + static_cast<float>(extraHeight));
    }

    // The widest width whose window fits a rectangle: (height - extraHeight)
    // x aspectRatio truncated toward zero, at most `width`, and at least
    // minWidth (a rectangle no taller than the header gives the smallest
    // window, never the default one). Computed in double, so no input
    // overflows.
    int widthToFit(int width, int height) const noexcept
    {
        const double fitted = (static_cast<double>(height) - extraHeight) * static_cast<double>(aspectRatio);
        const double limited = std::min(std::trunc(fitted), static_cast<double>(width));
        return static_cast<int>(std::max(limited, static_cast<double>(minWidth)));
    }
};

// A number from outside as an int truncated toward zero, clamped to the
// int range first; NaN gives 0.
inline int truncateToInt(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    const double low = static_cast<double>(std::numeric_limits<int>::min());
    const double high = static_cast<double>(std::numeric_limits<int>::max());
    return static_cast<int>(std::trunc(std::clamp(value, low, high)));
}

} // namespace QV
