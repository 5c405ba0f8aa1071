#include "patch/output/LookAheadLimiter.h"

#include "patch/common/DoublePairOps.h"
#include "patch/common/Storage.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace VRB {

namespace {

constexpr double kLn1000 = 6.9077552789821; // 60 dB over the attack or release time
constexpr double kDcPole = 0.9997;
constexpr double kGainFloor = 0.001;
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

double fromDb(double dB) noexcept { return std::pow(10.0, dB * 0.05); }
// The look-ahead lines hold a tenth of a second at the rate.
double maxDelayConstant(double rate) noexcept { return rate / 10; }

enum Work { kBlockedLeft, kBlockedRight, kDetectorLeft, kDetectorRight, kWorkBuffers };

} // namespace

void LookAheadLimiter::requestSize(double sampleRate) noexcept
{
    for (DelayLine& line : lines_)
        line.requestSize(maxDelayConstant(sampleRate));
}

void LookAheadLimiter::prepare(double sampleRate, PRT::Index maxBlock)
{
    resizeLines(sampleRate, maxBlock);
    reset();
}

void LookAheadLimiter::reset() noexcept
{
    for (DelayLine& line : lines_)
        line.reset();
    channels_ = {};
}

void LookAheadLimiter::resizeLines(double sampleRate, PRT::Index maxBlock)
{
    for (std::size_t c = 0; c < 2; ++c) {
        lines_[c].resize(maxDelayConstant(sampleRate));
        channels_[c].previousIn = channels_[c].previousOut = 0;
    }
    // The work buffers only grow, as the owner's signal buffers do.
    if (static_cast<std::size_t>(maxBlock) > workLength_) {
        workLength_ = static_cast<std::size_t>(maxBlock);
        work_.assign(kWorkBuffers * workLength_, 0.0);
    }
    // Look-ahead, attack and release follow the rate from their stored times.
    convertTimes(sampleRate);
}

void LookAheadLimiter::clearSettings() noexcept
{
    inputGain_ = outputGain_ = lookahead_ = threshold_ = 0;
    attack_ = attack8_ = release_ = link_ = 0;
    times_ = {kUnset, kUnset, kUnset};
}

void LookAheadLimiter::setSettings(const PRT::list& values, double sampleRate) noexcept
{
    const std::uint64_t n = values.size();
    if (n > 0)
        inputGain_ = fromDb(values[0]);
    if (n > 1)
        outputGain_ = fromDb(values[1]);
    if (n > 2)
        times_.lookahead = values[2];
    if (n > 3)
        threshold_ = fromDb(values[3]);
    if (n > 4)
        times_.attack = values[4];
    if (n > 5)
        times_.release = values[5];
    if (n > 6)
        link_ = values[6];
    convertTimes(sampleRate);
}

void LookAheadLimiter::convertTimes(double fs) noexcept
{
    const auto samples = [fs](double ms) {
        const double s = ms * fs * 0.001;
        return s == 0 ? fs : s;
    };
    if (!std::isnan(times_.lookahead))
        lookahead_ = times_.lookahead * fs * 0.001;
    if (!std::isnan(times_.attack)) {
        attack_ = std::exp(-kLn1000 / samples(times_.attack));
        attack8_ = std::pow(attack_, 0.125);
        if (!std::isfinite(attack8_))
            attack8_ = 0;
    }
    if (!std::isnan(times_.release)) {
        const double c = std::exp(-kLn1000 / samples(times_.release));
        release_ = c == 0 ? 0 : 1 / c;
    }
}

void LookAheadLimiter::readAhead(const PRT::SampleValue* const* v, PRT::SampleValue* const* s, PRT::Index n) noexcept
{
    // Both channels' look-ahead reads, L samples back, then the DC-blocked
    // samples written; over the stretches that `span` gives, every read of
    // the stretch comes before its writes and two samples go at a time.
    const double ahead = lookahead_;
    withCursors(std::array<DelayLine*, 2>{&lines_[0], &lines_[1]}, [&](auto& lines) {
        std::size_t i = 0;
        const auto count = static_cast<std::size_t>(n);
        while (i < count) {
            const HeldSpan<2> stretch = lines.span(ahead, count - i);
            if (stretch.length == 0) {
                const auto [left, right] = lines.readAll(ahead);
                s[0][i] = left;
                s[1][i] = right;
                lines.push(v[0][i], v[1][i]);
                ++i;
                continue;
            }
            const auto stretchOf = [&](auto weight, std::size_t k) {
                using T = decltype(weight);
                for (std::size_t c = 0; c < 2; ++c) {
                    const T s1 = lanes::loadAt<T>(stretch.from[c], k);
                    lanes::storeAt(s[c] + i, k, weight * (lanes::loadAt<T>(stretch.from[c], k + 1) - s1) + s1);
                    lanes::storeAt(stretch.to[c], k, lanes::loadAt<T>(v[c] + i, k));
                }
            };
            std::size_t k = 0;
            for (; k + 2 <= stretch.length; k += 2)
                stretchOf(lanes::both(stretch.fraction), k);
            for (; k < stretch.length; ++k)
                stretchOf(stretch.fraction, k);
            lines.advance(stretch.length);
            i += stretch.length;
        }
    });
}

