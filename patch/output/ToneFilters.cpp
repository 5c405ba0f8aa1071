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
constexpr PRT::ClockId kToneClocks[] = {PRTSubpatcher_666::kHighCutQClock, PRTSubpatcher_666::kLowCutQClock,
                                        PRTSubpatcher_666::kMidQClock};
constexpr PRT::SubpatcherShape kToneShape{
    .inputChannels = 2, .outputChannels = 2, .signalBuffers = 2, .tags = kToneTags, .clocks = kToneClocks};

} // namespace

PRTSubpatcher_666::PRTSubpatcher_666() noexcept : GeneratedSubpatcher(kToneShape) {}

void PRTSubpatcher_666::applyDefaults()
{
    lowCut_ = Filter{1};
    highCut_ = Filter{0};
    mid_ = Filter{4};
    toneBox_.content.clear();
    toneBox_.content.reserve(4);
}

void PRTSubpatcher_666::prepareObjects(bool forced)
{
    for (Filter* f : {&lowCut_, &highCut_, &mid_})
        f->prepare(forced, currentSampleRate());
}

void PRTSubpatcher_666::set_tone_list(const PRT::list& values)
{
    toneBox_.content = values;
    const std::uint64_t n = values.size();
    const double rate = currentSampleRate();
    if (n > 3)
        mid_.designer().gain = std::pow(10.0, values[3] * 0.05);
    if (n > 2)
        mid_.design(values[2], rate);
    if (n > 1)
        highCut_.design(values[1], rate);
    if (n > 0)
        lowCut_.design(values[0], rate);
}

void PRTSubpatcher_666::scheduleStartup()
{
    if (auto* engine = engineLink())
        for (PRT::ClockId id : kToneClocks)
            engine->scheduleClockEvent(this, id, currentPatcherTime());
}

void PRTSubpatcher_666::onClock(PRT::ClockId id)
{
    if (id == kHighCutQClock)
        highCut_.designer().q = kStartupQ;
    else if (id == kLowCutQClock)
        lowCut_.designer().q = kStartupQ;
    else if (id == kMidQClock)
        mid_.designer().q = kStartupQ;
}

void PRTSubpatcher_666::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag != PRT::tagHash("startupbang"))
        return;
    if (objectId == PRT::tagHash("OUT/p_obj-71/loadmess_obj-9"))
        onClock(kHighCutQClock);
    else if (objectId == PRT::tagHash("OUT/p_obj-71/loadmess_obj-22"))
        onClock(kLowCutQClock);
    else if (objectId == PRT::tagHash("OUT/p_obj-71/loadmess_obj-21"))
        onClock(kMidQClock);
}

void PRTSubpatcher_666::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    toneBox_.onNumber(tag, objectId, value);
}

void PRTSubpatcher_666::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    toneBox_.onList(tag, objectId, values);
}

void PRTSubpatcher_666::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    if (out[0] != in[1]) {
        runCascadePair<3>({lowCut_.stage(0), highCut_.stage(0), mid_.stage(0)},
                          {lowCut_.stage(1), highCut_.stage(1), mid_.stage(1)}, in[0], in[1], out[0], out[1], n);
        return;
    }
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
