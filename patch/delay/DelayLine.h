#pragma once

#include "patch/common/DoublePairOps.h"
#include "patch/common/Storage.h"
#include "runtime/DataRef.h"
#include "runtime/EngineInterface.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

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

// Where a read lands in a line's storage: the two neighbouring slots and the
// weight of the later one.
struct DelayTap {
    std::uint64_t first;
    std::uint64_t second;
    double fraction;

    // The interpolated sample of a line whose storage is `data`.
    double of(const double* data) const noexcept
    {
        const double s1 = data[first];
        return fraction * (data[second] - s1) + s1;
    }
};

// A one-channel ring of doubles in a data reference of kind "buffer~", read
// at fractional delays by linear interpolation. The frame count F is the
// power of two that covers the fixed maximum delay M (a sample count, the
// same at every rate). `bind`, `requestSize`, `resize`, `reserve` and
// `update` run on the message thread and may allocate; `reset` allocates
// nothing; reads and writes run on the audio thread and never allocate, lock
// or log: sample by sample through `read`, `write` and `step`, or over a
// block through a `DelayCursor`. The line caches the view's data pointer,
// frame and channel counts; every change of the view goes through a member
// here. A line is a part of a kernel, not a kernel: its size is the maximum
// its kernel computes for the rate, so `resize` takes that maximum, and the
// kernel's `prepare(rate, maxBlock)` and its narrower set-up pass it.
class DelayLine {
public:
    // Makes a new view of `ref` and sets every field to 0. The reference
    // must outlive the line's use of it (the owning class holds both);
    // `engine` (may be null) is told whenever the line changes the storage.
    void bind(PRT::DataRef& ref, PRT::EngineInterface* engine = nullptr)
    {
        view_ = new PRT::Float64Buffer(ref);
        engine_ = engine;
        ring_ = {};
        sync();
    }

    // The initial size request: raises the reference's requested size to
    // hold F frames and asks the view for one channel. Touches no samples.
    void requestSize(double m) noexcept
    {
        ring_.maxDelay = maxDelayFor(m);
        const std::uint64_t frames = framesFor(ring_.maxDelay);
        if (view_) {
            view_->getRef().requestSizeAtLeast(frames * sizeof(double));
            view_->setRequestedChannels(1);
        }
        ring_.wrap = static_cast<std::int64_t>(frames - 1);
    }

    // The set-up of a line, with the maximum m that its kernel gives for the
    // rate: M := the maximum for m, the view resized to F frames of one
    // channel (allocating when it grows), the engine told of the reference,
    // the wrap mask := F - 1 and the samples cleared. The write positions
    // stay where they lie below M and restart at 0 otherwise: a kernel's
    // `prepare` then resets them with the line, its narrower set-up keeps
    // them. Message thread.
    void resize(double m)
    {
        if (!view_)
            return;
        ring_.maxDelay = maxDelayFor(m);
        if (view_->getChannels() != 1)
            view_->setChannels(1);
        view_->setSize(framesFor(ring_.maxDelay));
        sync();
        if (engine_ != nullptr)
            engine_->sendDataRefUpdated(static_cast<PRT::DataRefIndex>(view_->getRef().getIndex()));
        ring_.wrap = static_cast<std::int64_t>(ring_.frames) - 1;
        clear();
        if (static_cast<std::uint64_t>(ring_.writeIndex) >= ring_.maxDelay ||
            static_cast<std::uint64_t>(ring_.lastWriteIndex) >= ring_.maxDelay) {
            ring_.writeIndex = 0;
            ring_.lastWriteIndex = 0;
        }
    }

    // Zeroes the data block over its current length.
    void clear() noexcept
    {
        if (view_ && view_->getRef().getData() != nullptr)
            std::memset(view_->getRef().getData(), 0, static_cast<std::size_t>(view_->getRef().getSize()));
    }

