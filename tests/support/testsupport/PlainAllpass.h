#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// One allpass~ written out sample by sample, as a reference for the kernels:
// y = x[n-D] - g x[n] + g y[n-D] on two rings of 65536 frames, the delay D
// (in samples) limited to the 44100-sample maximum and to at least one
// sample once a sample is written, read by linear interpolation; then x and
// y are written and both rings step. `d` and `g` come already limited as the
// object limits them (0..44100 samples, 0..0.99).
class PlainAllpass {
public:
    double tick(double x, double d, double g)
    {
        const double f = read(input_, d);
        const double h = read(output_, d);
        const double y = f - g * (x - h);
        written_ = true;
        input_[static_cast<std::size_t>(position_)] = x;
        output_[static_cast<std::size_t>(position_)] = y;
        position_ = (position_ + 1) % kFrames;
        return y;
    }

    // One sample of an allpass~ given its time `t` in ms and gain at rate
    // `sr`, limited as the object limits them.
    double tickAt(double x, double t, double g, double sr)
    {
        return tick(x, std::min(44100.0, std::max(0.0, (sr * t) * 0.001)), std::min(0.99, std::max(0.0, g)));
    }

private:
    static constexpr std::int64_t kFrames = 65536;

    double read(const std::vector<double>& ring, double delay) const
    {
        const double d = delay > 44100 ? 44100 : std::max(written_ ? 1.0 : 0.0, delay);
        const double r = static_cast<double>(kFrames + position_) - d;
        const auto i = static_cast<std::int64_t>(std::floor(r));
        const double frac = r - static_cast<double>(i);
        const double s1 = ring[static_cast<std::size_t>(i & (kFrames - 1))];
        const double s2 = ring[static_cast<std::size_t>((i + 1) & (kFrames - 1))];
        return frac * (s2 - s1) + s1;
    }

    std::vector<double> input_ = std::vector<double>(kFrames, 0.0);
    std::vector<double> output_ = std::vector<double>(kFrames, 0.0);
    std::int64_t position_ = 0;
    bool written_ = false;
};

} // namespace testsupport
