#pragma once

#include "patch/common/Clamp.h"

#include <cmath>
#include <cstdint>

namespace VRB {

// The format a "format" message gives a number box: the value clamped to
// 0..6 and truncated. A value that is not a number names no format; it gives
// the default, 6 (values pass unchanged).
inline std::int64_t numberBoxFormat(double v) noexcept
{
    if (std::isnan(v))
        return 6;
    return static_cast<std::int64_t>(std::trunc(clampTo(v, 0, 6)));
}

} // namespace VRB
