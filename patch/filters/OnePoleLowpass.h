#pragma once

#include "patch/common/DoublePair.h"
#include "patch/common/Storage.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace VRB {

// One-pole low-pass y := a·x + (1 − a)·y with a = 1 − e^(−2π·f/sr), held to
// 0.00001..0.99999 (a NaN cutoff lands on the lower limit). The coefficient
// is recomputed only when the cutoff differs from the last one used (NaN
// always differs) or after `reset`. `prepare` and `reset` clear the state and
// allocate nothing (the filter holds no storage); `process` runs on the audio
// thread and allocates nothing.
class OnePoleLowpass {
public:
    // Clears the state; the rate comes with each block.
    void prepare(double /*sampleRate*/, PRT::Index /*maxBlock*/) noexcept { reset(); }

    // Clears the state and coefficients and asks for a recomputation.
    void reset() noexcept
    {
        recompute_ = true;
        y_ = 0;
        a_ = 0;
        b_ = 0;
    }

    // A cutoff signal in Hz, divided by `divisor`, sample by sample. `out`
    // may be `x`.
    void process(const PRT::SampleValue* x, const PRT::SampleValue* cutoff, double divisor, double sampleRate,
                 PRT::SampleValue* out, PRT::Index n) noexcept
    {
        // The state stays in a register over the block: `out` may point at
        // any double, so a member would go through memory on every sample.
        double state = y_;
        for (PRT::Index i = 0; i < n; ++i) {
            useCutoff(cutoff[i] / divisor, sampleRate);
            state = a_ * x[i] + b_ * state;
            out[i] = state;
        }
        y_ = state;
    }

    // One cutoff for the whole block. `out` may be `x`.
    void process(const PRT::SampleValue* x, double cutoff, double sampleRate, PRT::SampleValue* out,
                 PRT::Index n) noexcept
    {
        if (n == 0)
            return;
        useCutoff(cutoff, sampleRate);
        double state = y_;
        const double ka = a_, kb = b_;
        for (PRT::Index i = 0; i < n; ++i) {
            state = ka * x[i] + kb * state;
            out[i] = state;
        }
        y_ = state;
    }

    // Two filters, each with one cutoff for the whole block, in one pass: the
    // two recursions run as the lanes of a `DoublePair`, so the numbers are
    // those of `first.process(xFirst, ...)` then `second.process(xSecond,
    // ...)` bit for bit. A filter's output may be its own input, never the
    // other filter's input.
    static void processPair(OnePoleLowpass& first, const PRT::SampleValue* xFirst, double cutoffFirst,
                            PRT::SampleValue* outFirst, OnePoleLowpass& second, const PRT::SampleValue* xSecond,
                            double cutoffSecond, PRT::SampleValue* outSecond, double sampleRate, PRT::Index n) noexcept
    {
        assert(apart(outFirst, xSecond, n) && apart(outSecond, xFirst, n));
        if (n == 0)
            return;
        first.useCutoff(cutoffFirst, sampleRate);
        second.useCutoff(cutoffSecond, sampleRate);
        const DoublePair ka{first.a_, second.a_};
        const DoublePair kb{first.b_, second.b_};
        DoublePair state{first.y_, second.y_};
        for (PRT::Index i = 0; i < n; ++i) {
            state = ka * DoublePair{xFirst[i], xSecond[i]} + kb * state;
            outFirst[i] = state[0];
            outSecond[i] = state[1];
        }
        first.y_ = state[0];
        second.y_ = state[1];
    }

    // Two filters on one cutoff signal in Hz, divided by `divisor`, in one
    // pass: the numbers of `first.process(xFirst, cutoff, ...)` then
    // `second.process(xSecond, cutoff, ...)` bit for bit, the quotient taken
    // once per sample and the recursions as the lanes of a `DoublePair`. A
    // filter's output may be its own input (or both outputs one array); when
    // an output overlaps the other filter's input or the cutoff, the filters
    // run one after the other.
    static void processPair(OnePoleLowpass& first, const PRT::SampleValue* xFirst, PRT::SampleValue* outFirst,
                            OnePoleLowpass& second, const PRT::SampleValue* xSecond, PRT::SampleValue* outSecond,
                            const PRT::SampleValue* cutoff, double divisor, double sampleRate, PRT::Index n) noexcept
    {
        if (!(apart(outFirst, xSecond, n) && apart(outFirst, cutoff, n) && apart(outSecond, xFirst, n) &&
              apart(outSecond, cutoff, n))) {
            first.process(xFirst, cutoff, divisor, sampleRate, outFirst, n);
            second.process(xSecond, cutoff, divisor, sampleRate, outSecond, n);
            return;
        }
        DoublePair state{first.y_, second.y_};
        for (PRT::Index i = 0; i < n; ++i) {
            const double f = cutoff[i] / divisor;
            first.useCutoff(f, sampleRate);
            second.useCutoff(f, sampleRate);
            state = DoublePair{first.a_, second.a_} * DoublePair{xFirst[i], xSecond[i]} +
                    DoublePair{first.b_, second.b_} * state;
            outFirst[i] = state[0];
            outSecond[i] = state[1];
        }
        first.y_ = state[0];
        second.y_ = state[1];
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    void useCutoff(double f, double sampleRate) noexcept
    {
        if (!(f == lastCutoff_) || recompute_) {
            const double t = std::exp((f * -2.0 * std::numbers::pi) / sampleRate);
            const double raw = 1.0 - t;
            a_ = raw > 0.00001 ? (raw < 0.99999 ? raw : 0.99999) : 0.00001;
            b_ = 1.0 - a_;
            lastCutoff_ = f;
        }
        recompute_ = false;
    }

    double lastCutoff_ = 0;
    bool recompute_ = false;
    double y_ = 0;
    double a_ = 0;
    double b_ = 0; // 1 − a
};

} // namespace VRB
