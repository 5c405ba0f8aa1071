#include "patch/common/RiseFallSmoother.h"

#include <algorithm>

namespace VRB {

void RiseFallSmoother::process(PRT::SampleValue* out, std::uint64_t n) noexcept
{
    const double a = target_;
    const double rise = std::max(riseTime_, 1.0);
    const double fall = std::max(fallTime_, 1.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!(a == lastTarget_)) {
            if (a > current_) {
                stepsLeft_ = rise;
                increment_ = (a - current_) / rise;
            } else if (a < current_) {
                stepsLeft_ = fall;
                increment_ = (a - current_) / fall;
            }
            lastTarget_ = a;
        }
        const double y = stepsLeft_ > 0 ? current_ + increment_ : a;
        out[i] = y;
        current_ = y;
        if (stepsLeft_ > 0)
            stepsLeft_ -= 1;
    }
}

} // namespace VRB
