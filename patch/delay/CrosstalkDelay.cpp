#include "patch/delay/CrosstalkDelay.h"

#include "patch/common/DoublePairOps.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace VRB {

void CrosstalkDelay::process(const PRT::SampleValue* x0, const PRT::SampleValue* x1, PRT::SampleValue* w0,
                             PRT::SampleValue* w1, PRT::Index n, double sampleRate, const Settings& settings) noexcept
{
    assert(lines_[0].hasStorage() && lines_[1].hasStorage() && lines_[2].hasStorage() && lines_[3].hasStorage());
    const double sr = sampleRate;
    const double feedback = sr * 0.001;
    const double cross = (std::min(10.0, std::max(1.0, settings.delayMs)) * sr) * 0.001;
    const double c =
        std::min(1.0, std::max(0.0, std::exp((std::abs(settings.cutoffHz) * -2.0 * std::numbers::pi) / sr)));
    const double gain = settings.gain;
    // d1 and d2 (the feedback pair) read `feedback` back, d3 and d4 (the
    // cross pair) `cross` back; J comes from d3 and R from d4. Both reads
    // lie a millisecond or more back, so over the stretches where neither
    // pair's ring wraps (`span`) every read comes before the stretch's
    // writes: J and R of the stretch go into the outputs two samples at a
    // time, and the low-pass runs over them afterwards.
    withCursors(std::array<DelayLine*, 2>{&lines_[0], &lines_[1]}, [&](auto& feedbackPair) {
        withCursors(std::array<DelayLine*, 2>{&lines_[2], &lines_[3]}, [&](auto& crossPair) {
            std::size_t i = 0;
            const auto count = static_cast<std::size_t>(n);
            while (i < count) {
                const HeldSpan<2> fb = feedbackPair.span(feedback, count - i);
                const HeldSpan<2> cr = crossPair.span(cross, count - i);
                const std::size_t length = std::min(fb.length, cr.length);
                if (length == 0) {
                    const auto [a, b] = feedbackPair.readAll(feedback);
                    const auto [fromD3, fromD4] = crossPair.readAll(cross);
                    const double j = -0.5 * fromD3;
                    const double r = -0.5 * fromD4;
                    w0[i] = j;
                    w1[i] = r;
                    feedbackPair.push(r, j);              // d1 := R, d2 := J
                    crossPair.push(a + x1[i], b + x0[i]); // d3 := a + right, d4 := b + left
                    ++i;
                    continue;
                }
                crossStretch(fb, cr, x0 + i, x1 + i, w0 + i, w1 + i, length);
                feedbackPair.advance(length);
                crossPair.advance(length);
                i += length;
            }
        });
    });
    // The low-pass states of both sides as the lanes of a pair: their
    // recursion is the longest chain of the block.
    DoublePair low{lowLeft_, lowRight_};
    for (PRT::Index i = 0; i < n; ++i) {
        const DoublePair crossed{w0[i], w1[i]};
        low = (low - crossed) * c + crossed;
        w0[i] = low[0] * gain;
        w1[i] = low[1] * gain;
    }
    lowLeft_ = low[0];
    lowRight_ = low[1];
}

void CrosstalkDelay::crossStretch(const HeldSpan<2>& fb, const HeldSpan<2>& cr, const PRT::SampleValue* x0,
                                  const PRT::SampleValue* x1, PRT::SampleValue* j, PRT::SampleValue* r,
                                  std::size_t length) noexcept
{
    // Sample by sample: a, b from d1, d2; J = -0.5 d3, R = -0.5 d4; then
    // d1 := R, d2 := J, d3 := a + x1, d4 := b + x0. Two samples at a time,
    // then the odd one.
    const auto lerp = [](const auto* from, auto weight, std::size_t k) {
        using T = decltype(weight);
        const T s1 = lanes::loadAt<T>(from, k);
        return weight * (lanes::loadAt<T>(from, k + 1) - s1) + s1;
    };
    const auto run = [&](auto weightF, auto weightC, std::size_t k) {
        using T = decltype(weightF);
        const T a = lerp(fb.from[0], weightF, k);
        const T b = lerp(fb.from[1], weightF, k);
        const T jk = -0.5 * lerp(cr.from[0], weightC, k);
        const T rk = -0.5 * lerp(cr.from[1], weightC, k);
        lanes::storeAt(fb.to[0], k, rk);
        lanes::storeAt(fb.to[1], k, jk);
        lanes::storeAt(cr.to[0], k, a + lanes::loadAt<T>(x1, k));
        lanes::storeAt(cr.to[1], k, b + lanes::loadAt<T>(x0, k));
        lanes::storeAt(j, k, jk);
        lanes::storeAt(r, k, rk);
    };
    std::size_t k = 0;
    for (; k + 2 <= length; k += 2)
        run(lanes::both(fb.fraction), lanes::both(cr.fraction), k);
    for (; k < length; ++k)
        run(fb.fraction, cr.fraction, k);
}

} // namespace VRB
