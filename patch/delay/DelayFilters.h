#pragma once

#include "patch/delay/DelayLine.h"
#include "runtime/Types.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace VRB {

// The pair of lines of a comb~ or allpass~ object: `feedForward` holds the
// input, `feedBack` the output, both with a maximum of 44100 samples at every
// rate. `prepare` (message thread, may allocate) sizes and clears the lines,
// `reset` clears them (allocates nothing), `process` (audio thread, allocates
// nothing) runs a block; `requestSize` is the data references' first size
// request when the owner sets up its objects. The owner prepares the object
// when its objects are due for set-up (`GeneratedSubpatcher::prepareWhenDue`).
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

    // Clears both lines.
    void reset() noexcept
    {
        feedForward_.reset();
        feedBack_.reset();
    }

protected:
    // Runs `n` samples of the recursion y = kernel(x, f, h) on each of
    // `objects`, where f and h are object k's feed-forward and feed-back
    // lines read `delayAt(i)` samples back, then x and y are written and the
    // lines step; object k reads `in[k]` and writes `out[k]`, which may be
    // `in[k]` but no other object's array. The numbers are those of a
    // `DelayLine::read`/`write`/`step` sequence per sample and object; while
    // all the lines move together (always, unless one view was changed on its
    // own) one cursor computes each read position once for them all. Audio
    // thread.
    template <std::size_t Objects, typename DelayAt, typename Kernel>
    static void run(const std::array<FilterLines*, Objects>& objects, const std::array<const double*, Objects>& in,
                    const std::array<double*, Objects>& out, int n, DelayAt delayAt, Kernel kernel) noexcept
    {
        withCursors(linesOf(objects), [&](auto& lines) {
            for (int i = 0; i < n; ++i) {
                const std::array<double, 2 * Objects> reads = lines.readAll(delayAt(i));
                std::array<double, 2 * Objects> values;
                for (std::size_t k = 0; k < Objects; ++k) {
                    const double x = in[k][i];
                    values[2 * k] = x;
                    values[2 * k + 1] = kernel(x, reads[2 * k], reads[2 * k + 1]);
                }
                lines.pushAll(values);
                for (std::size_t k = 0; k < Objects; ++k)
                    out[k][i] = values[2 * k + 1];
            }
        });
    }

    // `run` for this object alone.
    template <typename DelayAt, typename Kernel>
    void runBlock(const double* in, double* out, int n, DelayAt delayAt, Kernel kernel) noexcept
    {
        run<1>({this}, {in}, {out}, n, delayAt, kernel);
    }

    // As `runBlock` with the delay `d` held over the block: between the
    // ring's wraps the read positions advance without being computed again.
    template <typename Kernel>
    void runHeldBlock(const double* in, double* out, int n, double d, Kernel kernel) noexcept
    {
        withCursors(linesOf<1>({this}), [&](auto& lines) {
            lines.runHeld(d, n > 0 ? static_cast<std::size_t>(n) : 0,
                          [&](std::size_t i, const std::array<double, 2>& reads) -> std::array<double, 2> {
                              const double x = in[i];
                              const double y = kernel(x, reads[0], reads[1]);
                              out[i] = y;
                              return {x, y};
                          });
        });
    }

    DelayLine& feedForward_;
    DelayLine& feedBack_;

private:
    // Line 2k is object k's feed-forward line, line 2k + 1 its feed-back.
    template <std::size_t Objects>
    static std::array<DelayLine*, 2 * Objects> linesOf(const std::array<FilterLines*, Objects>& objects) noexcept
    {
        std::array<DelayLine*, 2 * Objects> lines;
        for (std::size_t k = 0; k < Objects; ++k) {
            lines[2 * k] = &objects[k]->feedForward_;
            lines[2 * k + 1] = &objects[k]->feedBack_;
        }
        return lines;
    }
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
        const double d = delayFor(t, sr);
        double y;
        runBlock(
            &x, &y, 1, [d](int) { return d; }, Recursion{});
        return y;
    }

    // `n` samples with the delay `d` in samples (from `delayFor`) held over
    // the block; the same numbers as `tick` per sample. `in` and `out` may be
    // the same array. Audio thread.
    void process(const double* in, double* out, int n, double d) noexcept { runHeldBlock(in, out, n, d, Recursion{}); }

    // `n` samples with the delay in samples for sample i from `delayAt(i)`
    // (as from `delayFor`); the same numbers as `tick` per sample. `in` and
    // `out` may be the same array. Audio thread.
    template <typename DelayAt>
    void process(const double* in, double* out, int n,
                 DelayAt delayAt) noexcept requires std::is_invocable_r_v<double, DelayAt, int>
    {
        runBlock(in, out, n, delayAt, Recursion{});
    }

private:
    // y = c h + (b f + a x) on the input x and the lines' samples f and h.
    struct Recursion {
        double operator()(double x, double f, double h) const noexcept
        {
            return kFeedBack * h + (kFeedForward * f + kInputGain * x);
        }
    };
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
        runBlock(
            &x, &y, 1, [d](int) { return d; }, Recursion{g});
        return y;
    }

    // `n` samples with the delay `d` in samples and the gain `g` already
    // limited and held over the block; the same numbers as `tickSamples` per
    // sample. `in` and `out` may be the same array. Audio thread.
    void process(const double* in, double* out, int n, double d, double g) noexcept
    {
        runHeldBlock(in, out, n, d, Recursion{g});
    }

    // `n` samples with the delay in samples for sample i from `delayAt(i)`
    // (already limited, as from `delayFor`) and the gain `g` held over the
    // block; the same numbers as `tickSamples` per sample. `in` and `out` may
    // be the same array. Audio thread.
    template <typename DelayAt>
    void process(const double* in, double* out, int n, DelayAt delayAt,
                 double g) noexcept requires std::is_invocable_r_v<double, DelayAt, int>
    {
        runBlock(in, out, n, delayAt, Recursion{g});
    }

    // `n` samples of two objects with the same delay `d` in samples and gain
    // `g` (already limited) held over the block: the numbers of `a.process`
    // then `b.process`, one sample of each in turn while their four lines
    // move in step. `outA` may be `inA` and `outB` `inB`; no other arrays
    // may overlap. Audio thread.
    static void processPair(AllpassFilter& a, const double* inA, double* outA, AllpassFilter& b, const double* inB,
                            double* outB, int n, double d, double g) noexcept
    {
        run<2>(
            {&a, &b}, {inA, inB}, {outA, outB}, n, [d](int) { return d; }, Recursion{g});
    }

    // One sample: input x, delay time t in ms, gain g, rate sr.
    double tick(double x, double t, double g, double sr) noexcept
    {
        return tickSamples(x, delayFor(t, sr), gainFor(g));
    }

private:
    // y = f - g (x - h) on the input x and the lines' samples f and h.
    struct Recursion {
        double g;
        double operator()(double x, double f, double h) const noexcept { return f - g * (x - h); }
    };
};

} // namespace VRB
