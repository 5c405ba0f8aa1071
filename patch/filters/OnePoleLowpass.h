#pragma once

#include "runtime/Types.h"

#include <cmath>
#include <numbers>

namespace VRB {

// One-pole low-pass y := a·x + (1 − a)·y with a = 1 − e^(−2π·f/sr), held to
// 0.00001..0.99999 (a NaN cutoff lands on the lower limit). The coefficient
// is recomputed only when the cutoff differs from the last one used (NaN
// always differs) or after `reset`. Audio thread; allocates nothing.
struct OnePoleLowpass {
    double lastCutoff = 0;
    bool recompute = false;
    double y = 0;
    double a = 0;
    double b = 0; // 1 − a
    bool setUp = false;

    // Clears the state and coefficients and asks for a recomputation.
    void reset() noexcept
    {
        recompute = true;
        y = 0;
        a = 0;
        b = 0;
        setUp = true;
    }

    void useCutoff(double f, double sampleRate) noexcept
    {
        if (!(f == lastCutoff) || recompute) {
            const double t = std::exp((f * -2.0 * std::numbers::pi) / sampleRate);
            const double raw = 1.0 - t;
            a = raw > 0.00001 ? (raw < 0.99999 ? raw : 0.99999) : 0.00001;
            b = 1.0 - a;
            lastCutoff = f;
        }
        recompute = false;
    }

    // A cutoff signal in Hz, divided by `divisor`, sample by sample. `out`
    // may be `x`.
    void process(const PRT::SampleValue* x, const PRT::SampleValue* cutoff, double divisor, double sampleRate,
                 PRT::SampleValue* out, PRT::Index n) noexcept
    {
        for (PRT::Index i = 0; i < n; ++i) {
            useCutoff(cutoff[i] / divisor, sampleRate);
            y = a * x[i] + b * y;
            out[i] = y;
        }
    }

    // One cutoff for the whole block. `out` may be `x`.
    void process(const PRT::SampleValue* x, double cutoff, double sampleRate, PRT::SampleValue* out,
                 PRT::Index n) noexcept
    {
        if (n == 0)
            return;
        useCutoff(cutoff, sampleRate);
        double state = y;
        const double ka = a, kb = b;
        for (PRT::Index i = 0; i < n; ++i) {
            state = ka * x[i] + kb * state;
            out[i] = state;
        }
        y = state;
    }
};

} // namespace VRB
