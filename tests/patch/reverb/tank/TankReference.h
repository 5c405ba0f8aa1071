#pragma once

// A plain model of the reverb tank, its kernels and its comb banks, one
// sample at a time: every line read before it is written, every sum and
// product in the order the tank's equations fix, no block forms, no caches,
// no shared read positions. The tests hold the tank's code against it
// bit for bit: with the order of every operation fixed, IEEE arithmetic gives
// the same doubles (the x86-64 build has no fused multiply-add to contract to),
// and exp comes from the same library. The model shares no code with the
// tank: its random numbers, delay lines and filters are written out here.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tankref {

// ---- random numbers ----

// A xoshiro256+ state.
struct Xoshiro {
    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;

    // The raw output s0 + s3, then one step of the state.
    std::uint64_t next()
    {
        const std::uint64_t w = s0 + s3;
        const std::uint64_t t = s1 << 17;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = (s3 << 45) | (s3 >> 19);
        return w;
    }
    // A tank kernel's draw: (w >> 11) x 2^-52 - 1, in [-1, 1).
    double noise() { return static_cast<double>(next() >> 11) * 0x1p-52 - 1.0; }
    // The shared generator's draw: |(w >> 11) x 2^-52 - 1|, in [0, 1].
    double shared() { return std::fabs(static_cast<double>(next() >> 11) * 0x1p-52 - 1.0); }
};

// value x 10^6 truncated to 64 bits, then four splitmix64 outputs, each
// mixing the previous one.
inline Xoshiro seeded(double value)
{
    std::uint64_t x = static_cast<std::uint64_t>(value * 1000000.0);
    std::uint64_t words[4];
    for (std::uint64_t& word : words) {
        std::uint64_t z = x + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z = z ^ (z >> 31);
        word = z;
        x = z;
    }
    return {words[0], words[1], words[2], words[3]};
}

// The generators of `count` kernel noises seeded one after the other when
// the seeding clock reads `clock`: the shared state seeded from the clock,
// then each seed = (clock + voice 0) + 10000 x a shared draw.
template <std::size_t Count>
std::array<Xoshiro, Count> kernelGenerators(std::uint32_t clock)
{
    Xoshiro shared = seeded(static_cast<double>(clock));
    std::array<Xoshiro, Count> generators;
    for (Xoshiro& g : generators)
        g = seeded((static_cast<double>(clock) + 0.0) + 10000.0 * shared.shared());
    return generators;
}

// ---- delay line ----

// A ring of F doubles, F the power of two that covers the maximum M; starts
// cleared with both positions at 0.
class Line {
public:
    explicit Line(std::uint64_t maxDelay) : max_(maxDelay)
    {
        std::uint64_t frames = 1;
        while (frames < maxDelay)
            frames *= 2;
        data_.assign(frames, 0.0);
    }

    // `delay` samples back: above M reads M; otherwise at least 1 once written
    // since the positions were reset (else at least 0); linear interpolation.
    double read(double delay) const
    {
        const double m = static_cast<double>(max_);
        const double d = delay > m ? m : std::max(write_ != lastWrite_ ? 1.0 : 0.0, delay);
        const auto frames = static_cast<std::int64_t>(data_.size());
        const double r = static_cast<double>(frames + write_) - d;
        const auto i = static_cast<std::int64_t>(std::floor(r));
        const double frac = r - static_cast<double>(i);
        const double s1 = data_[static_cast<std::size_t>(i & (frames - 1))];
        const double s2 = data_[static_cast<std::size_t>((i + 1) & (frames - 1))];
        return frac * (s2 - s1) + s1;
    }
    void write(double value)
    {
        lastWrite_ = write_;
        data_[static_cast<std::size_t>(write_)] = value;
    }
    void step()
    {
        if (++write_ == static_cast<std::int64_t>(data_.size()))
            write_ = 0;
    }
    // A line's set-up at another rate: the samples zeroed; the positions
    // kept, unless either lies at or beyond M, when both restart at 0.
    void clear()
    {
        std::fill(data_.begin(), data_.end(), 0.0);
        if (static_cast<std::uint64_t>(write_) >= max_ || static_cast<std::uint64_t>(lastWrite_) >= max_)
            write_ = lastWrite_ = 0;
    }

private:
    std::uint64_t max_;
    std::vector<double> data_;
    std::int64_t write_ = 0;
    std::int64_t lastWrite_ = 0;
};

