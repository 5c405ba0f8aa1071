#pragma once

#include "runtime/Types.h"

#include <cstdint>

namespace VRB {

// Moves towards its target linearly: over the rise time (samples) upwards,
// over the fall time downwards, then holds the target exactly.
class RiseFallSmoother {
public:
    void process(PRT::SampleValue* out, std::uint64_t n) noexcept;
    void reset() noexcept { *this = RiseFallSmoother{}; }

    double target = 0;
    double riseTime = 0;
    double fallTime = 0;
    double current = 0;
    double stepsLeft = 0;
    double increment = 0;
    double lastTarget = 0;
};

} // namespace VRB
