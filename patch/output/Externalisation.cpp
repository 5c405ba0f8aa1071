/*
 * Blurs and then delays the stereo input, mixes the result with the direct signal and crossfades
 * that mix against the input. Settings arrive as one list whose values go to the gains here or to
 * the two children, and `run` picks up the gains once a block. The startup list, sent by a clock
 * event or a bang, sets the crossfade ramp's target to the wet mix; the ramp is timed by a sample
 * count kept across blocks.
 */
#include "patch/output/Externalisation.h"

#include "patch/common/Crossfade.h"

#include <algorithm>
#include <cmath>

namespace VRB {

namespace {

using PRT::tagHash;

// The event is due at the target's own time, so that time must be advanced before the call, as
// `onStartup` does. Without an engine link nothing is scheduled.
void scheduleOwnClock(PRT::GeneratedSubpatcher& target, PRT::ClockId id)
{
    if (auto* engine = target.engineLink())
        engine->scheduleClockEvent(&target, id, target.currentPatcherTime());
}

constexpr const char* kExtTags[] = {"valin", "OUT/EXT/toggle_obj-40", "OUT/EXT/loadmess_obj-5", "valout",
                                    "startupbang"};
constexpr PRT::ClockId kExtClocks[] = {kStartupClockB};
// Five buffers: two blurred, two delayed and one for the ramp.
constexpr PRT::SubpatcherShape kExtShape{.inputChannels = 2,
                                         .outputChannels = 2,
                                         .signalBuffers = 5,
                                         .tags = kExtTags,
                                         .clocks = kExtClocks,
                                         .forwardsTimeEvents = true};

} // namespace

// ---- "EXT" -------------------------------------------------------------------

PRTSubpatcher_667::PRTSubpatcher_667() noexcept : GeneratedSubpatcher(kExtShape)
{
    adopt({{"del", &del}, {"Blur~", &blur}});
}

void PRTSubpatcher_667::applyDefaults()
{
    directGain_ = {0, 0};
    returnGain_ = {0.17, 0.17};
    // With k7 at 0 the wet mix is silent until a settings list raises it.
    wetGain_ = {0, 0};
    toggle_ = 0;
    ramp_.reset(kRampTimeMs, true, 1.0);
    lineSegments_.clear();
    lineSegments_.reserve(8);
    startupList_ = PRT::list{1};
    sampleCount_ = 0;
}

void PRTSubpatcher_667::set_ext_list(const PRT::list& values)
{
    const std::size_t count = std::min<std::size_t>(values.size(), kSettingCount);
    // Testing before decrementing lets the unsigned index stop after 0 and skips an empty list.
    // Three values run cases 2, 1 and 0; the other settings keep their values.
    for (std::size_t k = count; k-- > 0;) {
        const double v = values[k];
        switch (k) {
        case 7:
            wetGain_ = {v, v};
            break;
        case 6:
            del.advanceTime(currentPatcherTime());
            del.crossLowpass_set(v);
            break;
        case 5:
            del.advanceTime(currentPatcherTime());
            del.crossMix_set(v);
            break;
        case 4:
            crossDelayTime_set(v);
            break;
        case 3:
            returnGain_ = {v, v};
            break;
        case 2:
            blurDamping_set(v);
            break;
        case 1:
            directGain_ = {std::trunc(v), std::trunc(v)};
            break;
        default:
            // Truncation means 0.9 leaves the children running here, while the same value sent as
            // "valin" mutes them.
            mute_set(std::trunc(v));
            break;
        }
    }
}

void PRTSubpatcher_667::mute_set(double value) noexcept
{
    toggle_ = toggleValue(value);
    // Just the children are muted; the k1 part of the wet mix and the crossfade go on.
    del.setMuted(toggle_ != 0);
    blur.setMuted(toggle_ != 0);
}

void PRTSubpatcher_667::blurDamping_set(double hz) noexcept
{
    // Dampings 3 and 1, then 4 and 2.
    advanceChild(blur);
    blur.setDampingCutoff(2, hz);
    blur.setDampingCutoff(0, hz);
    advanceChild(blur);
    blur.setDampingCutoff(3, hz);
    blur.setDampingCutoff(1, hz);
}

void PRTSubpatcher_667::crossDelayTime_set(double ms) noexcept
{
    advanceChild(del);
    del.setBaseTime(0, ms);
    advanceChild(del);
    del.setBaseTime(1, ms);
}

void PRTSubpatcher_667::set_line_segments(const PRT::list& values)
{
    lineSegments_ = values;
    // `sampleCount_` is the position at the block's start; the offset places the message within
    // the block.
    ramp_.rampMessage(values, sampleCount_, patcherClock().sampleOffset, currentSampleRate());
}

void PRTSubpatcher_667::sendStartupList() { set_line_segments(startupList_); }

void PRTSubpatcher_667::onStartup()
{
    advanceTime(engineTime());
    del.advanceTime(engineTime());
    scheduleOwnClock(del, kStartupClockB);
    del.restartMetronomes();
    blur.advanceTime(engineTime());
    scheduleOwnClock(blur, kStartupClockA);
    blur.restartMetronome();
    // This object's own event comes back through `onClock` and sends the startup list.
    scheduleOwnClock(*this, kStartupClockB);
}

void PRTSubpatcher_667::onClock(PRT::ClockId id)
{
    if (id == kStartupClockB)
        sendStartupList();
}

void PRTSubpatcher_667::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    if (tag == tagHash("valin") && objectId == tagHash("OUT/EXT/toggle_obj-40"))
        mute_set(value);
}

void PRTSubpatcher_667::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == tagHash("startupbang") && objectId == tagHash("OUT/EXT/loadmess_obj-5"))
        sendStartupList();
}

void PRTSubpatcher_667::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    PRT::SampleValue* blurred[] = {signal(0), signal(1)};
    PRT::SampleValue* delayed[] = {signal(2), signal(3)};
    PRT::SampleValue* control = signal(4);
    runChild(blur, in, blurred, n, MuteTest::Test);
    runChild(del, blurred, delayed, n, MuteTest::Test);
    ramp_.process(control, n, sampleCount_);
    for (std::size_t c = 0; c < 2; ++c) {
        // The gains stay constant over a block while the ramp moves per sample. With k1 = 1, k3 =
        // 0.17, k7 = 0.5 and x = d = 1 the wet value is 0.585; a ramp at 1 outputs it, a ramp at 0
        // outputs x.
        const double k1 = directGain_[c], k3 = returnGain_[c], k7 = wetGain_[c];
        const PRT::SampleValue* x = in[c];
        const PRT::SampleValue* d = delayed[c];
        for (PRT::Index i = 0; i < n; ++i)
            out[c][i] = crossfade(control[i], x[i], k7 * (k1 * x[i] + k3 * d[i]));
    }
    // Advanced last, because the ramp needs the position of the block's first sample.
    sampleCount_ += n;
}

} // namespace VRB
