/*
 * Chooses what leaves the limiter slot: the input as it came, the limiter child's output, or
 * silence. A settings list is stored, read for its mode and then handed whole to the child. In
 * each block the child is run first, and each channel then copies the source its selector names.
 */
#include "patch/output/LimiterModeSelector.h"

#include "patch/output/Selector.h"

#include <algorithm>

namespace VRB {

void LimiterModeSelector::applyDefaults()
{
    selectors_ = {1, 1};
    tailCount_ = 1;
    modeSubtrahend_ = 1;
    muteReference_ = 1;
    settings_.clear();
    settings_.reserve(8);
}

void LimiterModeSelector::set_lim_list(const PRT::list& values)
{
    settings_ = values;
    set_settings_list(values);
    advanceChild(lim);
    lim.set_settings_list(values);
}

void LimiterModeSelector::set_settings_list(const PRT::list& values)
{
    // The mode is the tail of the list: its last `tailCount_` elements.
    const std::uint64_t n = values.size();
    // Clamping to the list size keeps `first` from wrapping: an empty list gives tail 0 and mode
    // 0.
    const std::uint64_t tail = static_cast<std::uint64_t>(std::clamp(tailCount_, 0.0, static_cast<double>(n)));
    const std::uint64_t first = n - tail;
    const double x = tail > 0 ? values[first] : 0.0;
    selectors_ = {x, x};
    if (tail > 1)
        modeSubtrahend_ = values[first + 1];
    // With the defaults, mode 2 gives 1 - (2 - 1) = 0 and unmutes the child; mode 1 gives 1 and
    // mutes it, and so does a NaN mode.
    const double z = muteReference_ - (x - modeSubtrahend_);
    lim.setMuted(z != 0 || z != z);
}

void LimiterModeSelector::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    // The third pointer only gives the child's extra output somewhere to go; the selection below
    // reads the first two.
    PRT::SampleValue* limited[] = {signal(0), signal(1), scratchSignal()};
    runChild(lim, in, limited, n, MuteTest::Test);
    for (std::size_t c = 0; c < 2; ++c)
        copySelected(selectedSource(selectors_[c], in[c], limited[c]), out[c], n);
}

} // namespace VRB
