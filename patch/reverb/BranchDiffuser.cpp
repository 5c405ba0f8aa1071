/*
 * Diffuses two audio channels through one allpass filter each, with delay and gain taken from a
 * control signal C. Setters store scales, and `run` multiplies them by C, so a new setting takes
 * effect at the next block without touching the delay lines. Preparation has to come before `run`,
 * since it resizes the lines and derives the monitor's sample counts from the sample rate. Where
 * the shape declares tags, a monitor also watches C and reports it through clock events, leaving
 * the audio as it is.
 */
#include "patch/reverb/BranchDiffuser.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace VRB {

namespace {
const PRT::MessageTag kMonitorId = PRT::tagHash("pre-A/number~_obj-21");
const PRT::MessageTag kSig = PRT::tagHash("sig");
const PRT::MessageTag kMode = PRT::tagHash("mode");
} // namespace

BranchDiffuser::BranchDiffuser(PRT::CheckedShape shape, const Names& names) noexcept
    : DelayOwner(shape, names), allpass_{AllpassFilter{line(0), line(1)}, AllpassFilter{line(2), line(3)}}
{}

void BranchDiffuser::set_diffuser_list(const PRT::list& values) noexcept
{
    // A list of two, such as [12, 0.5], sets delay and gain scale and keeps the output level; an
    // empty list changes nothing.
    if (values.size() > 2)
        outputLevel_ = {values[2], values[2]};
    if (values.size() > 1)
        gainScale_ = {values[1], values[1]};
    if (values.size() > 0)
        delayScale_ = {values[0], values[0]};
}

void BranchDiffuser::setUpObjects()
{
    for (AllpassFilter& a : allpass_)
        a.requestSize();
}

void BranchDiffuser::applyDefaults()
{
    // Clearing the flag makes the next preparation set the lines up again. With both scales at 0,
    // delay and gain stay at zero whatever C is, until a list or number arrives.
    allpassSetUp_ = false;
    source_ = 1;
    delayScale_ = {0, 0};
    gainScale_ = {0, 0};
    outputLevel_ = {1, 1};
    monitor_ = Monitor{};
}

void BranchDiffuser::prepareObjects(bool forced)
{
    // Each allpass~'s set-up clears its lines and keeps their write positions.
    prepareWhenDue(allpassSetUp_, forced, [this] {
        for (AllpassFilter& a : allpass_)
            a.resizeLines();
    });
    if (hasMonitor())
        prepareWhenDue(monitor_.setUp, forced, [this] {
            const double sr = currentSampleRate();
            monitor_.rampLength = sr * monitor_.rampTime * 0.001;
            // In samples: 100 ms at 44100 Hz gives 4410.
            monitor_.reportInterval = std::trunc(sr * 100 * 0.001);
            monitor_.countdown = monitor_.reportInterval;
            monitor_.previousTarget = 0;
        });
}

void BranchDiffuser::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const double sr = currentSampleRate();
    const PRT::SampleValue* size = in[2];
    const bool follows = source_ >= 1 && source_ < 2;
    // The delay and gain follow C, which mostly holds still: each run of
    // samples with the same C goes through the allpasses as one block, both
    // channels side by side where their delays and gains are the same.
    PRT::Index i = 0;
    while (i < n) {
        const double c = follows ? size[i] : 0.0;
        PRT::Index end = i + 1;
        // Without the size signal C is 0 throughout, so the whole block is one run.
        if (!follows)
            end = n;
        else
            while (end < n && std::bit_cast<std::uint64_t>(size[end]) == std::bit_cast<std::uint64_t>(c))
                ++end;
        const auto length = static_cast<int>(end - i);
        std::array<double, 2> d{};
        std::array<double, 2> g{};
        for (std::size_t channel = 0; channel < 2; ++channel) {
            // With delay scale 10, gain scale 1 and C = 0.8, this asks for 8 ms and a gain of 0.5.
            d[channel] = AllpassFilter::delayFor(delayScale_[channel] * c, sr);
            g[channel] = AllpassFilter::gainFor(gainScale_[channel] * (c / 1.6));
        }
        // `processPair` takes a single delay and gain for both channels, so they must match bit
        // for bit. The setters write equal values to both channels, which makes this the usual
        // path.
        if (std::bit_cast<std::uint64_t>(d[0]) == std::bit_cast<std::uint64_t>(d[1]) &&
            std::bit_cast<std::uint64_t>(g[0]) == std::bit_cast<std::uint64_t>(g[1]))
            AllpassFilter::processPair(allpass_[0], in[0] + i, out[0] + i, allpass_[1], in[1] + i, out[1] + i, length,
                                       d[0], g[0]);
        else
            for (std::size_t channel = 0; channel < 2; ++channel)
                allpass_[channel].process(in[channel] + i, out[channel] + i, length, d[channel], g[channel]);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            PRT::SampleValue* y = out[channel];
            const double level = outputLevel_[channel];
            for (PRT::Index k = i; k < end; ++k)
                y[k] = level * y[k];
        }
        i = end;
    }
    if (hasMonitor() && n > 0) {
        // C of this block: the size signal or zeros; only the first sample
        // and the per-sample ramp of the monitor read it.
        runMonitor(follows ? size : zeroSignal(), n);
    }
}

void BranchDiffuser::runMonitor(const PRT::SampleValue* c, PRT::Index n)
{
    Monitor& m = monitor_;
    for (PRT::Index i = 0; i < n; ++i) {
        if (m.mode == 0) {
            if (m.value != m.previousTarget && m.value != m.current) {
                // At least one step, so a ramp time of 0 reaches the target in one sample and the
                // division below never sees zero.
                m.stepsLeft = std::max(1.0, m.rampLength);
                m.step = (m.value - m.current) / m.stepsLeft;
                m.previousTarget = m.value;
            }
            if (m.stepsLeft > 0) {
                m.current += m.step;
                m.stepsLeft -= 1;
            } else {
                // Landing exactly on the target removes rounding error left by the summed steps.
                m.current = m.value;
            }
        } else {
            m.current = c[i];
        }
    }
    // Counted per block: with 4410 and blocks of 512, the countdown reaches -198 after nine
    // blocks, so reports are 4608 samples apart. It keeps falling while C is steady, so a later
    // change is reported at once.
    m.countdown -= static_cast<double>(n);
    if (c[0] != m.lastReported && m.countdown <= 0) {
        if (engineLink_ != nullptr)
            engineLink_->scheduleClockEventWithValue(
                this, reverb_shapes::kPreAMonitorClocks[0],
                patcherClock().patcherTime + static_cast<double>(n) * 1000.0 / currentSampleRate(), c[0]);
        m.lastReported = c[0];
        m.countdown = m.reportInterval;
    }
}

void BranchDiffuser::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    if (!hasMonitor() || objectId != kMonitorId)
        return;
    // Mode messages 1 and 2 are stored as 0 (ramp to the received value) and 1 (follow C); other
    // modes are ignored.
    if (tag == kSig)
        monitor_.value = value;
    else if (tag == kMode && (value == 1 || value == 2))
        monitor_.mode = value == 1 ? 0 : 1;
}

void BranchDiffuser::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    if (hasMonitor() && objectId == kMonitorId && tag == kSig)
        monitor_.value = values[0];
}

} // namespace VRB
