/*
 * Puts the control ramps in their start state, then converts times to samples and stamps ramp
 * messages with the current position.
 */
#include "patch/top/TopRamps.h"

namespace VRB {

void TopRamps::reset()
{
    bypassRamp.reset(0, true); // the Bypass path sets its time before each use
    predelayRamp.reset(50, true);
    wetRamp.reset(10, true);
    decayRamp.reset(50, true);
    scaledSizeSmoother.reset();
    sizeSmoother.reset();
    // Takes effect only at the next `setSmootherTimes`; `reset` doesn't pass it to the smoothers.
    riseTimeSeconds_ = 0.05;
    fallTimeSeconds_ = 0.2;
    smootherRate_ = 0;
}

void TopRamps::rampTo(LineRamp& ramp, double target)
{
    ramp.rampMessage(&target, 1, sampleCount_, clock_.sampleOffset, clock_.sampleRate);
}

void TopRamps::setSmootherTimes(double rate)
{
    smootherRate_ = rate;
    // At 48000 Hz: rise 0.05 s gives 2400 samples, fall 0.2 s gives 9600.
    for (RiseFallSmoother* smoother : {&scaledSizeSmoother, &sizeSmoother})
        smoother->setTimes(rate * riseTimeSeconds_, rate * fallTimeSeconds_);
}

} // namespace VRB
