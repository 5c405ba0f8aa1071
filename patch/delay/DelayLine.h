#pragma once

#include "runtime/DataRef.h"
#include "runtime/EngineInterface.h"
#include "runtime/Types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace VRB {

// Makes a delay line's or ring's view allocate the storage its data
// reference asks for (one channel), zeroes a freshly made block and tells
// the engine of every reference that carries a requested size. Message
// thread (set-up); allocates. A view without a requested channel count is
// left as it is.
inline void reserveDataRef(PRT::DataViewRef& view, PRT::EngineInterface* engine)
{
    if (!view)
        return;
    view = view->refresh();
    PRT::DataRef& ref = view->getRef();
    if (ref.getRequestedSize() == 0)
        return;
    if (ref.isFresh() && ref.getData() != nullptr)
        std::memset(ref.getData(), 0, static_cast<std::size_t>(ref.getSize()));
    if (engine != nullptr)
        engine->sendDataRefUpdated(static_cast<PRT::DataRefIndex>(ref.getIndex()));
}

// A one-channel ring of doubles in a data reference of kind "buffer~", read
// at fractional delays by linear interpolation. The frame count F is the
// power of two that covers the fixed maximum delay M (a sample count, the
// same at every rate). `init` and `setUp` run on the message thread and may
// allocate; `read`, `write` and `step` run on the audio thread and never
// allocate, lock or log. The line caches the view's data pointer, frame and
// channel counts; every change of the view goes through a member here.
class DelayLine {
public:
    // M for a maximum-delay constant m: max(2, floor(m)); a NaN gives 2.
    static std::uint64_t maxDelayFor(double m) noexcept
    {
        return m >= 2 ? static_cast<std::uint64_t>(std::floor(m)) : 2;
    }
    // The smallest power of two >= m (m >= 2): every bit below the highest
    // set bit of m - 1 is set, then 1 is added.
    static std::uint64_t framesFor(std::uint64_t m) noexcept
    {
        std::uint64_t v = m - 1;
        for (unsigned shift = 1; shift < 64; shift <<= 1)
            v |= v >> shift;
        return v + 1;
    }

    // Makes a new view of `ref` and sets every field to 0. The reference
    // must outlive the line's use of it (the owning class holds both).
    void bind(PRT::DataRef& ref)
    {
        buffer = new PRT::Float64Buffer(ref);
        maxDelay = 0;
        wrap = 0;
        writeIndex = 0;
        lastWriteIndex = 0;
        sync();
    }

    // The initial size request: raises the reference's requested size to
    // hold F frames and asks the view for one channel. Touches no samples.
    void init(double m) noexcept
    {
        maxDelay = maxDelayFor(m);
        const std::uint64_t frames = framesFor(maxDelay);
        if (buffer) {
            buffer->getRef().requestSizeAtLeast(frames * sizeof(double));
            buffer->setRequestedChannels(1);
        }
        wrap = static_cast<std::int64_t>(frames - 1);
    }

    // The per-line part of a prepare: M := the maximum for m, the view
    // resized to F frames of one channel (allocating when it grows), the
    // engine told of the reference, `wrap` := F - 1, the samples cleared and
    // the indices reset when either lies at or beyond M. Message thread.
    void setUp(double m, PRT::EngineInterface* engine)
    {
        if (!buffer)
            return;
        maxDelay = maxDelayFor(m);
        if (buffer->getChannels() != 1)
            buffer->setChannels(1);
        buffer->setSize(framesFor(maxDelay));
        sync();
        if (engine != nullptr)
            engine->sendDataRefUpdated(static_cast<PRT::DataRefIndex>(buffer->getRef().getIndex()));
        wrap = static_cast<std::int64_t>(frames_) - 1;
        clear();
        if (static_cast<std::uint64_t>(writeIndex) >= maxDelay ||
            static_cast<std::uint64_t>(lastWriteIndex) >= maxDelay) {
            writeIndex = 0;
            lastWriteIndex = 0;
        }
    }

    // Zeroes the data block over its current length.
    void clear() noexcept
    {
        if (buffer && buffer->getRef().getData() != nullptr)
            std::memset(buffer->getRef().getData(), 0, static_cast<std::size_t>(buffer->getRef().getSize()));
    }

    // Re-reads the view from its data reference after the engine reported a
    // change; M, `wrap` and the indices stay.
    void update() noexcept
    {
        if (buffer)
            buffer->update();
        sync();
    }

    // Makes the view allocate its requested storage (the reservation).
    void reserve(PRT::EngineInterface* engine)
    {
        reserveDataRef(buffer, engine);
        sync();
    }

    // The delay `read` uses for a requested one: above the maximum m, m;
    // below m0 (1 once written since the indices were reset, else 0) and NaN,
    // m0. Every read form of the lines goes through this.
    static double limitDelay(double delay, double m, bool written) noexcept
    {
        if (delay > m)
            return m;
        const double m0 = written ? 1.0 : 0.0;
        return delay > m0 ? delay : m0;
    }

    // The sample `delay` ticks back, interpolated. Above M reads M back;
    // below m0 (1 once written since the indices were reset, else 0) and NaN
    // read m0 back. 0 while the view has no data.
    double read(double delay) const noexcept
    {
        const double d = limitDelay(delay, static_cast<double>(maxDelay), writeIndex != lastWriteIndex);
        const double r = static_cast<double>(static_cast<std::int64_t>(frames_) + writeIndex) - d;
        // d lies in [0, M] and M <= F, so r >= 0 and truncation is floor.
        const auto i = static_cast<std::int64_t>(r);
        const double frac = r - static_cast<double>(i);
        if (data_ == nullptr)
            return 0.0;
        const double s1 = data_[static_cast<std::uint64_t>(i & wrap) * channels_];
        const double s2 = data_[static_cast<std::uint64_t>((i + 1) & wrap) * channels_];
        return frac * (s2 - s1) + s1;
    }

    // Stores `value` at the write position. Needs allocated storage.
    void write(double value) noexcept
    {
        lastWriteIndex = writeIndex;
        data_[static_cast<std::uint64_t>(writeIndex) * channels_] = value;
    }

    // Moves the write position on, wrapping at the view's frame count.
    void step() noexcept
    {
        ++writeIndex;
        if (static_cast<std::uint64_t>(writeIndex) >= frames_)
            writeIndex = 0;
    }

    // True when `other` reads and writes the same positions as this line:
    // the same maximum, wrap mask, frame and channel counts and indices, and
    // both have storage. Two lines written and stepped together stay so until
    // one of their views changes on its own.
    bool movesWith(const DelayLine& other) const noexcept
    {
        return data_ != nullptr && other.data_ != nullptr && maxDelay == other.maxDelay && wrap == other.wrap &&
               frames_ == other.frames_ && channels_ == other.channels_ && writeIndex == other.writeIndex &&
               lastWriteIndex == other.lastWriteIndex;
    }

    PRT::DataViewRef buffer;
    std::uint64_t maxDelay = 0;
    std::int64_t wrap = 0;
    std::int64_t writeIndex = 0;
    std::int64_t lastWriteIndex = 0;

private:
    friend class FilterLines;

    void sync() noexcept
    {
        data_ = buffer ? buffer->getSamples() : nullptr;
        frames_ = buffer ? buffer->getSize() : 0;
        channels_ = buffer ? buffer->getChannels() : 0;
    }

    double* data_ = nullptr;
    std::uint64_t frames_ = 0;
    std::uint64_t channels_ = 0;
};

} // namespace VRB
