#pragma once

namespace VRB {

// Clamps to [lo, hi], lower bound first, so a NaN stays NaN (callers that
// must not pass NaN on check for it themselves).
inline double clampTo(double v, double lo, double hi) noexcept
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

} // namespace VRB
