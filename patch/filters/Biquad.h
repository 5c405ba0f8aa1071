#pragma once

#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace VRB {

// The five coefficients of a second-order section:
// y[n] = a0·x[n] + a1·x[n−1] + a2·x[n−2] − b1·y[n−1] − b2·y[n−2].
struct BiquadCoefficients {
    double a0 = 0;
    double a1 = 0;
    double a2 = 0;
    double b1 = 0;
    double b2 = 0;
};

struct BiquadStage;

// One second-order section in direct form I with its own state. The owner
// passes the coefficients at the start of each block, so a new design takes
// effect as a step at the next block with the state carried over. `reset`
// clears the state; `prepare` clears it when it was never cleared or when
// the owner's set-up is forced (the section marks itself as set up);
// `process` filters a block. Audio thread only; allocates nothing.
class BiquadSection {
public:
    // Clears the state and marks the section as set up.
    void reset() noexcept
    {
        x1_ = x2_ = y1_ = y2_ = 0;
        setUp_ = true;
    }
    // Clears the state when it was never cleared or when `forced`.
    void prepare(bool forced) noexcept
    {
        if (!setUp_ || forced)
            reset();
    }

    // Filters n samples; `in` and `out` may be the same buffer.
    void process(const PRT::SampleValue* in, PRT::SampleValue* out, std::uint64_t n, BiquadCoefficients c) noexcept
    {
        double sx1 = x1_, sx2 = x2_, sy1 = y1_, sy2 = y2_;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double x = in[i];
            const double y = (c.a0 * x + c.a1 * sx1 + c.a2 * sx2) - (c.b1 * sy1 + c.b2 * sy2);
            out[i] = y;
            sx2 = sx1;
            sx1 = x;
            sy2 = sy1;
            sy1 = y;
        }
        x1_ = sx1;
        x2_ = sx2;
        y1_ = sy1;
        y2_ = sy2;
    }

private:
    template <typename>
    friend struct PRT::TestPeer;
    template <std::size_t Stages>
    friend void runCascadePair(const std::array<BiquadStage, Stages>&, const std::array<BiquadStage, Stages>&,
                               const PRT::SampleValue*, const PRT::SampleValue*, PRT::SampleValue*, PRT::SampleValue*,
                               std::uint64_t) noexcept;

    double x1_ = 0;
    double x2_ = 0;
    double y1_ = 0;
    double y2_ = 0;
    bool setUp_ = false; // the state has been cleared by a prepare
};

// One channel's cascade stage for `runCascadePair`: the section whose state
// it carries and the coefficients for this block.
struct BiquadStage {
    BiquadSection* section;
    BiquadCoefficients c;
};