    // A line as freshly set up at its present size: the samples zeroed and
    // both write positions at 0. Allocates nothing.
    void reset() noexcept
    {
        clear();
        ring_.writeIndex = 0;
        ring_.lastWriteIndex = 0;
    }

    // Re-reads the view from its data reference after the engine reported a
    // change; M, the wrap mask and the indices stay.
    void update() noexcept
    {
        if (view_)
            view_->update();
        sync();
    }

    // Makes the view allocate its requested storage (the reservation).
    void reserve()
    {
        reserveDataRef(view_, engine_);
        sync();
    }

    // Whether the view has storage to read and write.
    bool hasStorage() const noexcept { return data_ != nullptr; }

    // The sample `delay` ticks back, interpolated. Above M reads M back;
    // below m0 (1 once written since the indices were reset, else 0) and NaN
    // read m0 back. 0 while the view has no data.
    double read(double delay) const noexcept
    {
        if (data_ == nullptr)
            return 0.0;
        return ring_.tap(delay, static_cast<double>(ring_.maxDelay)).of(data_);
    }

    // Stores `value` at the write position. Needs storage.
    void write(double value) noexcept
    {
        assert(data_ != nullptr);
        ring_.lastWriteIndex = ring_.writeIndex;
        data_[ring_.slot(ring_.writeIndex)] = value;
    }

    // Moves the write position on, wrapping at the view's frame count.
    void step() noexcept { ring_.writeIndex = ring_.next(ring_.writeIndex); }

    // True when `other` reads and writes the same positions as this line:
    // the same maximum, wrap mask, frame and channel counts and indices, and
    // both have storage. Two lines written and stepped together stay so until
    // one of their views changes on its own.
    bool movesWith(const DelayLine& other) const noexcept
    {
        return data_ != nullptr && other.data_ != nullptr && ring_ == other.ring_;
    }

private:
    template <std::size_t>
    friend class DelayCursor;
    template <std::size_t>
    friend class LaneCursor;
    template <typename>
    friend struct PRT::TestPeer;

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

    // The delay a read uses for a requested one: above the maximum m, m;
    // below m0 (1 once written since the indices were reset, else 0) and NaN,
    // m0. Every read goes through this.
    static double limitDelay(double delay, double m, bool written) noexcept
    {
        if (delay > m)
            return m;
        const double m0 = written ? 1.0 : 0.0;
        return delay > m0 ? delay : m0;
    }

    // The positions and the geometry of the storage: what two lines in step
    // share.
    struct Ring {
        std::uint64_t maxDelay = 0; // M
        std::int64_t wrap = 0;      // F - 1 as last set up
        std::uint64_t frames = 0;   // the view's frame count
        std::uint64_t channels = 0; // the view's channel count (the stride)
        std::int64_t writeIndex = 0;
        std::int64_t lastWriteIndex = 0;

        bool operator==(const Ring&) const = default;

