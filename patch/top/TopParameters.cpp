#include "patch/top/TopParameters.h"

#include "patch/common/Clamp.h"
#include "runtime/GeneratedPatcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace VRB {

namespace {

enum class Kind { Linear, Exponent2, FourStep, TwoStep, Switch };

struct ParameterRow {
    const char* id;
    const char* displayName;
    double min, max, initial, exponent;
    std::int32_t steps;
    Kind kind;
    const char* const* enumValues;
    const char* unit;
};

const char* const kSphereStdValues[] = {"1", "2", "3", "4"};
const char* const kSphereLiteValues[] = {"2", "3"};
const char* const kContourValues[] = {"0", "1", "2", "3"};
const char* const kOffOnUpper[] = {"OFF", "ON"};
const char* const kOffOnLower[] = {"off", "ON"};
const char* const kOnBypass[] = {"ON", "BYPASS"};
const char* const kProLite[] = {"Pro", "Lite"};

constexpr double kFourStep = 0.3333333333333333;

const ParameterRow kParameters[TopParameters::kCount] = {
    {"Sphere_Std", "Sphere", 0, 3, 1, 1, 4, Kind::FourStep, kSphereStdValues, ""},
    {"Sphere_Lite", "Sphere", 0, 1, 0, 1, 2, Kind::TwoStep, kSphereLiteValues, ""},
    {"Contour_Std", "Contour", 0, 3, 1, 1, 4, Kind::FourStep, kContourValues, ""},
    {"Decay", "Decay", 0, 100, 50, 1, 0, Kind::Linear, nullptr, "%"},
    {"Style_Std", "Style", -50, 50, 0, 1, 0, Kind::Linear, nullptr, ""},
    {"Size_Std", "Size", 0, 100, 50, 1, 0, Kind::Linear, nullptr, "%"},
    {"Predelay_Std", "Predelay", 0, 500, 0, 2, 0, Kind::Exponent2, nullptr, "ms"},
    {"Amount", "Amount", 0, 100, 100, 1, 0, Kind::Linear, nullptr, "%"},
    {"Azimuth", "Orientation", -180, 180, 0, 1, 0, Kind::Linear, nullptr, "&deg;"},
    {"Elevation", "Elevation", -90, 90, 0, 1, 0, Kind::Linear, nullptr, "&deg;"},
    {"Width", "Width", 0, 100, 100, 1, 0, Kind::Linear, nullptr, "%"},
    {"Volume", "Volume", -18, 18, 0, 1, 0, Kind::Linear, nullptr, "dB"},
    {"Mod_Std", "", 0, 1, 1, 1, 2, Kind::TwoStep, kOffOnUpper, ""},
    {"Lowcut_Std", "\"Low cut\"", 20, 1000, 20, 2, 0, Kind::Exponent2, nullptr, "Hz"},
    {"Highcut_Std", "\"High cut\"", 500, 20000, 20000, 2, 0, Kind::Exponent2, nullptr, "Hz"},
    {"Mid-freq_Std", "\"Freq\"", 100, 10000, 2550, 2, 0, Kind::Exponent2, nullptr, "Hz"},
    {"Mid-gain_Std", "\"Mid gain\"", -18, 18, 0, 1, 0, Kind::Linear, nullptr, "dB"},
    {"D-room1_debug", "", 0, 1, 1, 1, 2, Kind::TwoStep, kOffOnUpper, ""},
    {"D-room1to2_debug", "", 0, 1, 1, 1, 2, Kind::TwoStep, kOffOnUpper, ""},
    {"D-room2_debug", "", 0, 1, 1, 1, 2, Kind::TwoStep, kOffOnUpper, ""},
    {"D-RILK-A_debug", "", 0, 1, 1, 1, 2, Kind::TwoStep, kOffOnLower, ""},
    {"D-RILK-B_debug", "", 0, 1, 1, 1, 2, Kind::TwoStep, kOffOnLower, ""},
    {"D-RILK-C_debug", "", 0, 1, 1, 1, 2, Kind::TwoStep, kOffOnLower, ""},
    {"D-countour_debug", "", 0, 1, 0, 1, 2, Kind::TwoStep, kOnBypass, ""},
    {"D-RILK_debug", "", 0, 1, 0, 1, 2, Kind::TwoStep, kOnBypass, ""},
    {"D-Crosstalk_debug", "", 0, 1, 0, 1, 2, Kind::TwoStep, kOnBypass, ""},
    {"D-Sphere_debug", "", 0, 1, 0, 1, 2, Kind::TwoStep, kProLite, ""},
    {"Bypass", "", 0, 1, 0, 1, 1, Kind::Switch, nullptr, ""},
};

const ParameterRow& row(PRT::ParameterIndex index) noexcept { return kParameters[index]; }

} // namespace

