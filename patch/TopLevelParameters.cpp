// The top level's parameter interface over `TopParameters`, the setters and
// where each parameter's value goes.
#include "patch/common/Clamp.h"
#include "patch/prtmain.h"

#include <cmath>

namespace VRB {

namespace {

// A clip: the upper bound when the input exceeds it, else the larger of the
// lower bound and the input.
double clip(double v, double lo, double hi) noexcept { return v > hi ? hi : (lo > v ? lo : v); }

} // namespace

double prtmain::parameterInitialValue(ParameterIndex index) noexcept { return TopParameters::initialValue(index); }

// The total takes in the children's parameters on top of the 28 owned here. The accessors below
// answer for owned indices and give a fallback for the rest, such as "bogus" or 0.0.
PRT::ParameterIndex prtmain::getNumParameters() const { return kParameterCount + children_.parameterCount(); }

PRT::ConstCharPointer prtmain::getParameterName(ParameterIndex index) const
{
    // The name is read through the same id() call as the identifier, so both texts are equal for
    // an owned index.
    return TopParameters::owns(index) ? TopParameters::id(index) : "bogus";
}

PRT::ConstCharPointer prtmain::getParameterId(ParameterIndex index) const
{
    return TopParameters::owns(index) ? TopParameters::id(index) : "bogus";
}

void prtmain::getParameterInfo(ParameterIndex index, PRT::ParameterInfoRecord* info) const
{
    // For an index that is not owned, or a null record, nothing is written, so the caller's record
    // keeps whatever it held before.
    if (TopParameters::owns(index) && info != nullptr)
        TopParameters::fillInfo(index, *info);
}

PRT::ParameterValue prtmain::getParameterValue(ParameterIndex index)
{
    return TopParameters::owns(index) ? parameters_.value(index) : 0.0;
}

void prtmain::setParameterValue(ParameterIndex index, PRT::ParameterValue value, MillisecondsTime time)
{
    // Time moves forward before the value is stored, so whatever is due up to this moment still
    // meets the old value. This happens even when the index is then ignored.
    advanceTime(time);
    if (TopParameters::owns(index))
        setParameterNow(index, value);
}

PRT::ParameterValue prtmain::convertToNormalizedParameterValue(ParameterIndex index, PRT::ParameterValue value) const
{
    return TopParameters::owns(index) ? TopParameters::toNormalized(index, value) : value;
}

PRT::ParameterValue prtmain::convertFromNormalizedParameterValue(ParameterIndex index,
                                                                 PRT::ParameterValue normalised) const
{
    // Unlike the opposite conversion, which hands an unowned value back as it came, this one
    // limits it to 0..1: an input of 1.7 gives 1.
    return TopParameters::owns(index) ? TopParameters::fromNormalized(index, normalised)
                                      : clampTo(normalised, 0.0, 1.0);
}

PRT::ParameterValue prtmain::constrainParameterValue(ParameterIndex index, PRT::ParameterValue value) const
{
    return TopParameters::owns(index) ? TopParameters::constrain(index, value) : value;
}

void prtmain::notifyParameter(ParameterIndex index, bool ignoreValue)
{
    // The value is read back from the store rather than passed in, so a caller must store before
    // notifying. With ignoreValue set, 0.0 goes out as a filler beside the flag.
    if (engineLink_ != nullptr)
        engineLink_->notifyParameterValueChanged(index, ignoreValue ? 0.0 : getParameterValue(index), ignoreValue);
}

void prtmain::setParameterNow(ParameterIndex index, double value)
{
    // Outside values (host, presets, MIDI) arrive here; a NaN or an infinity
    // would pass the clamps and reach the signal path, so it is refused.
    if (!TopParameters::owns(index) || !std::isfinite(value))
        return;
    // The constrained value is the one that is stored, reported and passed on, so these three
    // agree even when the input lay outside the parameter's range.
    const double v = constrainParameterValue(index, value);
    // Only the preset mark and takeLast depend on this result. Setting an equal value again still
    // notifies and still runs passOn, so the children receive it once more.
    const bool changed = parameters_.set(index, v);
    notifyParameter(index, false);
    // For these three the preset mark and takeLast wait until passOn has returned; for the others
    // both come first. The two blocks below exclude each other, so a change is marked once.
    const bool touchAfterPassOn = index == Decay || index == Style_Std || index == Size_Std;
    if (changed && !touchAfterPassOn) {
        if (engineLink_ != nullptr)
            engineLink_->markPresetTouched();
        parameters_.takeLast(index, v);
    }
    passOn(index, v);
    if (changed && touchAfterPassOn) {
        if (engineLink_ != nullptr)
            engineLink_->markPresetTouched();
        parameters_.takeLast(index, v);
    }
}

const std::array<PRT::ParameterIndex, prtmain::kParameterCount>& prtmain::declarationOrder() noexcept
{
    // fillPreset writes the sub-states in this sequence. The array is static, so the returned
    // reference stays valid. An extra entry would not compile, but a dropped one would leave a
    // zero index at the end without an error.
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
    // This must hold the same 28 indices as declarationOrder: applyPreset walks this list, so a
    // parameter left out would be saved in a preset but not restored from it.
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
    // The time is held in milliseconds because the ramp's target is in samples and is right for
    // one sample rate only: 20 ms at 48000 gives 20 * 48000 * 0.001 = 960 samples.
    held_.predelayMs = ms;
    rampTo(predelayRamp, ms * clock_.sampleRate * 0.001);
}

// What each setter passes on, after it has stored and notified the value:
// into a number box, a lookup, a chain list or straight to a child.
void prtmain::passOn(ParameterIndex index, double v)
{
    switch (index) {
    case Sphere_Std:
        // The choice is held so that a later change of D_Sphere_debug can send it again without
        // the parameter being set anew.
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
        // The list is driven by the position within the parameter's range, not by its plain value;
        // the clip keeps that position in 0..1 should the conversion land slightly outside.
        sendDecayList(clip(convertToNormalizedParameterValue(Decay, v), 0, 1));
        break;
    case Style_Std:
        feedNumberBox(Box66, clip(convertToNormalizedParameterValue(Style_Std, v), 0, 1));
        break;
    case Size_Std: {
        const double s = clip(convertToNormalizedParameterValue(Size_Std, v), 0, 1);
        // The box gets a narrower range than the list. A position of 0.2 sends 0.4 to the box and
        // 0.2 to the list; 0.9 sends 0.8 and 0.9; between 0.4 and 0.8 both get the same number.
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
        // The limit applies on the way to the box only; the stored and notified value is not
        // changed by it, so a stored 90 would go out as 85.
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
        // The subtraction relies on the A, B and C indices being consecutive in that order, giving
        // 0, 1 and 2. Moving one of them apart would index outside branchSwitch and the fader
        // table.
        const std::size_t branch = static_cast<std::size_t>(index - D_RILK_A_debug);
        held_.branchSwitch[branch] = v;
        // Row order must follow the branch number computed above; both channels of a branch
        // receive the same switch value.
        SwitchFader* const faders[3][2] = {
            {&faderALeft, &faderARight}, {&faderBLeft, &faderBRight}, {&faderCLeft, &faderCRight}};
        for (SwitchFader* fader : faders[branch]) {
            // The fader is brought to the current patcher time first, so that the switch takes
            // effect now and not at the time the fader last saw.
            fader->advanceTime(clock_.patcherTime);
            fader->set_switch_value(v);
        }
        break;
    }
    case D_countour_debug:
        held_.countourDebug = v;
        // The box gets the inverse of the held value: 1 is held as 1 and sent as 0.
        feedNumberBox(Box219, 1 - v);
        break;
    case D_RILK_debug:
        feedNumberBox(Box153, v);
        break;
    case D_Crosstalk_debug:
        feedNumberBox(Box56, v);
        break;
    // The selector is the parameter plus one with the fraction dropped, so 0 selects 1 and 1
    // selects 2.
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
    // The ramp is given the running sample count, the offset within the block and the rate, so it
    // can place the message on the same sample timeline that processBlock later hands to its
    // process call.
    ramp.rampMessage(message, sampleCount_, clock_.sampleOffset, clock_.sampleRate);
}

void prtmain::rampTo(LineRamp& ramp, double target)
{
    // A single target is sent as a message of length one. The pointer refers to this function's
    // own argument and is valid only until the call returns.
    ramp.rampMessage(&target, 1, sampleCount_, clock_.sampleOffset, clock_.sampleRate);
}

} // namespace VRB
