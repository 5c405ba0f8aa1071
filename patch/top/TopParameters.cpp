// The top level's parameters: their table and conversions, the setters and
// where each one's value goes, the orders they are written, applied and
// re-sent in, and their part of a preset.
#include "patch/top/TopParameters.h"

#include "patch/common/Clamp.h"
#include "patch/top/TopNumberBoxes.h"
#include "runtime/FixedPresetTree.h"
#include "runtime/GeneratedPatcher.h"
#include "runtime/PatcherState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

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

// A clip: the upper bound when the input exceeds it, else the larger of the
// lower bound and the input.
double clip(double v, double lo, double hi) noexcept { return v > hi ? hi : (lo > v ? lo : v); }

// (parameter, order) pairs of the start-up re-send, in the order they are
// appended. The orders are unsigned: -2147483647 wraps to the largest value.
constexpr std::pair<PRT::ParameterIndex, std::int64_t> kStartupPairs[TopParameters::kStartupBangCount] = {
    {0, 3},  {2, 3},
    {3, 4},  {4, 4},
    {5, 3},  {6, 3},
    {7, 6},  {8, 0},
    {9, 0},  {10, 0},
    {11, 0}, {12, 3},
    {13, 0}, {14, 0},
    {15, 0}, {16, 0},
    {17, 0}, {18, 0},
    {19, 0}, {20, 0},
    {21, 0}, {22, 0},
    {23, 0}, {24, 0},
    {25, 0}, {26, -2147483647},
    {27, 0},
};

// In-place quicksort by ascending order: the last element of [lo, hi] is the
// pivot; every element whose order (as a double) is not above it moves to
// the front in scan order, both arrays alike; the left part recurses, the
// right part loops. This is not a stable sort, and the order of equal values
// it leaves is the start-up order.
template <std::size_t N>
void sortStartupOrder(std::array<PRT::ParameterIndex, N>& indices, std::array<std::uint64_t, N>& orders)
{
    struct Sorter {
        std::array<PRT::ParameterIndex, N>& indices;
        std::array<std::uint64_t, N>& orders;
        void swap(std::int64_t a, std::int64_t b)
        {
            std::swap(indices[static_cast<std::size_t>(a)], indices[static_cast<std::size_t>(b)]);
            std::swap(orders[static_cast<std::size_t>(a)], orders[static_cast<std::size_t>(b)]);
        }
        void sort(std::int64_t lo, std::int64_t hi)
        {
            while (lo < hi) {
                const double pivot = static_cast<double>(orders[static_cast<std::size_t>(hi)]);
                std::int64_t store = lo;
                for (std::int64_t i = lo; i < hi; ++i)
                    if (static_cast<double>(orders[static_cast<std::size_t>(i)]) <= pivot)
                        swap(i, store++);
                swap(store, hi);
                sort(lo, store - 1);
                lo = store + 1;
            }
        }
    };
    Sorter{indices, orders}.sort(0, static_cast<std::int64_t>(N) - 1);
}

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
    // The engine's preset tree, read on the audio thread: no exceptions there.
    if (auto* node = dynamic_cast<PRT::FixedPresetTree::Node*>(&parameterState))
        return node->findNumber(kValueKey);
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