        std::uint64_t slot(std::int64_t frame) const noexcept { return static_cast<std::uint64_t>(frame) * channels; }
        std::int64_t next(std::int64_t frame) const noexcept
        {
            ++frame;
            return static_cast<std::uint64_t>(frame) >= frames ? 0 : frame;
        }
        bool written() const noexcept { return writeIndex != lastWriteIndex; }
        // Where a read `delay` ticks back lands, with the delay limited to
        // `maximum` (M as a double) and below as `limitDelay` says.
        DelayTap tap(double delay, double maximum) const noexcept
        {
            return land(limitDelay(delay, maximum, written()), writeIndex);
        }
        // Where a read of the limited delay `d` lands while the write
        // position is `frame`.
        DelayTap land(double d, std::int64_t frame) const noexcept
        {
            const double r = static_cast<double>(static_cast<std::int64_t>(frames) + frame) - d;
            // d lies in [0, M] and M <= F, so r >= 0 and truncation is floor.
            const auto i = static_cast<std::int64_t>(r);
            return {static_cast<std::uint64_t>(i & wrap) * channels,
                    static_cast<std::uint64_t>((i + 1) & wrap) * channels, r - static_cast<double>(i)};
        }
        // How many samples from now, at most `n`, a read of the same limited
        // delay lands on the slots after those of `first` (the landing now)
        // with its weight, while neither the read nor the write position
        // wraps: a straight run. 0 where no run starts here (one channel, a
        // written line and F = wrap + 1 a power of two are needed). Over a
        // run r = (F + P) - d, with the integer F + P in [F, 2F) and d in
        // [0, F], stays in [F, 2F) (one power-of-two range, so r + 1 rounds
        // to the rounded r plus 1) or in [0, F): there, either r stays in
        // [F/2, F) (one range again), or it falls below F/2, which needs
        // d > F/2, and then F + P - d is a multiple of d's spacing, which is
        // no finer than any spacing below F, and r is exact. Either way r
        // grows by exactly 1 a sample and keeps its weight.
        std::size_t straightRun(const DelayTap& first, std::size_t n) const noexcept
        {
            const auto mask = static_cast<std::uint64_t>(wrap);
            const auto write = static_cast<std::uint64_t>(writeIndex);
            if (channels != 1 || !written() || frames != mask + 1 || (frames & mask) != 0 || first.first >= mask ||
                write >= frames)
                return 0;
            return static_cast<std::size_t>(std::min<std::uint64_t>({n, frames - write, mask - first.first}));
        }
    };

    void sync() noexcept
    {
        data_ = view_ ? view_->getSamples() : nullptr;
        ring_.frames = view_ ? view_->getSize() : 0;
        ring_.channels = view_ ? view_->getChannels() : 0;
    }

    PRT::DataViewRef view_;
    PRT::EngineInterface* engine_ = nullptr;
    double* data_ = nullptr;
    Ring ring_;
};

// Whether one cursor can serve all of `groups`: every line of every group
// moves in step with the first line of the first (`movesWith`). The one
// place that asks whether lines are in step; `withCursors` and
// `withLaneCursors` pick their cursors by it.
template <std::size_t... Lines>
bool linesInStep(const std::array<DelayLine*, Lines>&... groups) noexcept
{
    const DelayLine* first = nullptr;
    const auto inStep = [&first](const auto& group) {
        for (const DelayLine* line : group) {
            if (first == nullptr)
                first = line;
            if (!line->movesWith(*first))
                return false;
        }
        return true;
    };
    return (inStep(groups) && ...);
}

// A stretch of samples over which a read held `delay` samples back moves on
// one slot a sample with one weight: sample j reads slots from[k] + j and
// from[k] + j + 1 of line k (interpolated with `fraction`) and writes slot
// to[k] + j. No read of the stretch lands on a slot an earlier sample of the
// stretch writes, and nothing wraps, so all its reads may be taken before
// any of its writes. `length` 0: no stretch starts here (take one sample
// through the cursor's own reads and push).
template <std::size_t Lines>
struct HeldSpan {
    std::array<const double*, Lines> from;
    std::array<double*, Lines> to;
    double fraction;
    std::size_t length;
};

