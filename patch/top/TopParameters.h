#pragma once

#include "runtime/ParameterInfo.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <array>

namespace VRB {

// The top level's 28 parameters: their table (id, display name, range,
// initial value, exponent, steps, enumerated values and unit), the
// conversions to and from the normalised range and the constraint by kind,
// and each parameter's value with the last value taken for it. The static
// functions are pure; `reset` and `set` touch only the slots and never
// allocate. An index outside 0..27 is not a parameter of the top level:
// `owns` says so, and the callers check before asking.
class TopParameters {
public:
    using ParameterIndex = PRT::ParameterIndex;
    static constexpr ParameterIndex kCount = 28;

    static bool owns(ParameterIndex index) noexcept { return index >= 0 && index < kCount; }
    static const char* id(ParameterIndex index) noexcept;
    static double initialValue(ParameterIndex index) noexcept;
    static void fillInfo(ParameterIndex index, PRT::ParameterInfoRecord& info) noexcept;
    static double toNormalized(ParameterIndex index, double value) noexcept;
    static double fromNormalized(ParameterIndex index, double normalised) noexcept;
    static double constrain(ParameterIndex index, double value) noexcept;

    // Every parameter at its initial value, with no last value taken (0).
    void reset() noexcept;
    double value(ParameterIndex index) const noexcept { return slots_[static_cast<std::size_t>(index)].value; }
    // Keeps `v` as the value; returns whether it differs from the last value taken.
    bool set(ParameterIndex index, double v) noexcept;
    void takeLast(ParameterIndex index, double v) noexcept { slots_[static_cast<std::size_t>(index)].last = v; }

private:
    template <typename>
    friend struct PRT::TestPeer;

    struct Slot {
        double value = 0;
        double last = 0;
    };
    std::array<Slot, kCount> slots_{};
};

} // namespace VRB