const std::array<PRT::ParameterIndex, TopParameters::kCount>& TopParameters::declarationOrder() noexcept
{
    static constexpr std::array<ParameterIndex, kCount> order{Bypass,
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
const std::array<PRT::ParameterIndex, TopParameters::kCount>& TopParameters::presetApplicationOrder() noexcept
{
    static constexpr std::array<ParameterIndex, kCount> order{
        D_Sphere_debug,   Bypass,        Azimuth,          Lowcut_Std,     Highcut_Std,       Mid_freq_Std,
        Elevation,        Mid_gain_Std,  D_room1to2_debug, D_RILK_C_debug, D_RILK_B_debug,    D_RILK_A_debug,
        D_room2_debug,    D_room1_debug, Volume,           Width,          D_Crosstalk_debug, D_RILK_debug,
        D_countour_debug, Predelay_Std,  Sphere_Std,       Sphere_Lite,    Mod_Std,           Size_Std,
        Contour_Std,      Decay,         Style_Std,        Amount};
    return order;
}

void TopParameters::set(ParameterIndex index, double value, PRT::EngineInterface* engine)
{
    // Outside values (host, presets, MIDI) arrive here; a NaN or an infinity
    // would pass the clamps and reach the signal path, so it is refused.
    if (!owns(index) || !std::isfinite(value))
        return;
    const double v = constrain(index, value);
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    slot.value = v;
    const bool changed = !(v == slot.last);
    if (engine != nullptr)
        engine->notifyParameterValueChanged(index, v, false);
    // Decay, Style_Std and Size_Std mark the preset touched after passing on.
    const bool touchAfterPassOn = index == Decay || index == Style_Std || index == Size_Std;
    if (changed && !touchAfterPassOn) {
        if (engine != nullptr)
            engine->markPresetTouched();
        slot.last = v;
    }
    passOn(index, v);
    if (changed && touchAfterPassOn) {
        if (engine != nullptr)
            engine->markPresetTouched();
        slot.last = v;
    }
}

// Into a number box, a lookup or a chain; the D-RILK switches straight to
// their faders. Most parameters feed one box with their value as it is.
void TopParameters::passOn(ParameterIndex index, double v)
{
    using Box = TopNumberBoxes::Box;
    constexpr Box kNone = Box::kNumberBoxCount;
    // In parameter order: the box the setter feeds `v` into unchanged, or
    // none where the switch below says what it does.
    static constexpr Box kFedBox[kCount] = {
        kNone,                // Sphere_Std
        kNone,                // Sphere_Lite
        Box::ContourSelect,   // Contour_Std
        kNone,                // Decay
        kNone,                // Style_Std
        kNone,                // Size_Std
        Box::PredelayTime,    // Predelay_Std
        Box::Amount,          // Amount
        Box::AzimuthOffset,   // Azimuth
        kNone,                // Elevation
        Box::Width,           // Width
        Box::Volume,          // Volume
        kNone,                // Mod_Std
        Box::LowCut,          // Lowcut_Std
        Box::HighCut,         // Highcut_Std
        Box::MidFrequency,    // Mid_freq_Std
        Box::MidGain,         // Mid_gain_Std
        Box::Room1Gain,       // D_room1_debug
        Box::Room1To2,        // D_room1to2_debug
        Box::Room2Gain,       // D_room2_debug
        kNone,                // D_RILK_A_debug
        kNone,                // D_RILK_B_debug
        kNone,                // D_RILK_C_debug
        kNone,                // D_countour_debug
        Box::RendererBypass,  // D_RILK_debug
        Box::CrosstalkBypass, // D_Crosstalk_debug
        kNone,                // D_Sphere_debug
        kNone,                // Bypass
    };
    if (const Box box = kFedBox[index]; box != kNone) {
        boxes_.feed(box, v);
        return;
    }
    switch (index) {
    case Sphere_Std:
        boxes_.takeStandardSphere(v);
        break;
    case Sphere_Lite:
        boxes_.feed(Box::LiteSphereDisplay, v);
        boxes_.liteLookup(v);
        break;
    case Decay:
        boxes_.sendDecayList(clip(toNormalized(Decay, v), 0, 1));
        break;
    case Style_Std:
        boxes_.feed(Box::Style, clip(toNormalized(Style_Std, v), 0, 1));
        break;
    case Size_Std: {
        const double s = clip(toNormalized(Size_Std, v), 0, 1);
        boxes_.feed(Box::ClippedSize, clip(s, 0.4, 0.8));
        boxes_.sendSizeList(s);
        break;
    }
    case Elevation:
        boxes_.feed(Box::ElevationOffset, clip(v, -85, 85));
        break;
    case Mod_Std:
        boxes_.modulationLookup(v);
        break;
    case D_RILK_A_debug:
    case D_RILK_B_debug:
    case D_RILK_C_debug:
        boxes_.switchBranch(static_cast<std::size_t>(index - D_RILK_A_debug), v);
        break;
    case D_countour_debug:
        boxes_.takeContourDebug(v);
        break;
    case D_Sphere_debug:
        boxes_.selectSphereSet(v);
        break;
    case Bypass:
        boxes_.setBypassToggle(v);
        break;
    default:
        break;
    }
}

void TopParameters::fillPreset(PRT::PatcherStateInterface& state) const
{
    state.addString(kPresetIdKey, "prt");
    for (ParameterIndex index : declarationOrder())
        state.getSubState(id(index))->addDouble(kValueKey, value(index));
}

void TopParameters::applyPreset(PRT::PatcherStateInterface& state, PRT::EngineInterface* engine)
{
    for (ParameterIndex index : presetApplicationOrder()) {
        PRT::PatcherStateInterface* parameterState = state.getSubState(id(index));
        if (parameterState == nullptr || parameterState->isEmpty())
            continue;
        if (const std::optional<double> v = presetNumber(*parameterState))
            set(index, *v, engine);
    }
}

void TopParameters::queueStartupBangs(PRT::EngineInterface* engine)
{
    for (std::size_t k = 0; k < kStartupBangCount; ++k) {
        startupIndices_[k] = kStartupPairs[k].first;
        startupOrders_[k] = static_cast<std::uint64_t>(kStartupPairs[k].second);
    }
    sortStartupOrder(startupIndices_, startupOrders_);
    if (engine != nullptr)
        for (ParameterIndex index : startupIndices_)
            engine->queueParameterBang(index, 0);
}

} // namespace VRB
