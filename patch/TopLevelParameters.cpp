// The 28 parameters of the top level: table, conversions and the setters.
#include "patch/prtmain.h"

#include <cmath>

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

const ParameterRow kParameters[prtmain::kParameterCount] = {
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

bool own(PRT::ParameterIndex index) noexcept { return index >= 0 && index < prtmain::kParameterCount; }
const ParameterRow& row(PRT::ParameterIndex index) noexcept { return kParameters[index]; }

// A clip: the upper bound when the input exceeds it, else the larger of the
// lower bound and the input.
double clip(double v, double lo, double hi) noexcept { return v > hi ? hi : (lo > v ? lo : v); }

} // namespace

double prtmain::parameterInitialValue(ParameterIndex index) noexcept { return own(index) ? row(index).initial : 0.0; }

PRT::ParameterIndex prtmain::getNumParameters() const { return kParameterCount + children_.parameterCount(); }

PRT::ConstCharPointer prtmain::getParameterName(ParameterIndex index) const
{
    return own(index) ? row(index).id : "bogus";
}

PRT::ConstCharPointer prtmain::getParameterId(ParameterIndex index) const
{
    return own(index) ? row(index).id : "bogus";
}

void prtmain::getParameterInfo(ParameterIndex index, PRT::ParameterInfoRecord* info) const
{
    if (!own(index) || info == nullptr)
        return;
    const ParameterRow& r = row(index);
    info->type = PRT::ParameterTypeNumber;
    info->ioType = PRT::IOTypeUndefined;
    info->min = r.min;
    info->max = r.max;
    info->initialValue = r.initial;
    info->exponent = r.exponent;
    info->steps = r.steps;
    info->debug = false;
    info->saveable = info->transmittable = info->initialized = info->visible = true;
    if (r.enumValues != nullptr)
        info->enumValues = const_cast<const char**>(r.enumValues);
    info->displayName = r.displayName;
    info->unit = r.unit;
    info->signalIndex = PRT::INVALID_SIGNAL_INDEX;
}

PRT::ParameterValue prtmain::getParameterValue(ParameterIndex index)
{
    return own(index) ? parameters_[static_cast<std::size_t>(index)].value : 0.0;
}

void prtmain::setParameterValue(ParameterIndex index, PRT::ParameterValue value, MillisecondsTime time)
{
    advanceTime(time);
    if (own(index))
        setParameterNow(index, value);
}