// A block's hold on `Lines` delay lines that move in step (one line, or
// lines for which `movesWith` holds): the kernel's sample loop reads and
// writes the lines through the cursor, which keeps their storage and
// positions in locals and computes each read position once for all of them;
// `commit` hands the positions back to the lines. Reads and writes give the
// numbers of the lines' own `read`, `write` and `step`, which stay as the
// plain per-sample form that tests compare with; kernels read and write
// their lines through cursors only (`withCursors` picks the cursor). Nothing
// else may touch the lines while the cursor is live, and every line must
// have storage. Audio thread; allocates nothing.
template <std::size_t Lines>
class DelayCursor {
public:
    explicit DelayCursor(const std::array<DelayLine*, Lines>& lines) noexcept
        : lines_(lines), ring_(lines[0]->ring_), maximum_(static_cast<double>(lines[0]->ring_.maxDelay))
    {
        for (std::size_t k = 0; k < Lines; ++k)
            data_[k] = lines[k]->data_;
        assert(linesInStep(lines));
    }
    explicit DelayCursor(DelayLine& line) noexcept requires(Lines == 1)
        : lines_{&line}, data_{line.data_}, ring_(line.ring_), maximum_(static_cast<double>(line.ring_.maxDelay))
    {
        assert(line.hasStorage());
    }
    DelayCursor(DelayLine& first, DelayLine& second) noexcept requires(Lines == 2)
        : lines_{&first, &second}, data_{first.data_, second.data_}, ring_(first.ring_),
          maximum_(static_cast<double>(first.ring_.maxDelay))
    {
        assert(linesInStep(lines_));
    }
    DelayCursor(DelayLine& first, DelayLine& second, DelayLine& third, DelayLine& fourth) noexcept requires(Lines == 4)
        : lines_{&first, &second, &third, &fourth}, data_{first.data_, second.data_, third.data_, fourth.data_},
          ring_(first.ring_), maximum_(static_cast<double>(first.ring_.maxDelay))
    {
        assert(linesInStep(lines_));
    }

    // Where a read `delay` samples back lands in every line.
    DelayTap tap(double delay) const noexcept { return ring_.tap(delay, maximum_); }
    // Line k's sample at `where`.
    double at(const DelayTap& where, std::size_t k = 0) const noexcept { return where.of(data_[k]); }
    // The one line's sample `delay` ticks back.
    double read(double delay) const noexcept requires(Lines == 1) { return tap(delay).of(data_[0]); }
    // `read`, for kernels written once for one line and for lanes
    // (`LaneCursor::readSteady`).
    double readSteady(double delay) const noexcept requires(Lines == 1) { return read(delay); }
    // Every line's sample `delay` ticks back, the position computed once.
    std::array<double, Lines> readAll(double delay) const noexcept
    {
        const DelayTap where = tap(delay);
        std::array<double, Lines> reads;
        for (std::size_t k = 0; k < Lines; ++k)
            reads[k] = where.of(data_[k]);
        return reads;
    }

    // Writes one value into each line at the write position, then steps.
    template <typename... Values>
    void push(Values... values) noexcept requires(sizeof...(Values) == Lines)
    {
        const std::uint64_t at = ring_.slot(ring_.writeIndex);
        std::size_t k = 0;
        ((data_[k++][at] = values), ...);
        ring_.lastWriteIndex = ring_.writeIndex;
        ring_.writeIndex = ring_.next(ring_.writeIndex);
    }