// Filters two channels, each through its own cascade of `Stages` sections,
// in one pass over the block: every sample goes through the stages in order,
// so the numbers are those of running each section over the block one after
// another. The two channels' recurrences are independent and interleave.
// `inL`/`outL` (and `inR`/`outR`) may be the same buffer; a channel's output
// must not be the other channel's input. Audio thread; allocates nothing.
template <std::size_t Stages>
void runCascadePair(const std::array<BiquadStage, Stages>& left, const std::array<BiquadStage, Stages>& right,
                    const PRT::SampleValue* inL, const PRT::SampleValue* inR, PRT::SampleValue* outL,
                    PRT::SampleValue* outR, std::uint64_t n) noexcept
{
    struct State {
        BiquadCoefficients c;
        double x1, x2, y1, y2;
        double step(double x) noexcept
        {
            const double y = (c.a0 * x + c.a1 * x1 + c.a2 * x2) - (c.b1 * y1 + c.b2 * y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    std::array<State, Stages> l;
    std::array<State, Stages> r;
    for (std::size_t k = 0; k < Stages; ++k) {
        const BiquadSection& a = *left[k].section;
        const BiquadSection& b = *right[k].section;
        l[k] = {left[k].c, a.x1_, a.x2_, a.y1_, a.y2_};
        r[k] = {right[k].c, b.x1_, b.x2_, b.y1_, b.y2_};
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        double a = inL[i];
        double b = inR[i];
        for (std::size_t k = 0; k < Stages; ++k) {
            a = l[k].step(a);
            b = r[k].step(b);
        }
        outL[i] = a;
        outR[i] = b;
    }
    for (std::size_t k = 0; k < Stages; ++k) {
        BiquadSection& a = *left[k].section;
        BiquadSection& b = *right[k].section;
        a.x1_ = l[k].x1;
        a.x2_ = l[k].x2;
        a.y1_ = l[k].y1;
        a.y2_ = l[k].y2;
        b.x1_ = r[k].x1;
        b.x2_ = r[k].x2;
        b.y1_ = r[k].y1;
        b.y2_ = r[k].y2;
    }
}

// The coefficient designer of the output stage's filters: cookbook types 0-8,
// their gain-scaled variants 9-14 and the pass-through 15. Gain, Q and type
// are plain stores; only `frequency_set` designs, and only when one of the
// four inputs differs from the last design. Types 9, 10, 12 and 14 with a
// gain of 0 or less design with G = 0 (the limit of gain / (1 + α)). Audio
// thread (message delivery) only; allocates nothing.
class filtercoeff {
public:
    explicit filtercoeff(std::int64_t initialType = 15) noexcept : type(initialType) {}

    double frequency = 1000;
    double gain = 1; // linear
    double q = 1;
    std::int64_t type;

    double designedFrequency = 0;
    double designedGain = 1;
    double designedQ = 1;
    std::int64_t designedType = 15;
    BiquadCoefficients coefficients;

    // Stores the frequency and designs at `sampleRate` when any input changed
    // (exact comparison; a NaN counts as a change). Returns the current
    // coefficients for the owner to write into the sections it feeds.
    const BiquadCoefficients& frequency_set(double x, double sampleRate) noexcept
    {
        frequency = x;
        const bool same = x == designedFrequency && gain == designedGain && q == designedQ && type == designedType;
        if (!same) {
            designedFrequency = x;
            designedGain = gain;
            designedQ = q;
            designedType = type;
            design(sampleRate);
        }
        return coefficients;
    }

    // Designs the last design's inputs again at a new rate; does nothing
    // before the first design or when the rate is the one designed at.
    void redesignAt(double sampleRate) noexcept
    {
        if (designRate_ != 0 && !(designRate_ == sampleRate))
            design(sampleRate);
    }

private:
    void design(double fs) noexcept
    {
        designRate_ = fs;
        const double x = designedFrequency;
        const double g = designedGain;
        const double fPrime = x > fs / 2 ? fs / 2 : std::max(x, 1.0);
        const double w = (6.283185307179586 / fs) * fPrime;
        const double c = std::cos(w);
        const double s = std::sin(w);
        const double r = g > 0 ? 1 / g : 0;
        const double qq = std::max(designedQ, 1e-9);
        const double alpha = s * 0.5 * (1 / qq);
        const double j = 1 / (alpha + 1);
        const double gainJ = g > 0 ? 1 / (alpha * r + r) : 0;
        const double a = g > 0 ? std::sqrt(g) : 0;
        BiquadCoefficients& k = coefficients;
        const auto feedback = [&] {
            k.b1 = -2 * c * j;
            k.b2 = (1 - alpha) * j;
        };
        switch (designedType) {
        case 0:
        case 9: {
            const double m = designedType == 0 ? j : gainJ;
            k.a0 = (1 - c) * 0.5 * m;
            k.a1 = (1 - c) * m;
            k.a2 = (1 - c) * 0.5 * m;
            feedback();
            break;
        }
        case 1:
        case 10: {
            const double m = designedType == 1 ? j : gainJ;
            k.a0 = (1 + c) * 0.5 * m;
            k.a1 = -(1 + c) * m;
            k.a2 = (1 + c) * 0.5 * m;
            feedback();
            break;
        }
        case 2:
        case 7:
        case 11:
        case 13: {
            // Band-passes: 0 dB at the centre, gain Q′ (7), gain (11) or both (13).
            const double centre = (designedType == 7 || designedType == 13 ? qq : 1.0) *
                                  (designedType == 11 || designedType == 13 ? g : 1.0);
            k.a0 = alpha * centre * j;
            k.a1 = 0;
            k.a2 = -alpha * centre * j;
            feedback();
            break;
        }
        case 3:
        case 12: {
            const double m = designedType == 3 ? j : gainJ;
            k.a0 = m;
            k.a1 = -2 * c * m;
            k.a2 = m;
            feedback();
            break;
        }
        case 4: {
            const double rr = a != 0 ? 1 / a : 0;
            const double d = 1 / (alpha * rr + 1);
            k.a0 = (1 + alpha * a) * d;
            k.a1 = -2 * c * d;
            k.a2 = (1 - alpha * a) * d;
            k.b1 = -2 * c * d;
            k.b2 = (1 - alpha * rr) * d;
            break;
        }
        case 5:
        case 6: {
            const double under = (a * a + 1) * (1 / qq) - (a - 1) * (a - 1);
            const double beta = under > 0 ? s * std::sqrt(under) : 0;
            if (designedType == 5) {
                const double n = (a + 1) + (a - 1) * c + beta;
                k.a0 = a * ((a + 1) - (a - 1) * c + beta) / n;
                k.a1 = 2 * a * ((a - 1) - (a + 1) * c) / n;
                k.a2 = a * ((a + 1) - (a - 1) * c - beta) / n;
                k.b1 = -2 * ((a - 1) + (a + 1) * c) / n;
                k.b2 = ((a + 1) + (a - 1) * c - beta) / n;
            } else {
                const double n = (a + 1) - (a - 1) * c + beta;
                k.a0 = a * ((a + 1) + (a - 1) * c + beta) / n;
                k.a1 = -2 * a * ((a - 1) + (a + 1) * c) / n;
                k.a2 = a * ((a + 1) + (a - 1) * c - beta) / n;
                k.b1 = 2 * ((a - 1) - (a + 1) * c) / n;
                k.b2 = ((a + 1) - (a - 1) * c - beta) / n;
            }
            break;
        }
        case 8:
        case 14: {
            const double m = designedType == 8 ? j : gainJ;
            k.a0 = (1 - alpha) * m;
            k.a1 = -2 * c * m;
            k.a2 = designedType == 8 ? 1.0 : g;
            feedback();
            break;
        }
        case 15:
            k = {1, 0, 0, 0, 0};
            break;
        default:
            break; // outside 0..15: the coefficients stay
        }
    }

    double designRate_ = 0; // the rate of the last design; 0 before any
};

// A designer with the coefficients it last wrote and the sections it feeds
// (one per channel it filters). The owner stores gain, Q and type in the
// designer, designs with `design`, prepares with `prepare` and filters
// channel k with `process` or as a stage of `runCascadePair`. Engine's thread;
// allocates nothing.
template <std::size_t Sections>
class DesignedFilter {
public:
    explicit DesignedFilter(std::int64_t type = 15) noexcept : designer_(type) {}

    filtercoeff& designer() noexcept { return designer_; }
    const filtercoeff& designer() const noexcept { return designer_; }
    // The coefficients the sections use from the next block on.
    const BiquadCoefficients& coefficients() const noexcept { return coefficients_; }

    void design(double hz, double rate) noexcept { coefficients_ = designer_.frequency_set(hz, rate); }
    // Clears the sections when due and repeats the last design when the rate
    // is a new one.
    void prepare(bool forced, double rate) noexcept
    {
        for (BiquadSection& s : sections_)
            s.prepare(forced);
        designer_.redesignAt(rate);
        coefficients_ = designer_.coefficients;
    }

    // Channel k through its section; `in` and `out` may be the same buffer.
    void process(std::size_t k, const PRT::SampleValue* in, PRT::SampleValue* out, std::uint64_t n) noexcept
    {
        sections_[k].process(in, out, n, coefficients_);
    }
    // Channel k as a stage of `runCascadePair`.
    BiquadStage stage(std::size_t k) noexcept { return {&sections_[k], coefficients_}; }

private:
    filtercoeff designer_;
    BiquadCoefficients coefficients_;
    std::array<BiquadSection, Sections> sections_{};
};

} // namespace VRB
