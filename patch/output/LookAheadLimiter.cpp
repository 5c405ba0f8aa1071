#include "patch/output/LookAheadLimiter.h"

#include <algorithm>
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
    channels_ = {};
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
        lines_[c].prepare(maxDelayConstant(sampleRate));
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

void LookAheadLimiter::clearGains() noexcept
{
    for (Channel& c : channels_)
        c.g = c.e1 = c.e2 = 0;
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

void LookAheadLimiter::runCore(std::size_t c, const PRT::SampleValue* v, const PRT::SampleValue* detector,
                               PRT::SampleValue* y, PRT::SampleValue* gainSignal, PRT::Index n) noexcept
{
    Channel& ch = channels_[c];
    DelayCursor<1> delay(lines_[c]);
    const double a = attack_, a8 = attack8_, r = release_, limit = threshold_, ahead = lookahead_, makeUp = outputGain_;
    double g = ch.g, e1 = ch.e1, e2 = ch.e2, hold = ch.hold;
    for (PRT::Index i = 0; i < n; ++i) {
        const double x = detector[i];
        gainSignal[i] = g;
        e1 = g + (e1 - g) * a;
        e2 = e1 + (e2 - e1) * a8;
        const double m = std::min(e1, e2);
        const double t = x != 0 ? limit / x : 0;
        const double s = delay.read(ahead);
        y[i] = std::clamp(s * m, -limit, limit) * makeUp;
        const bool over = x * g > limit;
        hold = over ? 0 : hold + 1;
        if (hold > ahead)
            g = std::max(kGainFloor, g) * r;
        const double l = over ? t : g;
        delay.push(v[i]);
        g = std::min(1.0, l);
    }
    delay.commit();
    ch.g = g;
    ch.e1 = e1;
    ch.e2 = e2;
    ch.hold = hold;
}

void LookAheadLimiter::process(const PRT::SampleValue* inLeft, const PRT::SampleValue* inRight,
                               PRT::SampleValue* outLeft, PRT::SampleValue* outRight, PRT::SampleValue* gainSum,
                               PRT::Index n) noexcept
{
    const PRT::SampleValue* in[] = {inLeft, inRight};
    PRT::SampleValue* v[] = {work(kBlockedLeft), work(kBlockedRight)};
    PRT::SampleValue* d[] = {work(kDetectorLeft), work(kDetectorRight)};
    for (std::size_t c = 0; c < 2; ++c) {
        Channel& ch = channels_[c];
        double u1 = ch.previousIn, v1 = ch.previousOut;
        for (PRT::Index i = 0; i < n; ++i) {
            const double u = in[c][i] * inputGain_;
            v1 = u - u1 + kDcPole * v1;
            u1 = u;
            v[c][i] = v1;
        }
        ch.previousIn = u1;
        ch.previousOut = v1;
    }
    for (PRT::Index i = 0; i < n; ++i) {
        const double pL = std::abs(v[0][i]), pR = std::abs(v[1][i]);
        const double peak = std::max(pL, pR);
        d[0][i] = pL + link_ * (peak - pL);
        d[1][i] = pR + link_ * (peak - pR);
    }
    // Right, then left; the sum of both gain signals last.
    PRT::SampleValue* gainRight = gainSum;
    runCore(1, v[1], d[1], outRight, gainRight, n);
    PRT::SampleValue* gainLeft = d[1]; // the right detector is spent
    runCore(0, v[0], d[0], outLeft, gainLeft, n);
    for (PRT::Index i = 0; i < n; ++i)
        gainSum[i] = gainLeft[i] + gainRight[i];
}

} // namespace VRB
