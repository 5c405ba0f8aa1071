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
// rate. `prepare` (message thread, may allocate) sizes the lines and resets
// them, `reset` clears the samples and the write positions (allocates
// nothing), `process` (audio thread, allocates nothing) runs a block;
// `requestSize` is the data references' first size request when the owner
// sets up its objects. The owners set the object up with `resizeLines`, not
// `prepare`: an object's set-up clears its lines but keeps their write
// positions (`DelayLine::resize`).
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

    // Sizes both lines and resets them; the rate and block size do not
    // change them.
    void prepare(double /*sampleRate*/, PRT::Index /*maxBlock*/)
    {
        resizeLines();
        reset();
    }

    // Clears both lines and their write positions.
    void reset() noexcept
    {
        feedForward_.reset();
        feedBack_.reset();
    }

    // Sizes both lines and clears their samples; the write positions stay
    // (`DelayLine::resize`). The owners' set-up. May allocate.
    void resizeLines()
    {
        requestSize();
        feedForward_.clear();
        feedBack_.clear();
        feedForward_.resize(kMaxDelay);
        feedBack_.resize(kMaxDelay);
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

    // As `run` with the delay `d` held over the block: between the ring's
    // wraps the read positions advance without being computed again, and
    // two samples run at once as the lanes of a `DoublePair` wherever the
    // second reads nothing the first writes (`DelayCursor::runHeld`), so
    // `kernel` takes and returns either doubles or pairs.
    template <std::size_t Objects, typename Kernel>
    static void runHeld(const std::array<FilterLines*, Objects>& objects, const std::array<const double*, Objects>& in,
                        const std::array<double*, Objects>& out, int n, double d, Kernel kernel) noexcept
    {
        withCursors(linesOf(objects), [&](auto& lines) {
            // By value: the body's stores cannot change the arrays' pointers.
            lines.runHeld(d, n > 0 ? static_cast<std::size_t>(n) : 0,
                          [in, out, kernel](std::size_t i, const auto& reads) {
                              using T = std::remove_cvref_t<decltype(reads[0])>;
                              std::array<T, 2 * Objects> values;
                              for (std::size_t k = 0; k < Objects; ++k) {
                                  const T x = lanes::loadAt<T>(in[k], i);
                                  const T y = kernel(x, reads[2 * k], reads[2 * k + 1]);
                                  lanes::storeAt(out[k], i, y);
                                  values[2 * k] = x;
                                  values[2 * k + 1] = y;
                              }
                              return values;
                          });
        });
    }

    // `n` samples of the recursion on two objects side by side, each with
    // its own delay: `delayAt(i)` gives the delays of sample i as a
    // `DoublePair` (a's, b's), and the recursion runs as the lanes of a
    // pair: the numbers of `a.runBlock` and `b.runBlock` with those delays,
    // bit for bit. While the four lines do not move in step, the objects run
    // one after the other. `outA` may be `inA` and `outB` `inB`, and an
    // output may be an array `delayAt` reads (sample i's delays are taken
    // before sample i is written); no other arrays may overlap. Audio thread.
    template <typename DelayAt, typename Kernel>
    static void runLanes(FilterLines& a, const double* inA, double* outA, FilterLines& b, const double* inB,
                         double* outB, int n, DelayAt delayAt, Kernel kernel) noexcept
    {
        withLaneCursors(
            [&](LaneCursor<2>& lines) {
                for (int i = 0; i < n; ++i) {
                    const std::array<DoublePair, 2> reads = lines.readAll(delayAt(i));
                    const DoublePair x{inA[i], inB[i]};
                    const DoublePair y = kernel(x, reads[0], reads[1]);
                    lines.push(x, y);
                    outA[i] = y[0];
                    outB[i] = y[1];
                }
            },
            [&] {
                a.runBlock(
                    inA, outA, n, [&](int i) { return delayAt(i)[0]; }, kernel);
                b.runBlock(
                    inB, outB, n, [&](int i) { return delayAt(i)[1]; }, kernel);
            },
            std::array<std::array<DelayLine*, 2>, 2>{
                {{&a.feedForward_, &a.feedBack_}, {&b.feedForward_, &b.feedBack_}}});
    }

    // `runHeld` for this object alone.
    template <typename Kernel>
    void runHeldBlock(const double* in, double* out, int n, double d, Kernel kernel) noexcept
    {
        runHeld<1>({this}, {in}, {out}, n, d, kernel);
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
    // y = c h + (b f + a x) on the input x and the lines' samples f and h,
    // one sample or two side by side.
    struct Recursion {
        template <typename T>
        T operator()(T x, T f, T h) const noexcept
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

    // The delay in samples for a time in ms at rate sr, for one time or two
    // side by side.
    template <typename T>
    static T delayFor(T t, double sr) noexcept
    {
        return lanes::min(lanes::splat<T>(44100.0), lanes::max(lanes::splat<T>(0.0), (sr * t) * 0.001));
    }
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
    // then `b.process`, the two objects' samples in turn, with one read
    // position for the four lines while they move in step. `outA` may be
    // `inA` and `outB` `inB`; no other arrays may overlap. Audio thread.
    static void processPair(AllpassFilter& a, const double* inA, double* outA, AllpassFilter& b, const double* inB,
                            double* outB, int n, double d, double g) noexcept
    {
        runHeld<2>({&a, &b}, {inA, inB}, {outA, outB}, n, d, Recursion{g});
    }

    // `n` samples of two objects side by side with the same gain `g`
    // (already limited) and each its own delay per sample: `delayAt(i)`
    // gives a's and b's delays in samples as a `DoublePair` (as from
    // `delayFor`). The numbers of `a.process(inA, outA, n, ...)` and
    // `b.process(inB, outB, n, ...)` bit for bit (`FilterLines::runLanes`).
    template <typename DelayAt>
    static void processLanes(AllpassFilter& a, const double* inA, double* outA, AllpassFilter& b, const double* inB,
                             double* outB, int n, DelayAt delayAt, double g) noexcept
    {
        runLanes(a, inA, outA, b, inB, outB, n, delayAt, Recursion{g});
    }

    // One sample: input x, delay time t in ms, gain g, rate sr.
    double tick(double x, double t, double g, double sr) noexcept
    {
        return tickSamples(x, delayFor(t, sr), gainFor(g));
    }

private:
    // y = f - g (x - h) on the input x and the lines' samples f and h, one
    // sample or two side by side.
    struct Recursion {
        double g;
        template <typename T>
        T operator()(T x, T f, T h) const noexcept
        {
            return f - g * (x - h);
        }
    };
};

} // namespace VRB
