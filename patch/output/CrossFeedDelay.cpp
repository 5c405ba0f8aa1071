/*
 * Runs two mirrored delay paths, each mixing one channel's delayed, low-passed signal into the
 * opposite channel. Messages and clock events change the settings kept per line, and the audio
 * pass reads them at the next block. Random targets reach the sound through each line's ramp,
 * whose output is the delay time in milliseconds. Both lines share one sample counter, which dates
 * the ramps, and the same scratch buffers, so they have to run one after the other.
 */
#include "patch/output/CrossFeedDelay.h"

#include "patch/output/StartupClocks.h"

#include <algorithm>
#include <cmath>

namespace VRB {

namespace {

using PRT::tagHash;

constexpr const char* kDelayTags[] = {"valin",
                                      "valout",
                                      "startupbang",
                                      "format",
                                      "mode",
                                      "sig",
                                      "setup",
                                      "assign",
                                      "monitor",
                                      "bangin",
                                      "bangout",
                                      "OUT/EXT/del/number_obj-13",
                                      "OUT/EXT/del/number_obj-37",
                                      "OUT/EXT/del/toggle_obj-17",
                                      "OUT/EXT/del/toggle_obj-33",
                                      "OUT/EXT/del/loadmess_obj-26",
                                      "OUT/EXT/del/button_obj-14",
                                      "OUT/EXT/del/number~_obj-22",
                                      "OUT/EXT/del/number~_obj-29",
                                      "OUT/EXT/del/number~_obj-10",
                                      "OUT/EXT/del/number~_obj-9"};
constexpr PRT::ClockId kDelayClocks[] = {kStartupClockB, CrossFeedDelay::kLine1TickClock,
                                         CrossFeedDelay::kLine2TickClock};
constexpr PRT::SubpatcherShape kDelayShape{.inputChannels = 2,
                                           .outputChannels = 2,
                                           .signalBuffers = 3,
                                           .tags = kDelayTags,
                                           .clocks = kDelayClocks,
                                           .advancesOnTransport = true};
constexpr std::array<const char*, 2> kDelayRefNames{"delaytilde_01_del_bufferobj", "delaytilde_02_del_bufferobj"};

const PRT::MessageTag kValin = tagHash("valin");
const PRT::MessageTag kFormat = tagHash("format");
const PRT::MessageTag kMode = tagHash("mode");
const PRT::MessageTag kSig = tagHash("sig");
// In this and the next three tables the index is the line number and must match the order of
// `cross_`; swapping two entries would steer messages to the opposite line.
const PRT::MessageTag kBoxes[] = {tagHash("OUT/EXT/del/number_obj-13"), tagHash("OUT/EXT/del/number_obj-37")};
const PRT::MessageTag kToggles[] = {tagHash("OUT/EXT/del/toggle_obj-17"), tagHash("OUT/EXT/del/toggle_obj-33")};
const PRT::MessageTag kPathMonitors[] = {tagHash("OUT/EXT/del/number~_obj-22"), tagHash("OUT/EXT/del/number~_obj-29")};
const PRT::MessageTag kSideMonitors[] = {tagHash("OUT/EXT/del/number~_obj-10"), tagHash("OUT/EXT/del/number~_obj-9")};

// The equal-power weight of a mix position m (already held to 0..1): 0
// outside (−1, 1), else √(1 − |m|).
double equalPowerWeight(double m) noexcept { return (-1 < m && m < 1) ? std::sqrt(1 - std::abs(m)) : 0.0; }

} // namespace

// The base is constructed before `cross_`, so `line(0)` and `line(1)` exist when they are handed
// over. Each metronome gets its own clock id, by which `onClock` tells the lines apart.
CrossFeedDelay::CrossFeedDelay() noexcept
    : DelayOwner(kDelayShape, kDelayRefNames), cross_{CrossLine{line(0), kLine1TickClock},
                                                      CrossLine{line(1), kLine2TickClock}}
{}

void CrossFeedDelay::applyDefaults()
{
    for (CrossLine& l : cross_) {
        l.box = {};
        l.multiplier = 1;
        l.range = 1;
        l.ramp.reset(kTickMs, true, kStartDelayMs);
        l.metronome.on = 0;
        l.toggle = 0;
        l.pathMonitor = {};
        l.sideMonitor = {};
        l.delay.reset();
        // A fresh filter remembers a cutoff of 0, so the 2000 Hz stored next differs from it and
        // makes the first block compute the coefficients.
        l.lowpass = {};
        l.cutoff = 2000;
        l.mix = 0;
    }
    startupList_ = PRT::list{1};
    sampleCount_ = 0;
    setUp_ = false;
}

void CrossFeedDelay::setUpObjects()
{
    for (CrossLine& l : cross_) {
        l.delay.requestSize(currentSampleRate());
        l.pathMonitor.showsValue = false;
        l.sideMonitor.showsValue = false;
        l.box.format = FormattedNumberBox::kKeepFractions;
    }
    for (CrossLine& l : cross_)
        seedRandomObject(l.random);
}

void CrossFeedDelay::prepareObjects(bool forced)
{
    // Not the taps' `prepare`: a crossfade under way goes on across a set-up;
    // only the lines, L and the taps' current delays are set up. The
    // low-passes start again.
    const auto resizeLine = [this](CrossLine& l) { return [this, &l] { l.delay.resizeLine(currentSampleRate()); }; };
    // Each callable refers to the element of `cross_` itself, not to the parameter of
    // `resizeLine`, so it stays valid after that lambda has returned.
    prepareWhenDue(setUp_, forced, resizeLine(cross_[0]), cross_[0].lowpass, resizeLine(cross_[1]), cross_[1].lowpass);
}

void CrossFeedDelay::setBaseTime(std::size_t k, double ms) noexcept
{
    CrossLine& l = cross_[k];
    const double v = l.box.enter(ms);
    // The draw must precede the assignment to `multiplier`. Going from base 1 to 20, this draw
    // still aims at 0.75..1.25 ms; only the next one aims at 15..25 ms.
    bang(l);
    l.multiplier = v;
}

void CrossFeedDelay::crossMix_set(double m) noexcept
{
    // Stored as given; `runLine` holds it to 0..1 when it computes the weights.
    for (CrossLine& l : cross_)
        l.mix = m;
}

void CrossFeedDelay::crossLowpass_set(double hz) noexcept
{
    for (CrossLine& l : cross_)
        l.cutoff = hz;
}

void CrossFeedDelay::bang(CrossLine& l) noexcept
{
    const double r = PRT::nextRandom(l.random) * l.range;
    const double f = (r - 0) / (1 - 0);
    // Maps 0..1 to 0.75..1.25 and scales by the base time: a draw of 0.2 with base 20 gives (0.5 ·
    // 0.2 + 0.75) · 20 = 17 ms.
    const double target = ((1.25 - 0.75) * f + 0.75) * l.multiplier;
    l.ramp.rampMessage(&target, 1, sampleCount_, patcherClock().sampleOffset, currentSampleRate());
}

void CrossFeedDelay::tick(CrossLine& l) noexcept
{
    bang(l);
    l.metronome.rearm(*this);
}

void CrossFeedDelay::switchLine(CrossLine& l, double value) noexcept
{
    l.toggle = value;
    l.metronome.switchTo(*this, value);
}

void CrossFeedDelay::restartMetronomes() noexcept
{
    for (CrossLine& l : cross_)
        if (l.metronome.on != 0)
            l.metronome.switchTo(*this, l.metronome.on);
}

void CrossFeedDelay::sendStartupList() noexcept
{
    // An empty list counts as 0. The clock event and the start-up bang message both come through
    // here, so either one sets both lines to the same state.
    const double v = startupList_.empty() ? 0.0 : toggleValue(startupList_[0]);
    switchLine(cross_[1], v);
    switchLine(cross_[0], v);
}

void CrossFeedDelay::onClock(PRT::ClockId id)
{
    if (id == kStartupClockB)
        sendStartupList();
    else if (id == kLine1TickClock)
        tick(cross_[0]);
    else if (id == kLine2TickClock)
        tick(cross_[1]);
}

// Returns null when the id belongs to no monitor; callers test for that and drop the message.
CrossFeedDelay::Monitor* CrossFeedDelay::monitorFor(PRT::MessageTag objectId) noexcept
{
    for (std::size_t k = 0; k < 2; ++k) {
        if (objectId == kPathMonitors[k])
            return &cross_[k].pathMonitor;
        if (objectId == kSideMonitors[k])
            return &cross_[k].sideMonitor;
    }
    return nullptr;
}

void CrossFeedDelay::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    for (std::size_t k = 0; k < 2; ++k) {
        if (objectId == kBoxes[k]) {
            if (tag == kValin)
                setBaseTime(k, value);
            else if (tag == kFormat)
                cross_[k].box.setFormat(value);
            // Returns for other tags too, since a box id can match nothing further down. A toggle
            // with another tag instead falls through to the monitor lookup, finds nothing there
            // and is ignored.
            return;
        }
        if (objectId == kToggles[k] && tag == kValin) {
            switchLine(cross_[k], toggleValue(value));
            return;
        }
    }
    if (Monitor* monitor = monitorFor(objectId)) {
        // Modes other than 1 and 2 change nothing. A value sent while the monitor passes its input
        // is still stored and takes effect once mode 1 arrives.
        if (tag == kMode && value == 1)
            monitor->showsValue = true;
        else if (tag == kMode && value == 2)
            monitor->showsValue = false;
        else if (tag == kSig)
            monitor->value = value;
    }
}

