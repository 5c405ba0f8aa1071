#include "patch/common/RiseFallSmoother.h"

#include <algorithm>

namespace VRB {

void RiseFallSmoother::process(PRT::SampleValue* out, std::uint64_t n) noexcept
{
    const double a = target;
    const double rise = std::max(riseTime, 1.0);
    const double fall = std::max(fallTime, 1.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!(a == lastTarget)) {
            if (a > current) {
                stepsLeft = rise;
                increment = (a - current) / rise;
            } else if (a < current) {
                stepsLeft = fall;
                increment = (a - current) / fall;
            }
            lastTarget = a;
        }
        const double y = stepsLeft > 0 ? current + increment : a;
        out[i] = y;
        current = y;
        if (stepsLeft > 0)
            stepsLeft -= 1;
    }
}

} // namespace VRB
