#pragma once

#include "runtime/EngineInterface.h"
#include "runtime/ParameterInfo.h"
#include "runtime/PatcherInterface.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace VRB {

class TopNumberBoxes;

// The top level's 28 parameters: their table (id, display name, range,
// initial value, exponent, steps, enumerated values and unit), the
// conversions to and from the normalised range and the constraint by kind,
// each parameter's value with the last value taken for it, and the setter,
// which hands the value on to the number box or chain it feeds
// (`TopNumberBoxes`). Also the orders the parameters are written, applied
// and re-sent at start-up in, and the parameters' part of a preset.
//
// The static functions are pure and may run on any thread. `set`, the
// preset functions and `queueStartupBangs` run on the engine's thread and
// allocate nothing; `reset` touches only the slots. An index outside 0..27 is
// not a parameter of the top level: `owns` says so, and the callers check
// before asking.
class TopParameters {
public:
    using ParameterIndex = PRT::ParameterIndex;
    static constexpr ParameterIndex kCount = 28;
    // Every parameter but Sphere_Lite is sent again once at start-up.
    static constexpr std::size_t kStartupBangCount = 27;

    enum Parameter : ParameterIndex {
        Sphere_Std,
        Sphere_Lite,
        Contour_Std,
        Decay,
        Style_Std,
        Size_Std,
        Predelay_Std,
        Amount,
        Azimuth,
        Elevation,
        Width,
        Volume,
        Mod_Std,
        Lowcut_Std,
        Highcut_Std,
        Mid_freq_Std,
        Mid_gain_Std,
        D_room1_debug,
        D_room1to2_debug,
        D_room2_debug,
        D_RILK_A_debug,
        D_RILK_B_debug,
        D_RILK_C_debug,
        D_countour_debug,
        D_RILK_debug,
        D_Crosstalk_debug,
        D_Sphere_debug,
        Bypass
    };

    explicit TopParameters(TopNumberBoxes& boxes) noexcept : boxes_(boxes) {}

    static bool owns(ParameterIndex index) noexcept { return index >= 0 && index < kCount; }
    static const char* id(ParameterIndex index) noexcept;
    static double initialValue(ParameterIndex index) noexcept;
    static void fillInfo(ParameterIndex index, PRT::ParameterInfoRecord& info) noexcept;
    static double toNormalized(ParameterIndex index, double value) noexcept;
    static double fromNormalized(ParameterIndex index, double normalised) noexcept;
    static double constrain(ParameterIndex index, double value) noexcept;
    // The parameters in declaration order, and in the order a preset applies
    // them (ascending "order", ties in declaration order).
    static const std::array<ParameterIndex, kCount>& declarationOrder() noexcept;
    static const std::array<ParameterIndex, kCount>& presetApplicationOrder() noexcept;

    // Every parameter at its initial value, with no last value taken (0).
    void reset() noexcept;
    double value(ParameterIndex index) const noexcept { return slots_[static_cast<std::size_t>(index)].value; }

    // The setter of parameter `index` (the time is already up to date): the
    // value constrained by its kind is kept, the engine is notified, a change
    // marks the preset touched, and the value goes on into the patch. A value
    // that is not finite is refused: the parameter keeps its value and
    // nothing is notified or passed on. `engine` may be null.
    void set(ParameterIndex index, double value, PRT::EngineInterface* engine);

    // "__presetid" and the 28 values, in declaration order.
    void fillPreset(PRT::PatcherStateInterface& state) const;
    // The parameters present in `state`, in application order, through their
    // setters. A parameter whose entry is missing or empty keeps its value;
    // one whose "value" is not a number, or not finite, is skipped.
    void applyPreset(PRT::PatcherStateInterface& state, PRT::EngineInterface* engine);

    // Sorts the start-up re-send order and queues one parameter bang for each
    // parameter in it at the current time.
    void queueStartupBangs(PRT::EngineInterface* engine);

private:
    template <typename>
    friend struct PRT::TestPeer;

    // What the setter of `index` passes on, after it has kept and notified `v`.
    void passOn(ParameterIndex index, double v);

    struct Slot {
        double value = 0;
        double last = 0;
    };
    TopNumberBoxes& boxes_;
    std::array<Slot, kCount> slots_{};
    // The start-up re-send: parameter indices and their order values, sorted.
    std::array<ParameterIndex, kStartupBangCount> startupIndices_{};
    std::array<std::uint64_t, kStartupBangCount> startupOrders_{};
};

} // namespace VRB
