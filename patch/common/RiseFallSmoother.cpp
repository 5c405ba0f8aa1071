#include "patch/common/RiseFallSmoother.h"

#include <algorithm>

namespace VRB {

void RiseFallSmoother::process(PRT::SampleValue* out, std::uint64_t n) noexcept
{
    const double a = target_;
    const double rise = std::max(riseTime_, 1.0);
    const double fall = std::max(fallTime_, 1.0);
    // The movement stays in registers over the block: `out` may point at any
    // double, so members would go through memory on every sample.
    double current = current_;
    double stepsLeft = stepsLeft_;
    double increment = increment_;
    double lastTarget = lastTarget_;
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
    current_ = current;
    stepsLeft_ = stepsLeft;
    increment_ = increment;
    lastTarget_ = lastTarget;
}

} // namespace VRB
