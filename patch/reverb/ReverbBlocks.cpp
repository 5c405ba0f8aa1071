#include "patch/reverb/Crosstalk.h"
#include "patch/reverb/ReverbBlocks.h"

namespace VRB {

namespace {
const PRT::MessageTag kMonitorId = PRT::tagHash("pre-A/number~_obj-21");
const PRT::MessageTag kSig = PRT::tagHash("sig");
const PRT::MessageTag kMode = PRT::tagHash("mode");
const PRT::MessageTag kValIn = PRT::tagHash("valin");
const PRT::MessageTag kListIn = PRT::tagHash("listin");

double flag(double v) noexcept { return v != 0 || v != v ? 1.0 : 0.0; }
} // namespace

void BranchDiffuser::set_diffuser_list(const PRT::list& values) noexcept
{
    if (values.size() > 2)
        outputLevel_ = {values[2], values[2]};
    if (values.size() > 1)
        gainScale_ = {values[1], values[1]};
    if (values.size() > 0)
        delayScale_ = {values[0], values[0]};
}

void BranchDiffuser::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    if (shape().tags.empty() || objectId != kMonitorId)
        return;
    if (tag == kSig)
        monitorValue_ = value;
    else if (tag == kMode && (value == 1 || value == 2))
        monitorMode_ = value == 1 ? 0 : 1;
}

void BranchDiffuser::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    if (!shape().tags.empty() && objectId == kMonitorId && tag == kSig)
        monitorValue_ = values[0];
}

void RoomMixer::applyDefaults()
{
    gains_ = {};
    lastNumber_ = 0;
    lastList_.clear();
}

void RoomMixer::set_room1to2_number(double v) noexcept
{
    gains_ = {v, v, v, v};
    lastNumber_ = v;
}

void RoomMixer::set_room1to2_list(const PRT::list& values)
{
    lastList_ = values;
    const double g = values.empty() ? 0.0 : values[0];
    gains_ = {g, g, g, g};
}

void Matrix::set_cell_list(const PRT::list& group) noexcept
{
    const double in = group[0];
    const double out = group[1];
    const double gain = group[2];
    if (!(in >= 0 && out >= 0))
        return;
    const auto k = static_cast<std::size_t>(std::min(in, 7.0));
    const auto j = static_cast<std::size_t>(std::min(out, 1.0));
    Cell& cell = cells_[2 * k + j];
    cell.target = std::max(0.0, gain);
    cell.increment = rampLength_ != 0 ? (cell.target - cell.gain) / rampLength_ : 0.0;
}

void CrosstalkBlock::set_bypass_number(double v) noexcept
{
    bypassNumber_ = v;
    toggle_ = flag(v);
    kernel.setMuted(toggle_ != 0);
}

void CrosstalkBlock::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    if (tag == kValIn && objectId == PRT::tagHash(shape().tags[kToggleTag]))
        toggle_ = flag(value);
    else if (tag == kListIn && objectId == PRT::tagHash(shape().tags[kMessageBoxTag]))
        messageBox_ = PRT::list{value};
}

void CrosstalkBlock::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    if (tag == kListIn && objectId == PRT::tagHash(shape().tags[kMessageBoxTag]))
        messageBox_ = values;
}

const PRT::list& crosstalkSettingsA()
{
    static const PRT::list settings{1500, 0.354813, 0.75};
    return settings;
}

const PRT::list& crosstalkSettingsB()
{
    static const PRT::list settings{1500, 0.281838, 0.75};
    return settings;
}

const PRT::list& crosstalkSettingsC()
{
    static const PRT::list settings{0, 1500, 0.446684, 0.75};
    return settings;
}

} // namespace VRB
