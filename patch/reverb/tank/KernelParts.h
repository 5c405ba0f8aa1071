#pragma once

#include "runtime/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace VRB {

// The noise generator of a tank kernel: its own xoshiro256+ state, drawn once
// per sample as u = (w >> 11) x 2^-52 - 1 in [-1, 1). Unlike the runtime's
// nextRandom no absolute value is taken, so half the draws are negative.
struct TankNoise {
    PRT::RandomState state;

    // seed = (seeding clock value + voice index) + 10000 x a draw of the shared
    // generator, expanded by seedRandomState. Message thread, during set-up.
    void seed(std::int64_t voiceIndex) noexcept
    {
        const auto ticks = static_cast<std::int64_t>(PRT::seedingClockValue()) + voiceIndex;
        PRT::seedRandomState(static_cast<double>(ticks) + 10000.0 * PRT::nextRandom(), state);
    }
    double next() noexcept { return static_cast<double>(PRT::nextRandomWord(state) >> 11) * PRT::kRandomEpsilon - 1.0; }
};

// The critically damped two-pole low-pass that smooths a modulation noise:
// y = (1 - 2 r cos t + r^2) u + 2 r cos t y1 - r^2 y2 with the pole angle
// t = 0 / sr, which is 0 at every rate (and taken as 0 at rate 0).
struct ModulationLowPass {
    double b0, a1, a2;

    explicit ModulationLowPass(double radius) noexcept
    {
        constexpr double cosTheta = 1.0; // cos(0)
        a1 = 2.0 * radius * cosTheta;
        b0 = 1.0 - a1 + radius * radius;
        a2 = radius * radius;
    }
    double step(double u, double& y1, double& y2) const noexcept
    {
        const double y = b0 * u + a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Pole radii of the first and second modulation low-pass, just below 1.
inline const double kModulationRadius1 = 0.882497 * std::exp(0.124875);
inline const double kModulationRadius2 = 0.882497 * std::exp(0.124375);

// The damping coefficient p = clamp(exp(-2 pi |fc| / sr), 0, 1), 1 at rate 0.
// It keeps the last cutoff and recomputes only when the cutoff changes, which
// gives the same numbers as computing it every sample.
class DampingPole {
public:
    explicit DampingPole(double sampleRate) noexcept : sampleRate_(sampleRate) {}

    double operator()(double cutoff) noexcept
    {
        if (!(cutoff == lastCutoff_)) { // also true for a NaN cutoff
            lastCutoff_ = cutoff;
            p_ = compute(cutoff, sampleRate_);
        }
        return p_;
    }
    static double compute(double cutoff, double sampleRate) noexcept
    {
        if (sampleRate == 0)
            return 1.0;
        return std::clamp(std::exp(-2.0 * std::numbers::pi * std::fabs(cutoff) / sampleRate), 0.0, 1.0);
    }

private:
    double sampleRate_;
    double lastCutoff_ = std::numeric_limits<double>::quiet_NaN();
    double p_ = 1.0;
};

} // namespace VRB
