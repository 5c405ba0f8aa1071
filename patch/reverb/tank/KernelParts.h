#pragma once

#include "patch/common/DoublePair.h"
#include "runtime/Random.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Two tank noise generators drawn side by side, one a lane: `next` gives
// each generator's draw, the numbers of `TankNoise::next` bit for bit (the
// 53-bit word converts to a double exactly either way). `store` hands the
// states back. Audio thread.
class TankNoisePair {
public:
    TankNoisePair(const TankNoise& first, const TankNoise& second) noexcept
    {
#if defined(__SSE2__)
        for (std::size_t w = 0; w < 4; ++w)
            s_[w] = _mm_set_epi64x(static_cast<long long>(second.state.s[w]), static_cast<long long>(first.state.s[w]));
#else
        noise_ = {first, second};
#endif
    }

    DoublePair next() noexcept
    {
#if defined(__SSE2__)
        // xoshiro256+ as PRT::nextRandomWord has it, one generator a lane.
        const __m128i word = _mm_add_epi64(s_[0], s_[3]);
        const __m128i t = _mm_slli_epi64(s_[1], 17);
        s_[2] = _mm_xor_si128(s_[2], s_[0]);
        s_[3] = _mm_xor_si128(s_[3], s_[1]);
        s_[1] = _mm_xor_si128(s_[1], s_[2]);
        s_[0] = _mm_xor_si128(s_[0], s_[3]);
        s_[2] = _mm_xor_si128(s_[2], t);
        s_[3] = _mm_or_si128(_mm_slli_epi64(s_[3], 45), _mm_srli_epi64(s_[3], 19));
        // w >> 11 (below 2^53) as a double: its high and low 32 bits each
        // converted exactly through the exponent of 2^84 and 2^52, then
        // added exactly.
        const __m128i v = _mm_srli_epi64(word, 11);
        const __m128i low = _mm_and_si128(v, _mm_set1_epi64x(0xFFFFFFFF));
        const __m128i high = _mm_srli_epi64(v, 32);
        const __m128d lowD =
            _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(low, _mm_set1_epi64x(0x4330000000000000))), _mm_set1_pd(0x1p52));
        const __m128d highD =
            _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(high, _mm_set1_epi64x(0x4530000000000000))), _mm_set1_pd(0x1p84));
        return DoublePair(_mm_add_pd(highD, lowD)) * PRT::kRandomEpsilon - 1.0;
#else
        return DoublePair{noise_[0].next(), noise_[1].next()};
#endif
    }

    void store(TankNoise& first, TankNoise& second) const noexcept
    {
#if defined(__SSE2__)
        alignas(16) std::uint64_t words[2];
        for (std::size_t w = 0; w < 4; ++w) {
            _mm_store_si128(reinterpret_cast<__m128i*>(words), s_[w]);
            first.state.s[w] = words[0];
            second.state.s[w] = words[1];
        }
#else
        first = noise_[0];
        second = noise_[1];
#endif
    }

private:
#if defined(__SSE2__)
    __m128i s_[4];
#else
    TankNoise noise_[2];
#endif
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
    // One step on one noise (T = double) or two side by side (DoublePair).
    template <typename T>
    T step(T u, T& y1, T& y2) const noexcept
    {
        const T y = b0 * u + a1 * y1 - a2 * y2;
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

// Two damping coefficients side by side, one a lane, each kept as
// `DampingPole` keeps it.
class DampingPolePair {
public:
    explicit DampingPolePair(double sampleRate) noexcept : first_(sampleRate), second_(sampleRate) {}

    DoublePair operator()(DoublePair cutoff) noexcept { return DoublePair{first_(cutoff[0]), second_(cutoff[1])}; }

private:
    DampingPole first_;
    DampingPole second_;
};

} // namespace VRB
