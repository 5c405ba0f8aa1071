#pragma once

#include "patch/common/LineRamp.h"
#include "patch/common/RiseFallSmoother.h"
#include "runtime/GeneratedPatcher.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <cstdint>

namespace VRB {

// The top level's control ramps: the four line ramps and the two rise/fall
// smoothers that turn the values of its number boxes into per-sample control
// signals. The boxes start a ramp with `rampTo`, timed at the top level's
// current sample (the block's absolute sample count plus the event's offset
// in the block, at the current rate); the top level's process reads each one
// over the block into the signal of the stage it drives. `reset` and
// `restartSmoothers` run where the top level initialises and prepares;
// everything else runs on the engine's thread and allocates nothing.
class TopRamps {
public:
    TopRamps(const PRT::PatcherClock& clock, const std::uint64_t& sampleCount) noexcept
        : clock_(clock), sampleCount_(sampleCount)
    {}

    LineRamp bypassRamp;                 // the final crossfade: 0 wet, 1 dry; timed by the ramp time box
    LineRamp predelayRamp;               // the predelay time in samples, over 50 ms
    LineRamp wetRamp;                    // the wet/dry mix position 0..1, over 10 ms
    LineRamp decayRamp;                  // the tank's decay control, over 50 ms
    RiseFallSmoother scaledSizeSmoother; // towards the scaled size, into the tank and the branch diffusers
    RiseFallSmoother sizeSmoother;       // towards the size clipped to 0.4..0.8, into the tank

    // The ramps' times and keep flags, the smoothers at rest, rise 50 ms and
    // fall 200 ms, and no rate the smoother times were set for.
    void reset();
    // The top level's (re-)prepare: each smoother starts its movement towards
    // its target again from where it is (`RiseFallSmoother::restartMovement`).
    void restartSmoothers() noexcept
    {
        scaledSizeSmoother.restartMovement();
        sizeSmoother.restartMovement();
    }

    // A one-element message [target] into `ramp` at the current sample.
    void rampTo(LineRamp& ramp, double target);
    // The predelay time in ms, turned into samples at the current rate.
    void predelayTo(double ms) { rampTo(predelayRamp, ms * clock_.sampleRate * 0.001); }
    // The smoothers' rise and fall times in samples of `rate`.
    void setSmootherTimes(double rate);
    double smootherRate() const noexcept { return smootherRate_; }

private:
    template <typename>
    friend struct PRT::TestPeer;

    const PRT::PatcherClock& clock_;
    const std::uint64_t& sampleCount_;
    double riseTimeSeconds_ = 0.05;
    double fallTimeSeconds_ = 0.2;
    double smootherRate_ = 0;
};

} // namespace VRB