    // Runs `n` samples of a recursion on the lines whose reads all lie
    // `delay` samples back: for sample i, `body(i, reads)` gets each line's
    // interpolated sample and returns the values to write into the lines
    // (a std::array of one value a line). The numbers are those of `tap`,
    // `at` and `push` per sample; over straight runs between the ring's wraps
    // the positions advance without being computed again, and where the
    // second of two samples reads nothing the first writes, the two run as
    // the lanes of a `DoublePair`: `body` is then called with DoublePair
    // reads for samples i and i + 1 and returns DoublePair values (a generic
    // body serves both).
    template <typename Body>
    void runHeld(double delay, std::size_t n, Body body) noexcept
    {
        std::array<double, Lines> reads;
        std::size_t i = 0;
        while (i < n) {
            const DelayTap where = tap(delay);
            const std::size_t length = ring_.straightRun(where, n - i);
            if (length == 0) {
                for (std::size_t k = 0; k < Lines; ++k)
                    reads[k] = where.of(data_[k]);
                pushAll(body(i, reads));
                ++i;
                continue;
            }
            const double fraction = where.fraction;
            const std::uint64_t from = where.first;
            const auto to = static_cast<std::uint64_t>(ring_.writeIndex);
            std::size_t j = 0;
            // Sample j + 1 reads slots from + j + 1 and from + j + 2; sample j
            // writes slot to + j, which is neither unless to - from is 1 or 2
            // (a delay of two samples or less). The reads of a run stay below
            // the ring's end (from + length <= wrap).
            if (from >= to || to - from > 2) {
                // Local copies: the stores below cannot change them.
                std::array<const double*, Lines> source;
                std::array<double*, Lines> target;
                for (std::size_t k = 0; k < Lines; ++k) {
                    source[k] = data_[k] + from;
                    target[k] = data_[k] + to;
                }
                const DoublePair weight = lanes::both(fraction);
                std::array<DoublePair, Lines> pairReads;
                for (; j + 2 <= length; j += 2) {
                    for (std::size_t k = 0; k < Lines; ++k) {
                        const DoublePair s1 = lanes::load(source[k] + j);
                        pairReads[k] = weight * (lanes::load(source[k] + j + 1) - s1) + s1;
                    }
                    const std::array<DoublePair, Lines> values = body(i + j, pairReads);
                    for (std::size_t k = 0; k < Lines; ++k)
                        lanes::store(target[k] + j, values[k]);
                }
            }
            for (; j < length; ++j) {
                for (std::size_t k = 0; k < Lines; ++k) {
                    const double s1 = data_[k][from + j];
                    reads[k] = fraction * (data_[k][from + j + 1] - s1) + s1;
                }
                const std::array<double, Lines> values = body(i + j, reads);
                for (std::size_t k = 0; k < Lines; ++k)
                    data_[k][to + j] = values[k];
            }
            ring_.lastWriteIndex = static_cast<std::int64_t>(to + length - 1);
            ring_.writeIndex = ring_.next(ring_.lastWriteIndex);
            i += length;
        }
    }

    // Writes values[k] into line k, then steps.
    void pushAll(const std::array<double, Lines>& values) noexcept
    {
        [&]<std::size_t... K>(std::index_sequence<K...>) { push(values[K]...); }
        (std::make_index_sequence<Lines>());
    }

    // The stretch of at most `n` samples from now that a read `delay` back
    // gives (`HeldSpan`). After writing the stretch's `length` samples the
    // caller calls `advance(length)`; the numbers are those of `tap`, `at`
    // and `push` per sample.
    HeldSpan<Lines> span(double delay, std::size_t n) const noexcept
    {
        const DelayTap where = tap(delay);
        std::size_t length = ring_.straightRun(where, n);
        const auto to = static_cast<std::uint64_t>(ring_.writeIndex);
        // A read of slot `from + j + 1` or `from + j` would meet what sample
        // to + j' - from wrote: keep that sample out of the stretch.
        if (where.first < to)
            length = std::min<std::size_t>(length, std::max<std::uint64_t>(1, to - where.first - 1));
        HeldSpan<Lines> stretch{{}, {}, where.fraction, length};
        for (std::size_t k = 0; k < Lines; ++k) {
            stretch.from[k] = data_[k] + where.first;
            stretch.to[k] = data_[k] + to;
        }
        return stretch;
    }
    // Moves the write position on by `length` samples whose values the
    // caller wrote into a `span`.
    void advance(std::size_t length) noexcept
    {
        if (length == 0)
            return;
        ring_.lastWriteIndex = ring_.writeIndex + static_cast<std::int64_t>(length) - 1;
        ring_.writeIndex = ring_.next(ring_.lastWriteIndex);
    }

    // Hands the positions back to the lines.
    void commit() const noexcept
    {
        for (DelayLine* line : lines_) {
            line->ring_.writeIndex = ring_.writeIndex;
            line->ring_.lastWriteIndex = ring_.lastWriteIndex;
        }
    }

private:
    std::array<DelayLine*, Lines> lines_;
    std::array<double*, Lines> data_;
    DelayLine::Ring ring_;
    double maximum_;
};

