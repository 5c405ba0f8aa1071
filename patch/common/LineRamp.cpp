#include "patch/common/LineRamp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace VRB {

void LineRamp::dropFirstSegment() noexcept
{
    for (int k = 0; k < 3 && !segments_.empty(); ++k)
        segments_.shift();
}

void LineRamp::process(PRT::SampleValue* out, std::uint64_t n, std::uint64_t sampleCount)
{
    std::uint64_t i = 0;
    while (!segments_.empty() && i < n) {
        const double target = segments_[0];
        const double increment = segments_[1];
        const double end = segments_[2];
        double remaining = end - static_cast<double>(sampleCount) - static_cast<double>(i);
        while (remaining > 0 && i < n) {
            out[i++] = value_;
            remaining -= 1;
            value_ += increment;
        }
        if (remaining > 0)
            return;
        dropFirstSegment();
        value_ = target;
        if (segments_.empty()) {
            if (queueEnd_ != nullptr)
                queueEnd_(queueEndTarget_);
            if (!keep_)
                rampTime_ = 0;
        }
    }
    for (; i < n; ++i)
        out[i] = value_;
}

void LineRamp::rampMessage(const PRT::list& message, std::uint64_t sampleCount, std::uint64_t sampleOffset,
                           double sampleRate)
{
    // Small messages are copied to the stack so the ramp reads plain doubles.
    constexpr std::uint64_t kChunk = 32;
    if (message.size() <= kChunk) {
        double values[kChunk];
        for (std::uint64_t i = 0; i < message.size(); ++i)
            values[i] = message.at(i);
        rampMessage(values, message.size(), sampleCount, sampleOffset, sampleRate);
        return;
    }
    std::vector<double> values(message.size());
    for (std::uint64_t i = 0; i < message.size(); ++i)
        values[i] = message.at(i);
    rampMessage(values.data(), values.size(), sampleCount, sampleOffset, sampleRate);
}

void LineRamp::rampMessage(const double* message, std::uint64_t count, std::uint64_t sampleCount,
                           std::uint64_t sampleOffset, double sampleRate)
{
    if (count == 0)
        return;
    if (count == 1 && rampTime_ == 0) {
        segments_.clear();
        value_ = message[0];
        return;
    }
    // Segments that ended by the block's start have nothing left to play:
    // the next block would drop them first thing, taking their targets.
    // Dropped here instead, so that messages that come while no block runs
    // (a host that stopped processing, its loads applied meanwhile, all at
    // the same sample) do not pile them up past the reserve, which the audio
    // thread would then grow.
    while (segments_.size() >= 3 && segments_[2] <= static_cast<double>(sampleCount)) {
        value_ = segments_[0];
        dropFirstSegment();
    }
    double now = static_cast<double>(sampleCount + sampleOffset);
    double v = value_;
    // Cut the running segments at `now`: the first one that ends later is
    // shortened to end there with the value it has reached, the ones queued
    // after it go.
    std::uint64_t kept = 0;
    for (; kept + 2 < segments_.size(); kept += 3) {
        const double end = segments_[kept + 2];
        if (end > now) {
            segments_[kept] = segments_[kept] - (end - now) * segments_[kept + 1];
            segments_[kept + 2] = now;
            v = segments_[kept];
            kept += 3;
            break;
        }
        v = segments_[kept];
    }
    segments_.truncate(kept);
    const bool hold =
        segments_.empty() ? now > static_cast<double>(sampleCount) : segments_[segments_.size() - 1] < now;
    if (hold) {
        segments_.push(v);
        segments_.push(0);
        segments_.push(now);
    }
    for (std::uint64_t k = 0; k < count; k += 2) {
        const double target = message[k];
        const bool hasTime = k + 1 < count;
        const double time = hasTime ? message[k + 1] : rampTime_;
        double samples = time * sampleRate * 0.001;
        if (!(samples > 0))
            samples = 1;
        segments_.push(target);
        segments_.push((target - v) / samples);
        segments_.push(now + samples);
        now += samples;
        v = target;
        if (hasTime && keep_)
            rampTime_ = time;
    }
}

} // namespace VRB
