#pragma once

#include "runtime/List.h"
#include "runtime/Types.h"

#include <cstdint>

namespace VRB {

// A line ramp: turns [target, time] messages into one value per sample. The
// segments are triples (target, increment per sample, end as an absolute
// sample count), so a ramp started in one block continues in the next.
// Construction reserves room for 64 segments (allocates); `rampMessage`,
// `process` and `reset` run on the engine's thread and allocate only when a
// message holds more than 32 values or the queue outgrows its 64 segments.
// Nothing in it depends on the rate or the block size (each message brings
// the rate it is timed at), so `prepare` only clears. Its owners keep their
// ramps' values and segments across their prepares and call neither there.
class LineRamp {
public:
    static constexpr std::uint64_t kReservedSegments = 64;

    LineRamp() { segments_.reserve(3 * kReservedSegments); }

    void prepare(double /*sampleRate*/, PRT::Index /*maxBlock*/) noexcept { reset(); }
    // Drops the queued segments and sets the value to 0; the ramp time and
    // the keep flag stay.
    void reset() noexcept
    {
        segments_.clear();
        value_ = 0;
    }

    // Writes n values starting at the absolute sample `sampleCount`.
    void process(PRT::SampleValue* out, std::uint64_t n, std::uint64_t sampleCount);
    // A list of (target, time ms) pairs, taking effect at sample
    // `sampleCount + sampleOffset`; a pair without a time uses the stored time.
    void rampMessage(const double* message, std::uint64_t count, std::uint64_t sampleCount, std::uint64_t sampleOffset,
                     double sampleRate);
    void rampMessage(const PRT::list& message, std::uint64_t sampleCount, std::uint64_t sampleOffset,
                     double sampleRate);

    // `reset`, then the owner's defaults: the ramp time, the keep flag and
    // the start value.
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
    // Called by `process` on the audio thread whenever the queue runs out:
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

} // namespace VRB
