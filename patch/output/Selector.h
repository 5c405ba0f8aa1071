#pragma once

namespace VRB {

// The selector of the generated patch: the first input for 1 ≤ v < 2, the
// second for 2 ≤ v < 3, otherwise 0 (NaN included).
inline double selectInput(double v, double first, double second) noexcept
{
    if (v >= 1 && v < 2)
        return first;
    if (v >= 2 && v < 3)
        return second;
    return 0.0;
}

} // namespace VRB