// The same reads and writes as a `DelayCursor<Lines>`, for lines whose
// positions have come apart (one view changed on its own): one cursor a
// line, each computing its own read position. Audio thread; allocates
// nothing.
template <std::size_t Lines>
class SeparateCursors {
public:
    explicit SeparateCursors(const std::array<DelayLine*, Lines>& lines) noexcept
        : cursors_([&]<std::size_t... K>(std::index_sequence<K...>) {
              return std::array<DelayCursor<1>, Lines>{DelayCursor<1>(*lines[K])...};
          }(std::make_index_sequence<Lines>()))
    {}

    std::array<double, Lines> readAll(double delay) const noexcept
    {
        std::array<double, Lines> reads;
        for (std::size_t k = 0; k < Lines; ++k)
            reads[k] = cursors_[k].read(delay);
        return reads;
    }
    template <typename... Values>
    void push(Values... values) noexcept requires(sizeof...(Values) == Lines)
    {
        pushAll({values...});
    }
    void pushAll(const std::array<double, Lines>& values) noexcept
    {
        for (std::size_t k = 0; k < Lines; ++k)
            cursors_[k].push(values[k]);
    }
    // Lines apart have no common stretch: always one sample at a time.
    HeldSpan<Lines> span(double /*delay*/, std::size_t /*n*/) const noexcept { return {{}, {}, 0.0, 0}; }
    void advance(std::size_t /*length*/) noexcept {}
    // `DelayCursor::runHeld` one sample at a time.
    template <typename Body>
    void runHeld(double delay, std::size_t n, Body body) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            pushAll(body(i, readAll(delay)));
    }
    void commit() const noexcept
    {
        for (const DelayCursor<1>& cursor : cursors_)
            cursor.commit();
    }

private:
    std::array<DelayCursor<1>, Lines> cursors_;
};

// Runs `body` on the lines through one cursor and commits: a
// `DelayCursor<Lines>` while every line moves in step with the first
// (`linesInStep`), else `SeparateCursors<Lines>`. `body` takes the cursor as
// `auto&` and uses `readAll`, `push`, `pushAll`, `runHeld`, `span` and
// `advance`, which give the same numbers through both. Audio thread;
// allocates nothing.
template <std::size_t Lines, typename Body>
void withCursors(const std::array<DelayLine*, Lines>& lines, Body&& body) noexcept
{
    if (linesInStep(lines)) {
        DelayCursor<Lines> cursor(lines);
        body(cursor);
        cursor.commit();
    } else {
        SeparateCursors<Lines> cursor(lines);
        body(cursor);
        cursor.commit();
    }
}

// Where a read lands in each of two lanes: the two neighbouring slots of each
// lane's lines and the weights of the later ones.
struct LaneTap {
    std::array<std::uint32_t, 2> first;
    std::array<std::uint32_t, 2> second;
    DoublePair fraction;

    // The interpolated samples of the lines whose storage is `lane0` in the
    // first lane and `lane1` in the second.
    DoublePair of(const double* lane0, const double* lane1) const noexcept
    {
        const DoublePair s1{lane0[first[0]], lane1[first[1]]};
        const DoublePair s2{lane0[second[0]], lane1[second[1]]};
        return fraction * (s2 - s1) + s1;
    }
};

// Two kernels or filters of the same shape side by side, one a lane of a
// `DoublePair`: each lane has `Lines` lines, and all 2 x Lines lines move in
// step (`inStep`). A read takes one delay a lane and gives each lane's
// interpolated sample, the numbers of `DelayCursor::read` on that lane's line
// with that delay bit for bit; a push writes one value a lane into each
// line and steps. The lines must have one channel; nothing else may touch
// them while the cursor is live, and `commit` hands the positions back.
// `withLaneCursors` makes the cursors. Audio thread; allocates nothing.
template <std::size_t Lines>
class LaneCursor {
public:
    // Line k of lane l is lanes[l][k].
    using Lanes = std::array<std::array<DelayLine*, Lines>, 2>;

