#pragma once

#include "patch/delay/DelayLine.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace VRB {

// A delay whose tap crossfades when the requested delay changes. The first
// request of a prepared line sets the tap; a later, different request (NaN
// always differs) moves it from the old to the new delay linearly, in steps
// of 1/L over L − 1 samples, and requests that arrive while a crossfade runs
// are not looked at. The samples live in a `DelayLine`, whose reads hold the
// delay to at most its maximum and to at least one sample once written. The
// maximum and L come in ms: max(2, ⌊sr · maximum · 0.001⌋) and
// ⌊sr · fade · 0.001⌋ samples at rate sr. `requestSize`, `prepare` and
// `resizeLine` run on the message thread and may allocate; `reset` allocates
// nothing; `process` runs on the audio thread and never allocates.
class FadingDelay {
public:
    FadingDelay(DelayLine& line, double maximumMs, double fadeMs) noexcept
        : line_(line), maximumMs_(maximumMs), fadeMs_(fadeMs)
    {}

    // The data reference's size request for the maximum at `sampleRate`.
    void requestSize(double sampleRate) noexcept { line_.requestSize(maximumFor(sampleRate)); }

    // Sizes the line and L for `sampleRate`, then resets.
    void prepare(double sampleRate, PRT::Index /*maxBlock*/)
    {
        resizeLine(sampleRate);
        reset();
    }

    // Clears the line with its write positions and the tap (unset, nothing
    // previous, no crossfade); L stays.
    void reset() noexcept
    {
        line_.reset();
        currentDelay_ = -1;
        previousDelay_ = 0;
        counter_ = 0;
    }

    // Unsets the tap, sets L for `sampleRate`, and sizes, reports and clears
    // the line (its write positions stay below the maximum,
    // `DelayLine::resize`); the previous delay and a running crossfade's
    // count stay, so a crossfade under way goes on across it. The owners'
    // set-up (the top level's predelay, the cross-feed delay). May allocate.
    void resizeLine(double sampleRate)
    {
        currentDelay_ = -1;
        crossfadeLength_ = std::trunc(sampleRate * fadeMs_ * 0.001);
        line_.resize(maximumFor(sampleRate));
    }

    // n samples of `in` through the tap with the requested delays (samples)
    // of `delay`. A line without storage outputs zeros. `out` may be `in`.
    void process(const PRT::SampleValue* in, const PRT::SampleValue* delay, PRT::SampleValue* out,
                 std::uint64_t n) noexcept
    {
        if (!line_.hasStorage()) {
            std::fill_n(out, n, 0.0);
            return;
        }
        // The tap's state sits in locals over the block: the line's stores
        // are doubles and could otherwise alias it.
        DelayCursor<1> line(line_);
        double current = currentDelay_;
        double previous = previousDelay_;
        double left = counter_;
        const double length = crossfadeLength_;
        for (std::uint64_t s = 0; s < n; ++s) {
            const double q = delay[s];
            if (current == -1)
                current = q;
            double y;
            if (left > 0) {
                const double w = left / length;
                y = (1 - w) * line.read(current) + w * line.read(previous);
                left -= 1;
            } else if (!(q == current)) {
                previous = current;
                current = q;
                left = length - 1;
                y = line.read(previous);
            } else {
                y = line.read(current);
            }
            line.push(in[s]);
            out[s] = y;
        }
        line.commit();
        currentDelay_ = current;
        previousDelay_ = previous;
        counter_ = left;
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    double maximumFor(double sampleRate) const noexcept { return sampleRate * maximumMs_ * 0.001; }

    DelayLine& line_;
    double maximumMs_;
    double fadeMs_;
    double currentDelay_ = -1; // samples; -1: not set since the last prepare
    double previousDelay_ = 0;
    double counter_ = 0; // samples of the running crossfade still to go
    double crossfadeLength_ = 0;
};

} // namespace VRB