// ---- kernels ----

// The four taps of a kernel: first allpass, comb, second allpass, output delay.
struct Taps {
    double o0 = 0, o1 = 0, o2 = 0, o3 = 0;
};

// The critically damped modulation low-pass with pole angle 0 (cos 0 = 1).
inline double modulationLowPass(double r, double u, double& y1, double& y2)
{
    const double cosTheta = 1.0;
    const double y = (1 - 2 * r * cosTheta + r * r) * u + 2 * r * cosTheta * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    return y;
}

inline double firstRadius() { return 0.882497 * std::exp(0.124875); }
inline double secondRadius() { return 0.882497 * std::exp(0.124375); }

inline double dampingPole(double cutoff, double sr)
{
    if (sr == 0)
        return 1.0;
    return std::clamp(std::exp(-2 * std::numbers::pi * std::fabs(cutoff) / sr), 0.0, 1.0);
}

struct LoopTimes {
    double t1, t2, t3, t4;
};
inline constexpr LoopTimes kGen01{22.58, 149.6, 60.48, 125};
inline constexpr LoopTimes kGen02{30.51, 141.7, 89.24, 106.28};

// gen_01 / gen_02, a large loop.
class LargeLoop {
public:
    LargeLoop(const LoopTimes& times, Xoshiro first, Xoshiro second) : t_(times), noise1_(first), noise2_(second) {}

    Taps tick(double main, double side, double s, double g, double fc, double m, double sr)
    {
        const double k = sr / 1000;
        const double fb = feedback_.read(0.5 * k);
        const double w1 = allpass1_.read(s * t_.t1 * k);
        const double q1 = main + fb + 0.7 * w1;
        const double o0 = w1 - 0.7 * q1;
        const double y = modulationLowPass(firstRadius(), noise1_.noise(), y1_, y2_);
        const double combDelay = (y * m + s * t_.t2) * k;
        const double a = combIn_.read(combDelay);
        const double b = combOut_.read(combDelay);
        const double c = a + 0.1 * o0 + 0.1 * b;
        const double p = dampingPole(fc, sr);
        f_ = p * f_ + (1 - p) * (c + side);
        const double x = g * f_;
        const double w2 = allpass2_.read(s * t_.t3 * k);
        const double q2 = x + 0.5 * w2;
        const double o2 = w2 - 0.5 * q2;
        const double z = modulationLowPass(secondRadius(), noise2_.noise(), z1_, z2_);
        const double o3 = output_.read((z * m + s * t_.t4) * k);

        feedback_.write(std::clamp(o3, -1.0, 1.0));
        output_.write(o2);
        allpass2_.write(q2);
        combIn_.write(o0);
        combOut_.write(c);
        allpass1_.write(q1);
        for (Line* line : {&feedback_, &allpass1_, &combOut_, &combIn_, &allpass2_, &output_})
            line->step();
        return {o0, c, o2, o3};
    }
    // Every line set up again; the noise, the low-passes and f go on.
    void clearLines()
    {
        for (Line* line : {&feedback_, &allpass1_, &combOut_, &combIn_, &allpass2_, &output_})
            line->clear();
    }

private:
    LoopTimes t_;
    Xoshiro noise1_, noise2_;
    double y1_ = 0, y2_ = 0, z1_ = 0, z2_ = 0, f_ = 0;
    Line feedback_{96}, allpass1_{38400}, combOut_{76800}, combIn_{76800}, allpass2_{38400}, output_{76800};
};

struct RoomTimes {
    double t1, t3, t4;
};
inline constexpr RoomTimes kGen03{3.05, 89.24, 106.28};
inline constexpr RoomTimes kGen04{2.26, 80, 125};