    explicit LaneCursor(const Lanes& lanes) noexcept
        : lines_(lanes), ring_(lanes[0][0]->ring_), maximum_(static_cast<double>(lanes[0][0]->ring_.maxDelay))
    {
        assert(inStep(lanes));
        for (std::size_t k = 0; k < Lines; ++k)
            data_[k] = {lanes[0][k]->data_, lanes[1][k]->data_};
    }

    // Whether the lines can share one cursor: they move in step
    // (`linesInStep`), and the first has one channel and a ring whose read
    // positions fit 31 bits.
    static bool inStep(const Lanes& lanes) noexcept
    {
        const DelayLine::Ring& ring = lanes[0][0]->ring_;
        return ring.channels == 1 && ring.frames <= (std::uint64_t{1} << 29) &&
               ring.frames == static_cast<std::uint64_t>(ring.wrap) + 1 && (ring.frames & (ring.frames - 1)) == 0 &&
               linesInStep(lanes[0], lanes[1]);
    }

    // Where a read `delay[l]` samples back lands in lane l: the delay
    // limited as `DelayLine::read` limits it, then its slots and weight.
    LaneTap tap(DoublePair delay) const noexcept
    {
        // limitDelay: min(M, max(m0, delay)) is delay > M ? M : (delay > m0 ?
        // delay : m0), a NaN giving m0.
        const DoublePair d =
            lanes::min(lanes::both(maximum_), lanes::max(lanes::both(ring_.written() ? 1.0 : 0.0), delay));
        const DoublePair r =
            lanes::both(static_cast<double>(static_cast<std::int64_t>(ring_.frames) + ring_.writeIndex)) - d;
        // d lies in [0, M] and M <= F, so 0 <= r < 2F < 2^31 and truncation
        // is floor.
        LaneTap where;
#if defined(__SSE2__)
        const __m128i i = _mm_cvttpd_epi32(r);
        where.fraction = r - _mm_cvtepi32_pd(i);
        const __m128i slots = _mm_and_si128(_mm_unpacklo_epi64(i, _mm_add_epi32(i, _mm_set1_epi32(1))),
                                            _mm_set1_epi32(static_cast<std::int32_t>(ring_.wrap)));
        alignas(16) std::uint32_t s[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(s), slots);
        where.first = {s[0], s[1]};
        where.second = {s[2], s[3]};
#else
        const auto wrap = static_cast<std::uint32_t>(ring_.wrap);
        for (std::size_t l = 0; l < 2; ++l) {
            const auto i = static_cast<std::int32_t>(r[l]);
            where.first[l] = static_cast<std::uint32_t>(i) & wrap;
            where.second[l] = static_cast<std::uint32_t>(i + 1) & wrap;
        }
        where.fraction = r - DoublePair{static_cast<double>(static_cast<std::int32_t>(r[0])),
                                        static_cast<double>(static_cast<std::int32_t>(r[1]))};
#endif
        return where;
    }
    // Line k's samples at `where`.
    DoublePair at(const LaneTap& where, std::size_t k = 0) const noexcept { return where.of(data_[k][0], data_[k][1]); }
    // Each lane's one line `delay[l]` ticks back.
    DoublePair read(DoublePair delay) const noexcept requires(Lines == 1) { return at(tap(delay)); }
    // `tap(delay)` for a delay that mostly holds from one sample to the next:
    // while it holds, the slots move on by one a sample with the same weight,
    // as a read of the same delay does between the ring's wraps
    // (`DelayLine::Ring::straightRun`), and are not computed again.
    LaneTap steadyTap(DoublePair delay) noexcept
    {
#if defined(__SSE2__)
        const bool same = _mm_movemask_pd(_mm_cmpeq_pd(delay, steadyDelay_)) == 3;
#else
        const bool same = delay[0] == steadyDelay_[0] && delay[1] == steadyDelay_[1];
#endif
        // Only on the sample after the one the slots were found for.
        if (same && steadyRun_ > 0 && ring_.writeIndex == steadyWrite_ + 1) {
            --steadyRun_;
            ++steadyWrite_;
            for (std::size_t l = 0; l < 2; ++l) {
                ++steady_.first[l];
                ++steady_.second[l];
            }
            return steady_;
        }
        steady_ = tap(delay);
        steadyDelay_ = delay;
        steadyWrite_ = ring_.writeIndex;
        // Samples after this one over which neither a read nor the write
        // position wraps (a NaN delay never compares equal, so its run is
        // never used).
        const auto write = static_cast<std::uint64_t>(ring_.writeIndex);
        const auto mask = static_cast<std::uint64_t>(ring_.wrap);
        std::uint64_t run = 0;
        if (ring_.written() && write < ring_.frames && steady_.first[0] < mask && steady_.first[1] < mask)
            run = std::min({ring_.frames - write, mask - steady_.first[0], mask - steady_.first[1]}) - 1;
        steadyRun_ = run;
        return steady_;
    }
    // `read` through `steadyTap`.
    DoublePair readSteady(DoublePair delay) noexcept requires(Lines == 1) { return at(steadyTap(delay)); }
    // Every line of each lane `delay[l]` ticks back, the positions computed
    // once.
    std::array<DoublePair, Lines> readAll(DoublePair delay) const noexcept
    {
        const LaneTap where = tap(delay);
        std::array<DoublePair, Lines> reads;
        for (std::size_t k = 0; k < Lines; ++k)
            reads[k] = at(where, k);
        return reads;
    }