void CrossFeedDelay::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    if (tag != kSig)
        return;
    if (Monitor* monitor = monitorFor(objectId))
        monitor->value = values[0];
}

void CrossFeedDelay::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == tagHash("startupbang") && objectId == tagHash("OUT/EXT/del/loadmess_obj-26"))
        sendStartupList();
}

void CrossFeedDelay::runLine(CrossLine& l, const PRT::SampleValue* from, const PRT::SampleValue* own,
                             PRT::SampleValue* to, PRT::Index n) noexcept
{
    const double sr = currentSampleRate();
    // Scratch shared by both lines: `delay` holds the delay time, first in milliseconds and then
    // in samples, and `delayed` the wet signal. Nothing in them is kept for the next call.
    PRT::SampleValue* delay = signal(0);
    PRT::SampleValue* delayed = signal(1);
    // The ramp runs even when the monitor overwrites its output below, so it keeps up with the
    // sample count and is in the right place when the monitor passes again.
    l.ramp.process(delay, n, sampleCount_);
    if (l.pathMonitor.showsValue)
        std::fill_n(delay, n, l.pathMonitor.value);
    // Milliseconds to samples: 20 ms at 48000 Hz becomes 960. This comes after the monitor, so a
    // monitor value is in milliseconds too.
    for (PRT::Index i = 0; i < n; ++i)
        delay[i] = delay[i] * sr * 0.001;
    l.delay.process(from, delay, delayed, n);
    l.lowpass.process(delayed, l.cutoff, sr, delayed, n);
    const double m = clampTo(l.mix, 0, 1);
    // The squares of the two weights add up to 1. At m = 0.25 they are √0.75 ≈ 0.866 and √0.25 =
    // 0.5; m = 0 gives 1 and 0, m = 1 gives 0 and 1.
    const double ownWeight = equalPowerWeight(m);
    const double otherWeight = equalPowerWeight(m - 1);
    for (PRT::Index i = 0; i < n; ++i)
        to[i] = ownWeight * own[i] + otherWeight * delayed[i];
}

void CrossFeedDelay::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    // `out[1]` is complete before the second call reads both inputs, so it must not share a buffer
    // with either of them.
    runLine(cross_[0], in[0], in[1], out[1], n);
    runLine(cross_[1], in[1], in[0], out[0], n);
    // Advanced only after both lines, so their ramps see the same block start.
    sampleCount_ += n;
}

} // namespace VRB
