#pragma once

#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <cstdint>

namespace VRB {

// Moves towards its target linearly: over the rise time (samples) upwards,
// over the fall time downwards, then holds the target exactly. `prepare` and
// `reset` return to the start values (nothing depends on the rate or the
// block size; the owner gives the times in samples); `process` writes one
// value per sample. Engine's thread; allocates nothing.
class RiseFallSmoother {
public:
    void prepare(double /*sampleRate*/, PRT::Index /*maxBlock*/) noexcept { reset(); }
    void reset() noexcept { *this = RiseFallSmoother{}; }
    void process(PRT::SampleValue* out, std::uint64_t n) noexcept;

    // Forgets the last target seen (it reads as 0 again, as after `reset`),
    // so that the next block starts a new movement from the present value
    // towards a current target other than 0, over the whole rise or fall
    // time, in place of a movement under way; the value and the target stay.
    // With a target of 0 nothing is restarted: a movement under way goes on
    // as it was. The top level's re-prepare runs this, not `prepare`.
    void restartMovement() noexcept { lastTarget_ = 0; }

    void setTarget(double target) noexcept { target_ = target; }
    // The rise and fall times in samples.
    void setTimes(double rise, double fall) noexcept
    {
        riseTime_ = rise;
        fallTime_ = fall;
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    double target_ = 0;
    double riseTime_ = 0;
    double fallTime_ = 0;
    double current_ = 0;
    double stepsLeft_ = 0;
    double increment_ = 0;
    double lastTarget_ = 0;
};

} // namespace VRB
