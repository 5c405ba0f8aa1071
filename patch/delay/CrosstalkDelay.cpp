#include "patch/delay/CrosstalkDelay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VRB {

void CrosstalkDelay::process(const PRT::SampleValue* x0, const PRT::SampleValue* x1, PRT::SampleValue* w0,
                             PRT::SampleValue* w1, PRT::Index n, double sampleRate, const Settings& settings) noexcept
{
    const double sr = sampleRate;
    const double feedback = sr * 0.001;
    const double cross = (std::min(10.0, std::max(1.0, settings.delayMs)) * sr) * 0.001;
    const double c =
        std::min(1.0, std::max(0.0, std::exp((std::abs(settings.cutoffHz) * -2.0 * std::numbers::pi) / sr)));
    const double gain = settings.gain;
    // The low-pass states live in locals over the block: their recursion is
    // the longest chain of the loop and must not pass through memory.
    double low0 = lowLeft_;
    double low1 = lowRight_;
    // d1 and d2 (the feedback pair) read `feedback` back, d3 and d4 (the
    // cross pair) `cross` back; J comes from d3 and R from d4.
    withCursors(std::array<DelayLine*, 2>{&lines_[0], &lines_[1]}, [&](auto& feedbackPair) {
        withCursors(std::array<DelayLine*, 2>{&lines_[2], &lines_[3]}, [&](auto& crossPair) {
            for (PRT::Index i = 0; i < n; ++i) {
                const auto [a, b] = feedbackPair.readAll(feedback);
                const auto [fromD3, fromD4] = crossPair.readAll(cross);
                const double j = -0.5 * fromD3;
                const double r = -0.5 * fromD4;
                const double left = x0[i];
                const double right = x1[i];
                low0 = (low0 - j) * c + j;
                w0[i] = low0 * gain;
                low1 = (low1 - r) * c + r;
                w1[i] = low1 * gain;
                feedbackPair.push(r, j);             // d1 := R, d2 := J
                crossPair.push(a + right, b + left); // d3 := a + right, d4 := b + left
            }
        });
    });
    lowLeft_ = low0;
    lowRight_ = low1;
}

} // namespace VRB