// gen_03 / gen_04, a small room.
class SmallRoom {
public:
    SmallRoom(const RoomTimes& times, Xoshiro generator) : t_(times), noise_(generator) {}

    Taps tick(double x, double s, double fc, double m, double a, double sr)
    {
        const double k = sr / 1000;
        const double sA = 0.5 * std::clamp(s, 0.0, 0.5);
        const double sB = std::clamp(s, 0.0, 0.2) / 10;
        const double o3 = output_.read(sB * t_.t4 * k);
        const double w1 = allpass1_.read(sA * t_.t1 * k);
        const double q1 = a * x + 0.7 * w1;
        const double o0 = w1 - 0.7 * q1;
        const double y = modulationLowPass(firstRadius(), noise_.noise(), y1_, y2_);
        const double combDelay = ((3 * y * m + sA * 141.7) / 20) * k;
        const double d = combIn_.read(combDelay);
        const double b = combOut_.read(combDelay);
        const double c = d + 0.1 * o0 + 0.5 * b;
        const double p = dampingPole(fc / 1.5, sr);
        f_ = p * f_ + (1 - p) * c;
        const double w2 = allpass2_.read(sB * t_.t3 * k);
        const double q2 = f_ + 0.5 * w2;
        const double o2 = w2 - 0.5 * q2;

        allpass1_.write(q1);
        allpass2_.write(q2);
        combIn_.write(o0);
        combOut_.write(c);
        output_.write(o2);
        for (Line* line : {&allpass1_, &allpass2_, &combIn_, &combOut_, &output_})
            line->step();
        return {o0, c, o2, o3};
    }
    // Every line set up again; the noise, the low-pass and f go on.
    void clearLines()
    {
        for (Line* line : {&allpass1_, &combOut_, &combIn_, &allpass2_, &output_})
            line->clear();
    }

private:
    RoomTimes t_;
    Xoshiro noise_;
    double y1_ = 0, y2_ = 0, f_ = 0;
    Line allpass1_{38400}, combOut_{38400}, combIn_{38400}, allpass2_{38400}, output_{38400};
};

// ---- comb banks ----

// comb~ with a = 0.5, b = 0.99, c = 0.5.
class Comb {
public:
    double tick(double x, double t, double sr)
    {
        double d = (sr * t) * 0.001;
        d = d > sr ? sr : std::max(0.0, d);
        const double f = feedForward_.read(d);
        const double h = feedBack_.read(d);
        const double y = 0.5 * h + (0.99 * f + 0.5 * x);
        feedForward_.write(x);
        feedBack_.write(y);
        feedForward_.step();
        feedBack_.step();
        return y;
    }
    void clearLines()
    {
        feedForward_.clear();
        feedBack_.clear();
    }

private:
    Line feedForward_{44100};
    Line feedBack_{44100};
};

// "CombL~" or "CombR~": comb k reads tap input k at size x tap scale x C[k] ms.
class CombBank {
public:
    static constexpr std::array<double, 7> kLeftTaps{110, 160, 50, 25, 69, 80, 75};
    static constexpr std::array<double, 7> kRightTaps{110, 135, 55, 3, 35, 27, 52};

    explicit CombBank(bool right) : right_(right), combs_(7) {}

    std::array<double, 4> tick(const std::array<double, 7>& x, double size, double tapScale, double sr)
    {
        const std::array<double, 7>& taps = right_ ? kRightTaps : kLeftTaps;
        const double p = size * tapScale;
        std::array<double, 7> y{};
        for (std::size_t k = 0; k < 7; ++k)
            y[k] = combs_[k].tick(x[k], p * taps[k], sr);
        // left: ((y03 + y05) + y06) + y07; right: ((y14 + y13) + y12) + y10
        const double s = right_ ? ((y[6] + y[5]) + y[4]) + y[2] : ((y[2] + y[4]) + y[5]) + y[6];
        return {0.355 * y[0], 0.355 * y[1], 0.355 * y[3], (-1 * s) * 0.355};
    }
    void clearLines()
    {
        for (Comb& comb : combs_)
            comb.clearLines();
    }

private:
    bool right_;
    std::vector<Comb> combs_;
};