const char* TopParameters::id(ParameterIndex index) noexcept { return row(index).id; }

double TopParameters::initialValue(ParameterIndex index) noexcept { return owns(index) ? row(index).initial : 0.0; }

void TopParameters::fillInfo(ParameterIndex index, PRT::ParameterInfoRecord& info) noexcept
{
    const ParameterRow& r = row(index);
    info.type = PRT::ParameterTypeNumber;
    info.ioType = PRT::IOTypeUndefined;
    info.min = r.min;
    info.max = r.max;
    info.initialValue = r.initial;
    info.exponent = r.exponent;
    info.steps = r.steps;
    info.debug = false;
    info.saveable = info.transmittable = info.initialized = info.visible = true;
    if (r.enumValues != nullptr)
        info.enumValues = const_cast<const char**>(r.enumValues);
    info.displayName = r.displayName;
    info.unit = r.unit;
    info.signalIndex = PRT::INVALID_SIGNAL_INDEX;
}

double TopParameters::toNormalized(ParameterIndex index, double value) noexcept
{
    const ParameterRow& r = row(index);
    const double c = clampTo(value, r.min, r.max);
    const double ratio = (c - r.min) / (r.max - r.min);
    switch (r.kind) {
    case Kind::Linear:
        return ratio;
    case Kind::Exponent2:
        return ratio == 0 ? 0.0 : std::exp(0.5 * std::log(std::max(ratio, 1e-10)));
    case Kind::FourStep:
        return PRT::roundHalfAway(ratio / kFourStep) * kFourStep;
    case Kind::TwoStep:
        return PRT::roundHalfAway(c);
    case Kind::Switch:
        return c > 0 ? 1.0 : c;
    }
    return value;
}

double TopParameters::fromNormalized(ParameterIndex index, double normalised) noexcept
{
    const double n = clampTo(normalised, 0.0, 1.0);
    const ParameterRow& r = row(index);
    switch (r.kind) {
    case Kind::Linear:
        return r.min + n * (r.max - r.min);
    case Kind::Exponent2:
        return n == 0 ? r.min : r.min + (r.max - r.min) * std::exp(2 * std::log(std::max(n, 1e-10)));
    case Kind::FourStep:
        return PRT::roundHalfAway(n / kFourStep) * kFourStep * 3;
    case Kind::TwoStep:
        return PRT::roundHalfAway(n);
    case Kind::Switch:
        return n > 0 ? 1.0 : n;
    }
    return n;
}

double TopParameters::constrain(ParameterIndex index, double value) noexcept
{
    const ParameterRow& r = row(index);
    const double c = clampTo(value, r.min, r.max);
    return (r.kind == Kind::Linear || r.kind == Kind::Exponent2) ? c : PRT::roundHalfAway(c);
}

void TopParameters::reset() noexcept
{
    for (ParameterIndex i = 0; i < kCount; ++i)
        slots_[static_cast<std::size_t>(i)] = {initialValue(i), 0};
}

bool TopParameters::set(ParameterIndex index, double v) noexcept
{
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    slot.value = v;
    return !(v == slot.last);
}

} // namespace VRB
