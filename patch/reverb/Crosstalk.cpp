/*
 * Adds to a stereo signal a processed copy of itself: the block has its kernel write into two
 * scratch buffers, then sums those onto the input. A settings list enters through the block, which
 * cuts it into a mute head and a tail of up to three values. The kernel stores that tail and hands
 * it to its feed on each run.
 */
#include "patch/reverb/Crosstalk.h"

#include <algorithm>
#include <cmath>

namespace VRB {

namespace {
const PRT::MessageTag kValIn = PRT::tagHash("valin");
const PRT::MessageTag kListIn = PRT::tagHash("listin");

// NaN differs from itself, so the second test makes it count as on.
double flag(double v) noexcept { return v != 0 || v != v ? 1.0 : 0.0; }
} // namespace

// ---- kernel~ ----

void CrosstalkKernel::setParameters(const PRT::list& values, std::size_t first) noexcept
{
    // A list no longer than `first` gives 0 instead of a wrapped unsigned difference. Settings the
    // list doesn't reach keep their old values: [0, 1500, 0.5] with `first` 1 leaves the delay
    // alone.
    const std::size_t count = values.size() > first ? values.size() - first : 0;
    if (count >= 3)
        delayMs_ = values[first + 2];
    if (count >= 2)
        gain_ = values[first + 1];
    if (count >= 1)
        cutoff_ = values[first];
}

void CrosstalkKernel::applyDefaults()
{
    cutoff_ = 0;
    gain_ = 0;
    delayMs_ = 0;
    feed_.reset();
    setupDone_ = false;
}

void CrosstalkKernel::prepareObjects(bool forced)
{
    // Not the feed's `prepare`: a new rate or block size clears the lines,
    // but the low-pass states go on.
    prepareWhenDue(setupDone_, forced, [this] { feed_.resizeLines(currentSampleRate()); });
}

void CrosstalkKernel::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    feed_.process(in[0], in[1], out[0], out[1], n, currentSampleRate(), {cutoff_, gain_, delayMs_});
}

// ---- block ----

void CrosstalkBlock::set_in1_list(const PRT::list& values)
{
    // Rounding up turns 0.2 into a head of 1; zero, negative and NaN splits give 0.
    const double split = std::ceil(splitIndex_);
    const std::size_t head = split > 0 ? std::min(values.size(), static_cast<std::size_t>(split)) : 0;
    if (kernel_ != nullptr) {
        advanceChild(*kernel_);
        kernel_->setParameters(values, head);
        // Testing `head` first avoids reading an empty list.
        kernel_->setMuted(head > 0 && flag(values[0]) != 0);
    }
    messageBox_ = values;
}

void CrosstalkBlock::set_bypass_number(double v) noexcept
{
    bypassNumber_ = v;
    toggle_ = flag(v);
    if (kernel_ != nullptr)
        kernel_->setMuted(toggle_ != 0);
}

void CrosstalkBlock::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    // The sum below still needs the dry input after the kernel has run.
    PRT::SampleValue* wet[] = {signal(0), signal(1)};
    runChild(*kernel_, in, wet, n, MuteTest::Test);
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (PRT::Index i = 0; i < n; ++i)
            out[ch][i] = in[ch][i] + wet[ch][i];
}

void CrosstalkBlock::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    // Changes the stored toggle without touching the kernel's mute flag.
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
    // The leading 0 sits in the mute position, ahead of cutoff, gain and delay.
    static const PRT::list settings{0, 1500, 0.446684, 0.75};
    return settings;
}

} // namespace VRB
