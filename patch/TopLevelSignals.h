#pragma once

#include "runtime/DataRef.h"
#include "runtime/List.h"
#include "runtime/Types.h"

#include <cmath>
#include <cstdint>

namespace VRB {

// Clamps to [lo, hi], lower bound first, so a NaN stays NaN (callers that
// must not pass NaN on check for it themselves).
inline double clampTo(double v, double lo, double hi) noexcept
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

// The format a "format" message gives a number box: the value clamped to
// 0..6 and truncated. A value that is not a number names no format; it gives
// the default, 6 (values pass unchanged).
inline std::int64_t numberBoxFormat(double v) noexcept
{
    if (std::isnan(v))
        return 6;
    return static_cast<std::int64_t>(std::trunc(clampTo(v, 0, 6)));
}

// A line ramp: turns [target, time] messages into one value per sample. The
// segments are triples (target, increment per sample, end as an absolute
// sample count), so a ramp started in one block continues in the next.
class LineRamp {
public:
    static constexpr std::uint64_t kReservedSegments = 64;

    LineRamp() { segments_.reserve(3 * kReservedSegments); }

    // Writes n values starting at the absolute sample `sampleCount`.
    void generate(PRT::SampleValue* out, std::uint64_t n, std::uint64_t sampleCount);
    // A list of (target, time ms) pairs, taking effect at sample
    // `sampleCount + sampleOffset`; a pair without a time uses the stored time.
    void rampMessage(const double* message, std::uint64_t count, std::uint64_t sampleCount, std::uint64_t sampleOffset,
                     double sampleRate);
    void rampMessage(const PRT::list& message, std::uint64_t sampleCount, std::uint64_t sampleOffset,
                     double sampleRate);

    void reset(double rampTime, bool keep, double startValue = 0) noexcept
    {
        segments_.clear();
        restoreDefaults(rampTime, keep);
        value_ = startValue;
    }
    // The value 0, the ramp time and the keep flag; queued segments stay.
    void restoreDefaults(double rampTime, bool keep) noexcept
    {
        value_ = 0;
        rampTime_ = rampTime;
        keep_ = keep;
    }
    // Called by `generate` on the audio thread whenever the queue runs out:
    // once per block at most, and never while nothing is queued.
    using QueueEnd = void (*)(void* target);
    void onQueueEnd(void* target, QueueEnd function) noexcept
    {
        queueEndTarget_ = target;
        queueEnd_ = function;
    }
    double value() const noexcept { return value_; }
    double rampTime() const noexcept { return rampTime_; }
    void setRampTime(double ms) noexcept { rampTime_ = ms; }
    const PRT::list& segments() const noexcept { return segments_; }

private:
    // Drops the first segment in place.
    void dropFirstSegment() noexcept;

    PRT::list segments_;
    void* queueEndTarget_ = nullptr;
    QueueEnd queueEnd_ = nullptr;
    double value_ = 0;
    double rampTime_ = 0;
    bool keep_ = true;
};

// Moves towards its target linearly: over the rise time (samples) upwards,
// over the fall time downwards, then holds the target exactly.
class RiseFallSmoother {
public:
    void generate(PRT::SampleValue* out, std::uint64_t n) noexcept;
    void reset() noexcept { *this = RiseFallSmoother{}; }

    double target = 0;
    double riseTime = 0;
    double fallTime = 0;
    double current = 0;
    double stepsLeft = 0;
    double increment = 0;
    double lastTarget = 0;
};

// The final dry crossfade: control 0 gives wet, 1 gives dry.
inline double crossfade(double control, double wet, double dry) noexcept
{
    const double c = control < 0 ? 0 : (control > 1 ? 1 : control);
    const double wetWeight = (c > -1 && c < 1) ? 1 - (c < 0 ? -c : c) : 0;
    const double d = c - 1;
    const double dryWeight = (d > -1 && d < 1) ? 1 - (d < 0 ? -d : d) : 0;
    return wetWeight * wet + dryWeight * dry;
}

} // namespace VRB
