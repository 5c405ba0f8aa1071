/*
 * Filters two channels through a low cut, a high cut and a mid peak in series. A tone list designs
 * the three filters at the current rate, while their Q arrives separately through clock events or
 * start-up messages, both of which end in `onClock`. Numbers and lists addressed to the message
 * box go to that box and design nothing here.
 */
#include "patch/output/ToneFilters.h"

#include <cmath>

namespace VRB {

namespace {

constexpr const char* kToneTags[] = {"listin",
                                     "listout",
                                     "startupbang",
                                     "OUT/p_obj-71/message_obj-10",
                                     "OUT/p_obj-71/loadmess_obj-9",
                                     "OUT/p_obj-71/loadmess_obj-21",
                                     "OUT/p_obj-71/loadmess_obj-22"};
constexpr PRT::ClockId kToneClocks[] = {ToneFilters::kHighCutQClock, ToneFilters::kLowCutQClock,
                                        ToneFilters::kMidQClock};
constexpr PRT::SubpatcherShape kToneShape{
    .inputChannels = 2, .outputChannels = 2, .signalBuffers = 2, .tags = kToneTags, .clocks = kToneClocks};

} // namespace

ToneFilters::ToneFilters() noexcept : GeneratedSubpatcher(kToneShape) {}

void ToneFilters::applyDefaults()
{
    lowCut_ = Filter{1};
    highCut_ = Filter{0};
    mid_ = Filter{4};
    filtersSetUp_ = false;
    toneBox_.content.clear();
    toneBox_.content.reserve(4);
}

void ToneFilters::prepareObjects(bool forced) { prepareWhenDue(filtersSetUp_, forced, lowCut_, highCut_, mid_); }

void ToneFilters::set_tone_list(const PRT::list& values)
{
    toneBox_.content = values;
    const std::uint64_t n = values.size();
    const double rate = currentSampleRate();
    // The gain is set first so that the mid design that follows, which is always reached when
    // there are four elements, can use it; 6 dB gives a factor of about 1.995.
    if (n > 3)
        mid_.designer().setGain(std::pow(10.0, values[3] * 0.05));
    if (n > 2)
        mid_.design(values[2], rate);
    if (n > 1)
        highCut_.design(values[1], rate);
    if (n > 0)
        lowCut_.design(values[0], rate);
}

void ToneFilters::scheduleStartup()
{
    // Without an engine link no event is scheduled. The high-cut id equals `kStartupClockB`, so an
    // id identifies an object only together with the owner passed here.
    if (auto* engine = engineLink())
        for (PRT::ClockId id : kToneClocks)
            engine->scheduleClockEvent(this, id, currentPatcherTime());
}

void ToneFilters::onClock(PRT::ClockId id)
{
    // Only the designer's Q is set; `design` is called from `set_tone_list`.
    if (id == kHighCutQClock)
        highCut_.designer().setQ(kStartupQ);
    else if (id == kLowCutQClock)
        lowCut_.designer().setQ(kStartupQ);
    else if (id == kMidQClock)
        mid_.designer().setQ(kStartupQ);
}

void ToneFilters::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag != PRT::tagHash("startupbang"))
        return;
    // Takes the same path as the clock event, so both ways of starting up set the same Q.
    if (objectId == PRT::tagHash("OUT/p_obj-71/loadmess_obj-9"))
        onClock(kHighCutQClock);
    else if (objectId == PRT::tagHash("OUT/p_obj-71/loadmess_obj-22"))
        onClock(kLowCutQClock);
    else if (objectId == PRT::tagHash("OUT/p_obj-71/loadmess_obj-21"))
        onClock(kMidQClock);
}

void ToneFilters::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    toneBox_.onNumber(tag, objectId, value);
}

void ToneFilters::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    toneBox_.onList(tag, objectId, values);
}

void ToneFilters::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    if (out[0] != in[1]) {
        // Each filter hands out separate stages for left and right, in the order low cut, high
        // cut, mid.
        runCascadePair<3>({lowCut_.stage(0), highCut_.stage(0), mid_.stage(0)},
                          {lowCut_.stage(1), highCut_.stage(1), mid_.stage(1)}, in[0], in[1], out[0], out[1], n);
        return;
    }
    // Two scratch buffers are enough: `t2` is free again once the left mid filter has written its
    // output.
    PRT::SampleValue* t1 = signal(0);
    PRT::SampleValue* t2 = signal(1);
    lowCut_.process(0, in[0], t1, n);
    highCut_.process(0, t1, t2, n);
    mid_.process(0, t2, out[0], n);
    lowCut_.process(1, in[1], t2, n);
    highCut_.process(1, t2, t1, n);
    mid_.process(1, t1, out[1], n);
}

} // namespace VRB
