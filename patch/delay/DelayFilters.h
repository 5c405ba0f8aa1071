#pragma once

#include "patch/delay/DelayLine.h"
#include "runtime/Types.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <type_traits>

namespace VRB {

// Prepares the lines of one object under its single set-up flag: nothing
// when the flag is set and `force` is not; otherwise the flag is set and each
// line is sized to its maximum, reported to the engine, cleared and has its
// indices reset when they lie at or beyond the maximum. This is the whole
// prepare of a kernel~ block. Message thread; may allocate.
inline bool prepareLines(bool& setupDone, bool force, std::span<DelayLine* const> lines, std::span<const double> maxima)
{
    if (setupDone && !force)
        return false;
    setupDone = true;
    for (std::size_t k = 0; k < lines.size(); ++k)
        lines[k]->prepare(maxima[k]);
    return true;
}

// The pair of lines of a comb~ or allpass~ object: `feedForward` holds the
// input, `feedBack` the output, both with a maximum of 44100 samples at every
// rate. `prepare` (message thread, may allocate) sizes and clears the lines,
// `process` (audio thread, allocates nothing) runs a block, `tick` one
// sample; `requestSize` is the data references' first size request when the
// owner sets up its objects. The owner calls `prepare` when
// its objects are due for set-up (`GeneratedSubpatcher::setUpDue`).
class FilterLines {
public:
    static constexpr double kMaxDelay = 44100;

    FilterLines(DelayLine& feedForward, DelayLine& feedBack) noexcept : feedForward_(feedForward), feedBack_(feedBack)
    {}

    // The initial size request of both lines (object set-up, message thread).
    void requestSize() noexcept
    {
        feedForward_.requestSize(kMaxDelay);
        feedBack_.requestSize(kMaxDelay);
    }

    // Sizes and clears both lines; the rate and block size do not change
    // them.
    void prepare(double /*sampleRate*/, PRT::Index /*maxBlock*/)
    {
        requestSize();
        feedForward_.clear();
        feedBack_.clear();
        feedForward_.prepare(kMaxDelay);
        feedBack_.prepare(kMaxDelay);
    }

protected:
    // Runs `n` samples of the recursion y = kernel(x, f, h), where f and h
    // are the feed-forward and feed-back lines read `delayAt(i)` samples
    // back, then x and y are written and both lines step. The numbers are
    // those of a `DelayLine::read`/`write`/`step` sequence per sample; while
    // the lines move together (always, unless one view was changed on its
    // own) one cursor computes each read position once for both. `in` and
    // `out` may be the same array. Audio thread.
    template <typename DelayAt, typename Kernel>
    void runBlock(const double* in, double* out, int n, DelayAt delayAt, Kernel kernel) noexcept
    {
        if (!feedForward_.movesWith(feedBack_)) {
            for (int i = 0; i < n; ++i) {
                const double d = delayAt(i);
                const double f = feedForward_.read(d);
                const double h = feedBack_.read(d);
                const double x = in[i];
                const double y = kernel(x, f, h);
                feedForward_.write(x);
                feedBack_.write(y);
                feedForward_.step();
                feedBack_.step();
                out[i] = y;
            }
            return;
        }
        DelayCursor<2> lines(feedForward_, feedBack_);
        for (int i = 0; i < n; ++i) {
            const DelayTap where = lines.tap(delayAt(i));
            const double x = in[i];
            const double y = kernel(x, lines.at(where, 0), lines.at(where, 1));
            lines.push(x, y);
            out[i] = y;
        }
        lines.commit();
    }

    DelayLine& feedForward_;
    DelayLine& feedBack_;
};

// comb~: y = 0.5 x[n] + 0.99 x[n-D] + 0.5 y[n-D] with D from a time in ms,
// limited to one second and then by the lines to 44100 samples.
class CombFilter : public FilterLines {
public:
    static constexpr double kInputGain = 0.5;
    static constexpr double kFeedForward = 0.99;
    static constexpr double kFeedBack = 0.5;

    using FilterLines::FilterLines;

    // The delay in samples for a time in ms at rate sr: at most one second.
    static double delayFor(double t, double sr) noexcept
    {
        const double d = (sr * t) * 0.001;
        return d > sr ? sr : std::max(0.0, d);
    }

    // One sample: input x, delay time t in ms, rate sr. Audio thread.
    double tick(double x, double t, double sr) noexcept
    {
        double y;
        process(&x, &y, 1, delayFor(t, sr));
        return y;
    }

    // `n` samples with the delay `d` in samples (from `delayFor`) held over
    // the block; the same numbers as `tick` per sample. `in` and `out` may be
    // the same array. Audio thread.
    void process(const double* in, double* out, int n, double d) noexcept
    {
        runBlock(
            in, out, n, [d](int) { return d; },
            [](double x, double f, double h) { return kFeedBack * h + (kFeedForward * f + kInputGain * x); });
    }
};

// allpass~: y = x[n-D] - g x[n] + g y[n-D], with D from a time in ms limited
// to 0..44100 samples and g limited to 0..0.99.
class AllpassFilter : public FilterLines {
public:
    using FilterLines::FilterLines;

    // The delay in samples for a time in ms at rate sr.
    static double delayFor(double t, double sr) noexcept { return std::min(44100.0, std::max(0.0, (sr * t) * 0.001)); }
    static double gainFor(double g) noexcept { return std::min(0.99, std::max(0.0, g)); }

    // One sample with the delay in samples and the gain already limited.
    // Audio thread.
    double tickSamples(double x, double d, double g) noexcept
    {
        double y;
        process(&x, &y, 1, d, g);
        return y;
    }

    // `n` samples with the delay `d` in samples and the gain `g` already
    // limited and held over the block; the same numbers as `tickSamples` per
    // sample. `in` and `out` may be the same array. Audio thread.
    void process(const double* in, double* out, int n, double d, double g) noexcept
    {
        process(
            in, out, n, [d](int) { return d; }, g);
    }

    // `n` samples with the delay in samples for sample i from `delayAt(i)`
    // (already limited, as from `delayFor`) and the gain `g` held over the
    // block; the same numbers as `tickSamples` per sample. `in` and `out` may
    // be the same array. Audio thread.
    template <typename DelayAt>
    void process(const double* in, double* out, int n, DelayAt delayAt,
                 double g) noexcept requires std::is_invocable_r_v<double, DelayAt, int>
    {
        runBlock(in, out, n, delayAt, [g](double x, double f, double h) { return f - g * (x - h); });
    }

    // One sample: input x, delay time t in ms, gain g, rate sr.
    double tick(double x, double t, double g, double sr) noexcept
    {
        return tickSamples(x, delayFor(t, sr), gainFor(g));
    }
};

} // namespace VRB
