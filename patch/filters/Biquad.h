#pragma once

#include "patch/common/DoublePair.h"
#include "patch/common/Storage.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <array>
#include <cassert>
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
// effect as a step at the next block with the state carried over. `prepare`
// clears the state (nothing in the section depends on the rate or the block
// size); the owner calls it when its objects are due for set-up
// (`prepareWhenDue`), so a prepare at the same rate and block
// size keeps the state. `reset` clears the state; `process` filters a block.
// Allocates nothing; `process` runs on the audio thread.
class BiquadSection {
public:
    void prepare(double /*sampleRate*/, PRT::Index /*maxBlock*/) noexcept { reset(); }
    void reset() noexcept { x1_ = x2_ = y1_ = y2_ = 0; }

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
// another. The two channels' recurrences are independent and run as the two
// lanes of a `DoublePair`, each lane with its own coefficients and state.
// `inL`/`outL` (and `inR`/`outR`) may be the same buffer; a channel's output
// must not be the other channel's input. Audio thread; allocates nothing.
template <std::size_t Stages>
void runCascadePair(const std::array<BiquadStage, Stages>& left, const std::array<BiquadStage, Stages>& right,
                    const PRT::SampleValue* inL, const PRT::SampleValue* inR, PRT::SampleValue* outL,
                    PRT::SampleValue* outR, std::uint64_t n) noexcept
{
    assert(apart(outL, inR, n) && apart(outR, inL, n));
    // One stage of both channels: lane 0 left, lane 1 right.
    struct State {
        DoublePair a0, a1, a2, b1, b2;
        DoublePair x1, x2, y1, y2;
        DoublePair step(DoublePair x) noexcept
        {
            const DoublePair y = (a0 * x + a1 * x1 + a2 * x2) - (b1 * y1 + b2 * y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    std::array<State, Stages> s;
    for (std::size_t k = 0; k < Stages; ++k) {
        const BiquadSection& a = *left[k].section;
        const BiquadSection& b = *right[k].section;
        const BiquadCoefficients& l = left[k].c;
        const BiquadCoefficients& r = right[k].c;
        s[k] = {DoublePair{l.a0, r.a0},   DoublePair{l.a1, r.a1},   DoublePair{l.a2, r.a2},
                DoublePair{l.b1, r.b1},   DoublePair{l.b2, r.b2},   DoublePair{a.x1_, b.x1_},
                DoublePair{a.x2_, b.x2_}, DoublePair{a.y1_, b.y1_}, DoublePair{a.y2_, b.y2_}};
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        DoublePair v{inL[i], inR[i]};
        for (std::size_t k = 0; k < Stages; ++k)
            v = s[k].step(v);
        outL[i] = v[0];
        outR[i] = v[1];
    }
    for (std::size_t k = 0; k < Stages; ++k) {
        BiquadSection& a = *left[k].section;
        BiquadSection& b = *right[k].section;
        a.x1_ = s[k].x1[0];
        a.x2_ = s[k].x2[0];
        a.y1_ = s[k].y1[0];
        a.y2_ = s[k].y2[0];
        b.x1_ = s[k].x1[1];
        b.x2_ = s[k].x2[1];
        b.y1_ = s[k].y1[1];
        b.y2_ = s[k].y2[1];
    }
}

// The coefficient designer of the output stage's filters: cookbook types 0-8,
// their gain-scaled variants 9-14 and the pass-through 15. Gain, Q and type
// are plain stores; only `frequency_set` designs, and only when one of the
// four inputs differs from the last design. Types 9, 10, 12 and 14 with a
// gain of 0 or less design with G = 0 (the limit of gain / (1 + α)). Audio
// thread (message delivery) only; allocates nothing. Tests read the inputs
// and the last design through `PRT::TestPeer`.
class filtercoeff {
public:
    explicit filtercoeff(std::int64_t initialType = 15) noexcept : type_(initialType) {}

    // The inputs of the next design: linear gain, Q and type.
    void setGain(double linear) noexcept { gain_ = linear; }
    void setQ(double q) noexcept { q_ = q; }
    void setType(std::int64_t type) noexcept { type_ = type; }

    // The coefficients of the last design (all 0 before the first).
    const BiquadCoefficients& coefficients() const noexcept { return coefficients_; }

    // Stores the frequency and designs at `sampleRate` when any input changed
    // (exact comparison; a NaN counts as a change). Returns the current
    // coefficients for the owner to write into the sections it feeds.
    const BiquadCoefficients& frequency_set(double x, double sampleRate) noexcept
    {
        frequency_ = x;
        const bool same =
            x == designedFrequency_ && gain_ == designedGain_ && q_ == designedQ_ && type_ == designedType_;
        if (!same) {
            designedFrequency_ = x;
            designedGain_ = gain_;
            designedQ_ = q_;
            designedType_ = type_;
            design(sampleRate);
        }
        return coefficients_;
    }

    // Designs the last design's inputs again at a new rate; does nothing
    // before the first design or when the rate is the one designed at.
    void redesignAt(double sampleRate) noexcept
    {
        if (designRate_ != 0 && !(designRate_ == sampleRate))
            design(sampleRate);
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    void design(double fs) noexcept
    {
        designRate_ = fs;
        const double x = designedFrequency_;
        const double g = designedGain_;
        const double fPrime = x > fs / 2 ? fs / 2 : std::max(x, 1.0);
        const double w = (6.283185307179586 / fs) * fPrime;
        const double c = std::cos(w);
        const double s = std::sin(w);
        const double r = g > 0 ? 1 / g : 0;
        const double qq = std::max(designedQ_, 1e-9);
        const double alpha = s * 0.5 * (1 / qq);
        const double j = 1 / (alpha + 1);
        const double gainJ = g > 0 ? 1 / (alpha * r + r) : 0;
        const double a = g > 0 ? std::sqrt(g) : 0;
        BiquadCoefficients& k = coefficients_;
        const auto feedback = [&] {
            k.b1 = -2 * c * j;
            k.b2 = (1 - alpha) * j;
        };
        switch (designedType_) {
        case 0:
        case 9: {
            const double m = designedType_ == 0 ? j : gainJ;
            k.a0 = (1 - c) * 0.5 * m;
            k.a1 = (1 - c) * m;
            k.a2 = (1 - c) * 0.5 * m;
            feedback();
            break;
        }
        case 1:
        case 10: {
            const double m = designedType_ == 1 ? j : gainJ;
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
            const double centre = (designedType_ == 7 || designedType_ == 13 ? qq : 1.0) *
                                  (designedType_ == 11 || designedType_ == 13 ? g : 1.0);
            k.a0 = alpha * centre * j;
            k.a1 = 0;
            k.a2 = -alpha * centre * j;
            feedback();
            break;
        }
        case 3:
        case 12: {
            const double m = designedType_ == 3 ? j : gainJ;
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
            if (designedType_ == 5) {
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
            const double m = designedType_ == 8 ? j : gainJ;
            k.a0 = (1 - alpha) * m;
            k.a1 = -2 * c * m;
            k.a2 = designedType_ == 8 ? 1.0 : g;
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

    double frequency_ = 1000;
    double gain_ = 1; // linear
    double q_ = 1;
    std::int64_t type_;
    double designedFrequency_ = 0;
    double designedGain_ = 1;
    double designedQ_ = 1;
    std::int64_t designedType_ = 15;
    BiquadCoefficients coefficients_;
    double designRate_ = 0; // the rate of the last design; 0 before any
};

// A designer with the coefficients it last wrote and the sections it feeds
// (one per channel it filters). The owner stores gain, Q and type in the
// designer, designs with `design` and filters channel k with `process` or as
// a stage of `runCascadePair`. `prepare` designs the last design again when
// the rate is a new one (the coefficients must match it) and clears the
// sections; `reset` clears the sections. Engine's thread; allocates nothing.
template <std::size_t Sections>
class DesignedFilter {
public:
    explicit DesignedFilter(std::int64_t type = 15) noexcept : designer_(type) {}

    filtercoeff& designer() noexcept { return designer_; }
    const filtercoeff& designer() const noexcept { return designer_; }
    // The coefficients the sections use from the next block on.
    const BiquadCoefficients& coefficients() const noexcept { return coefficients_; }

    void design(double hz, double rate) noexcept { coefficients_ = designer_.frequency_set(hz, rate); }
    void prepare(double rate, PRT::Index /*maxBlock*/) noexcept
    {
        designer_.redesignAt(rate);
        coefficients_ = designer_.coefficients();
        reset();
    }
    // Clears the state of every section.
    void reset() noexcept
    {
        for (BiquadSection& s : sections_)
            s.reset();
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
