// Presets of the top level: the 28 parameter values and the children's
// sub-states under "__sps".
#include "patch/prtmain.h"

#include "runtime/PatcherState.h"

#include <exception>
#include <optional>

namespace VRB {

namespace {

constexpr const char* kPresetIdKey = "__presetid";
constexpr const char* kValueKey = "value";

// The number under "value" of a parameter's sub-state, or nothing when the
// entry is missing or holds something else (a preset is outside input: such
// a parameter is skipped, never thrown out of the engine).
std::optional<double> presetNumber(PRT::PatcherStateInterface& parameterState) noexcept
{
    if (auto* tree = dynamic_cast<PRT::PatcherState*>(&parameterState)) {
        const PRT::ValueHolder* holder = tree->findValue(kValueKey);
        if (holder == nullptr)
            return std::nullopt;
        if (holder->holds<double>())
            return holder->get<double>();
        if (holder->holds<float>())
            return static_cast<double>(holder->get<float>());
        return std::nullopt;
    }
    // Another kind of state: ask through the interface.
    try {
        if (!parameterState.containsValue(kValueKey))
            return std::nullopt;
        return parameterState.getDouble(kValueKey);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

void prtmain::fillPreset(PRT::PatcherStateInterface& state)
{
    advanceTime(engineTimeNow());
    state.addString(kPresetIdKey, "prt");
    for (ParameterIndex index : declarationOrder())
        state.getSubState(getParameterId(index))->addDouble(kValueKey, getParameterValue(index));
    children_.fillPreset(state);
}

// Children first, then the parameters present in the tree in application
// order. A parameter whose entry is missing or empty keeps its value; one
// whose "value" is not a number, or not finite, is skipped.
void prtmain::applyPreset(MillisecondsTime time, PRT::PatcherStateInterface& state)
{
    advanceTime(time);
    children_.applyPreset(time, state);
    for (ParameterIndex index : presetApplicationOrder()) {
        PRT::PatcherStateInterface* parameterState = state.getSubState(getParameterId(index));
        if (parameterState == nullptr || parameterState->isEmpty())
            continue;
        if (const std::optional<double> value = presetNumber(*parameterState))
            setParameterNow(index, *value);
    }
}

} // namespace VRB