void LookAheadLimiter::runCores(const PRT::SampleValue* const* detector, PRT::SampleValue* const* y,
                                PRT::SampleValue* gainSum, PRT::Index n) noexcept
{
    // The two channels' gain recursions as the lanes of a pair (left, right),
    // the same steps as each channel on its own: gain signal g; e1 and e2
    // follow g through the attack stages; the delayed sample (in `y` on
    // entry) times min(e1, e2), clipped to T; then the hold and release of g.
    using lanes::both;
    const DoublePair a = both(attack_), a8 = both(attack8_), r = both(release_), limit = both(threshold_),
                     lowest = both(-threshold_), ahead = both(lookahead_), makeUp = both(outputGain_);
    const DoublePair zero = both(0.0), one = both(1.0), floor = both(kGainFloor);
    DoublePair g{channels_[0].g, channels_[1].g}, e1{channels_[0].e1, channels_[1].e1},
        e2{channels_[0].e2, channels_[1].e2}, hold{channels_[0].hold, channels_[1].hold};
    for (PRT::Index i = 0; i < n; ++i) {
        const DoublePair x{detector[0][i], detector[1][i]};
        gainSum[i] = g[0] + g[1];
        e1 = g + (e1 - g) * a;
        e2 = e1 + (e2 - e1) * a8;
        const DoublePair m = lanes::min(e1, e2);
        const DoublePair t = lanes::select(lanes::notEqual(x, zero), limit / x, zero);
        const DoublePair s{y[0][i], y[1][i]};
        const DoublePair out = lanes::clamp(s * m, lowest, limit) * makeUp;
        y[0][i] = out[0];
        y[1][i] = out[1];
        const DoublePair over = lanes::greater(x * g, limit);
        hold = lanes::select(over, zero, hold + 1.0);
        g = lanes::select(lanes::greater(hold, ahead), lanes::max(floor, g) * r, g);
        const DoublePair l = lanes::select(over, t, g);
        g = lanes::min(one, l);
    }
    for (std::size_t c = 0; c < 2; ++c) {
        channels_[c].g = g[c];
        channels_[c].e1 = e1[c];
        channels_[c].e2 = e2[c];
        channels_[c].hold = hold[c];
    }
}

void LookAheadLimiter::process(const PRT::SampleValue* inLeft, const PRT::SampleValue* inRight,
                               PRT::SampleValue* outLeft, PRT::SampleValue* outRight, PRT::SampleValue* gainSum,
                               PRT::Index n) noexcept
{
    assert(static_cast<std::size_t>(n) <= workLength_);
    assert(apart(outLeft, inLeft, n) && apart(outLeft, inRight, n) && apart(outRight, inLeft, n) &&
           apart(outRight, inRight, n) && apart(gainSum, inLeft, n) && apart(gainSum, inRight, n));
    PRT::SampleValue* v[] = {work(kBlockedLeft), work(kBlockedRight)};
    PRT::SampleValue* d[] = {work(kDetectorLeft), work(kDetectorRight)};
    // The DC blockers of both channels as the lanes of a pair.
    {
        DoublePair u1{channels_[0].previousIn, channels_[1].previousIn};
        DoublePair v1{channels_[0].previousOut, channels_[1].previousOut};
        for (PRT::Index i = 0; i < n; ++i) {
            const DoublePair u = DoublePair{inLeft[i], inRight[i]} * inputGain_;
            v1 = u - u1 + kDcPole * v1;
            u1 = u;
            v[0][i] = v1[0];
            v[1][i] = v1[1];
        }
        for (std::size_t c = 0; c < 2; ++c) {
            channels_[c].previousIn = u1[c];
            channels_[c].previousOut = v1[c];
        }
    }
    for (PRT::Index i = 0; i < n; ++i) {
        const double pL = std::abs(v[0][i]), pR = std::abs(v[1][i]);
        const double peak = std::max(pL, pR);
        d[0][i] = pL + link_ * (peak - pL);
        d[1][i] = pR + link_ * (peak - pR);
    }
    // The delayed samples go into the outputs, which the cores then turn
    // into the limited signals.
    PRT::SampleValue* y[] = {outLeft, outRight};
    readAhead(v, y, n);
    runCores(d, y, gainSum, n);
}

} // namespace VRB