PRT::ParameterValue prtmain::convertToNormalizedParameterValue(ParameterIndex index, PRT::ParameterValue value) const
{
    if (!own(index))
        return value;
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

PRT::ParameterValue prtmain::convertFromNormalizedParameterValue(ParameterIndex index,
                                                                 PRT::ParameterValue normalised) const
{
    const double n = clampTo(normalised, 0.0, 1.0);
    if (!own(index))
        return n;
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

PRT::ParameterValue prtmain::constrainParameterValue(ParameterIndex index, PRT::ParameterValue value) const
{
    if (!own(index))
        return value;
    const ParameterRow& r = row(index);
    const double c = clampTo(value, r.min, r.max);
    return (r.kind == Kind::Linear || r.kind == Kind::Exponent2) ? c : PRT::roundHalfAway(c);
}

void prtmain::notifyParameter(ParameterIndex index, bool ignoreValue)
{
    if (engineLink_ != nullptr)
        engineLink_->notifyParameterValueChanged(index, ignoreValue ? 0.0 : getParameterValue(index), ignoreValue);
}

void prtmain::setParameterNow(ParameterIndex index, double value)
{
    // Outside values (host, presets, MIDI) arrive here; a NaN or an infinity
    // would pass the clamps and reach the signal path, so it is refused.
    if (!own(index) || !std::isfinite(value))
        return;
    ParameterSlot& slot = parameters_[static_cast<std::size_t>(index)];
    const double v = constrainParameterValue(index, value);
    slot.value = v;
    notifyParameter(index, false);
    const bool changed = !(v == slot.last);
    const bool touchAfterPassOn = index == Decay || index == Style_Std || index == Size_Std;
    if (changed && !touchAfterPassOn) {
        if (engineLink_ != nullptr)
            engineLink_->markPresetTouched();
        slot.last = v;
    }
    passOn(index, v);
    if (changed && touchAfterPassOn) {
        if (engineLink_ != nullptr)
            engineLink_->markPresetTouched();
        slot.last = v;
    }
}

const std::array<PRT::ParameterIndex, prtmain::kParameterCount>& prtmain::declarationOrder() noexcept
{
    static constexpr std::array<ParameterIndex, kParameterCount> order{Bypass,
                                                                       Azimuth,
                                                                       Predelay_Std,
                                                                       Lowcut_Std,
                                                                       Highcut_Std,
                                                                       Mid_freq_Std,
                                                                       Elevation,
                                                                       Amount,
                                                                       Mid_gain_Std,
                                                                       D_room1to2_debug,
                                                                       D_RILK_C_debug,
                                                                       D_RILK_B_debug,
                                                                       D_RILK_A_debug,
                                                                       D_room2_debug,
                                                                       D_room1_debug,
                                                                       Volume,
                                                                       Width,
                                                                       Decay,
                                                                       D_Sphere_debug,
                                                                       D_Crosstalk_debug,
                                                                       Sphere_Std,
                                                                       D_RILK_debug,
                                                                       D_countour_debug,
                                                                       Sphere_Lite,
                                                                       Mod_Std,
                                                                       Size_Std,
                                                                       Style_Std,
                                                                       Contour_Std};
    return order;
}

// Ascending "order" (D-Sphere_debug -2147483647; 0; 3; 4; Amount 6), ties in
// declaration order: the Pro/Lite selector comes before either sphere choice,
// and the choices that recall stored lists after the positions.
const std::array<PRT::ParameterIndex, prtmain::kParameterCount>& prtmain::presetApplicationOrder() noexcept
{
    static constexpr std::array<ParameterIndex, kParameterCount> order{
        D_Sphere_debug,   Bypass,        Azimuth,          Lowcut_Std,     Highcut_Std,       Mid_freq_Std,
        Elevation,        Mid_gain_Std,  D_room1to2_debug, D_RILK_C_debug, D_RILK_B_debug,    D_RILK_A_debug,
        D_room2_debug,    D_room1_debug, Volume,           Width,          D_Crosstalk_debug, D_RILK_debug,
        D_countour_debug, Predelay_Std,  Sphere_Std,       Sphere_Lite,    Mod_Std,           Size_Std,
        Contour_Std,      Decay,         Style_Std,        Amount};
    return order;
}

void prtmain::sendPredelayTime(double ms)
{
    held_.predelayMs = ms;
    rampTo(predelayRamp, ms * clock_.sampleRate * 0.001);
}

// What each setter passes on, after it has stored and notified the value:
// into a number box, a lookup, a chain list or straight to a child.
void prtmain::passOn(ParameterIndex index, double v)
{
    switch (index) {
    case Sphere_Std:
        held_.sphereStdChoice = v;
        feedNumberBox(Box264, v);
        break;
    case Sphere_Lite:
        feedNumberBox(Box70, v);
        liteLookup(v);
        break;
    case Contour_Std:
        feedNumberBox(Box166, v);
        break;
    case Decay:
        sendDecayList(clip(convertToNormalizedParameterValue(Decay, v), 0, 1));
        break;
    case Style_Std:
        feedNumberBox(Box66, clip(convertToNormalizedParameterValue(Style_Std, v), 0, 1));
        break;
    case Size_Std: {
        const double s = clip(convertToNormalizedParameterValue(Size_Std, v), 0, 1);
        feedNumberBox(Box223, clip(s, 0.4, 0.8));
        sendSizeList(s);
        break;
    }
    case Predelay_Std:
        feedNumberBox(Box176, v);
        break;
    case Amount:
        feedNumberBox(Box22, v);
        break;
    case Azimuth:
        feedNumberBox(Box6, v);
        break;
    case Elevation:
        feedNumberBox(Box5, clip(v, -85, 85));
        break;
    case Width:
        feedNumberBox(Box230, v);
        break;
    case Volume:
        feedNumberBox(Box148, v);
        break;
    case Mod_Std:
        modulationLookup(v);
        break;
    case Lowcut_Std:
        feedNumberBox(Box136, v);
        break;
    case Highcut_Std:
        feedNumberBox(Box137, v);
        break;
    case Mid_freq_Std:
        feedNumberBox(Box143, v);
        break;
    case Mid_gain_Std:
        feedNumberBox(Box144, v);
        break;
    case D_room1_debug:
        feedNumberBox(Box19, v);
        break;
    case D_room1to2_debug:
        feedNumberBox(Box175, v);
        break;
    case D_room2_debug:
        feedNumberBox(Box32, v);
        break;
    case D_RILK_A_debug:
    case D_RILK_B_debug:
    case D_RILK_C_debug: {
        const std::size_t branch = static_cast<std::size_t>(index - D_RILK_A_debug);
        held_.branchSwitch[branch] = v;
        SwitchFader* const faders[3][2] = {
            {&faderALeft, &faderARight}, {&faderBLeft, &faderBRight}, {&faderCLeft, &faderCRight}};
        for (SwitchFader* fader : faders[branch]) {
            fader->advanceTime(clock_.patcherTime);
            fader->set_switch_value(v);
        }
        break;
    }
    case D_countour_debug:
        held_.countourDebug = v;
        feedNumberBox(Box219, 1 - v);
        break;
    case D_RILK_debug:
        feedNumberBox(Box153, v);
        break;
    case D_Crosstalk_debug:
        feedNumberBox(Box56, v);
        break;
    case D_Sphere_debug:
        // The selector changes first, then both held choices are sent again,
        // so the one of the newly selected set reaches the sphere select.
        held_.proLiteSelector = std::trunc(v + 1);
        feedNumberBox(Box85, std::trunc(held_.sphereLiteChoice));
        feedNumberBox(Box264, std::trunc(held_.sphereStdChoice));
        break;
    case Bypass:
        setBypassToggle(v);
        break;
    default:
        break;
    }
}

void prtmain::rampMessage(LineRamp& ramp, const PRT::list& message)
{
    ramp.rampMessage(message, sampleCount_, clock_.sampleOffset, clock_.sampleRate);
}

void prtmain::rampTo(LineRamp& ramp, double target)
{
    ramp.rampMessage(&target, 1, sampleCount_, clock_.sampleOffset, clock_.sampleRate);
}

} // namespace VRB