    // Writes values[k][l] into line k of lane l at the write position, then
    // steps.
    template <typename... Values>
    void push(Values... values) noexcept requires(sizeof...(Values) == Lines)
    {
        const auto at = static_cast<std::uint64_t>(ring_.writeIndex);
        std::size_t k = 0;
        ((data_[k][0][at] = values[0], data_[k++][1][at] = values[1]), ...);
        ring_.lastWriteIndex = ring_.writeIndex;
        ring_.writeIndex = ring_.next(ring_.writeIndex);
    }
    void pushAll(const std::array<DoublePair, Lines>& values) noexcept
    {
        [&]<std::size_t... K>(std::index_sequence<K...>) { push(values[K]...); }
        (std::make_index_sequence<Lines>());
    }

    // Hands the positions back to the lines.
    void commit() const noexcept
    {
        for (const auto& lane : lines_)
            for (DelayLine* line : lane) {
                line->ring_.writeIndex = ring_.writeIndex;
                line->ring_.lastWriteIndex = ring_.lastWriteIndex;
            }
    }

private:
    Lanes lines_;
    std::array<std::array<double*, 2>, Lines> data_;
    DelayLine::Ring ring_;
    double maximum_;
    LaneTap steady_{};
    DoublePair steadyDelay_{};
    std::uint64_t steadyRun_ = 0;
    std::int64_t steadyWrite_ = 0;
};

// Runs `together(cursors...)` with one `LaneCursor` for each group of lanes
// and commits them, when every group is in step (`LaneCursor::inStep`);
// otherwise runs `apart()`, which must give the same numbers one kernel at a
// time (each kernel's own block form). The lane form of `withCursors`. Audio
// thread; allocates nothing.
template <typename Together, typename Apart, std::size_t... Lines>
void withLaneCursors(Together&& together, Apart&& apart,
                     const std::array<std::array<DelayLine*, Lines>, 2>&... groups) noexcept
{
    if (!(LaneCursor<Lines>::inStep(groups) && ...)) {
        apart();
        return;
    }
    std::tuple<LaneCursor<Lines>...> cursors{LaneCursor<Lines>(groups)...};
    std::apply(together, cursors);
    std::apply([](const auto&... cursor) { (cursor.commit(), ...); }, cursors);
}

} // namespace VRB