// ---- the tank ----

// Inputs: room-1 left, right, room-2 left, right, size, tap scale, decay,
// damping cutoff, modulation depth, small-room gain.
using TankInputs = std::array<double, 10>;
using TankOutputs = std::array<double, 8>;

class Tank {
public:
    // The generators seeded as the tank's object set-up does at `clock`;
    // the two room mixers with their own gains.
    Tank(std::uint32_t clock, double gain287, double gain288) : Tank(kernelGenerators<6>(clock), gain287, gain288) {}

    TankOutputs tick(const TankInputs& in, double sr)
    {
        enum { Left, Right, Room2Left, Room2Right, Size, TapScale, Decay, Cutoff, Depth, RoomGain };
        const Taps a = gen03_.tick(in[Room2Left], in[Size], in[Cutoff], in[Depth], in[RoomGain], sr);
        const std::array<double, 3> x = mix(gain287_, a);
        const Taps b = gen04_.tick(in[Room2Right], in[Size], in[Cutoff], in[Depth], in[RoomGain], sr);
        const std::array<double, 3> y = mix(gain288_, b);
        const Taps r = gen02_.tick(in[Right] + x[2] + y[0], y[1], in[Size], in[Decay], in[Cutoff], in[Depth], sr);
        const Taps l = gen01_.tick(in[Left] + x[0] + y[2], x[1], in[Size], in[Decay], in[Cutoff], in[Depth], sr);
        const std::array<double, 8> sums{l.o0 + a.o0, l.o1 + a.o1, l.o2 + a.o2, l.o3 + a.o3,
                                         r.o0 + b.o0, r.o1 + b.o1, r.o2 + b.o2, r.o3 + b.o3};
        // "Shuffle~": the source of each of the fourteen tap inputs.
        constexpr std::array<std::size_t, 14> kShuffle{0, 0, 2, 3, 5, 6, 7, 4, 4, 6, 7, 1, 2, 3};
        std::array<double, 7> leftTaps{}, rightTaps{};
        for (std::size_t k = 0; k < 7; ++k) {
            leftTaps[k] = sums[kShuffle[k]];
            rightTaps[k] = sums[kShuffle[7 + k]];
        }
        const std::array<double, 4> left = combL_.tick(leftTaps, in[Size], in[TapScale], sr);
        const std::array<double, 4> right = combR_.tick(rightTaps, in[Size], in[TapScale], sr);
        return {left[0], left[1], left[2], left[3], right[0], right[1], right[2], right[3]};
    }
    // The tank prepared at another rate or block size: every line of the
    // kernels and the comb banks set up again, nothing else.
    void clearLines()
    {
        gen01_.clearLines();
        gen02_.clearLines();
        gen03_.clearLines();
        gen04_.clearLines();
        combL_.clearLines();
        combR_.clearLines();
    }

private:
    Tank(const std::array<Xoshiro, 6>& g, double gain287, double gain288)
        : gain287_(gain287), gain288_(gain288), gen01_(kGen01, g[0], g[1]), gen02_(kGen02, g[2], g[3]),
          gen03_(kGen03, g[4]), gen04_(kGen04, g[5])
    {}

    // A room mixer with all four gains g: 0.7 (g in2), 0.7 (g in0) + 0.7 (g in1), 0.7 (g in3).
    static std::array<double, 3> mix(double g, const Taps& t)
    {
        return {0.7 * (g * t.o2), 0.7 * (g * t.o0) + 0.7 * (g * t.o1), 0.7 * (g * t.o3)};
    }

    double gain287_, gain288_;
    LargeLoop gen01_, gen02_;
    SmallRoom gen03_, gen04_;
    CombBank combL_{false}, combR_{true};
};

} // namespace tankref
