/*
 * Limits stereo peaks and lets a mode choose between the limited signal, the input and silence. A
 * settings list goes first to the outer block, which takes the mode from its end, and then to the
 * limiter core, which converts decibels and times. Each block is scaled and freed of DC, measured
 * with a stereo link, then limited per channel from a delayed copy. Gain and filter state carry
 * over between blocks.
 */
#include "patch/output/Limiter.h"

#include "patch/output/Selector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace VRB {

namespace {

constexpr std::array<const char*, 2> kLineNames{"gen_07_delay_1_bufferobj", "gen_08_delay_1_bufferobj"};
constexpr double kLn1000 = 6.9077552789821; // 60 dB over the attack or release time
constexpr double kDcPole = 0.9997;
// The release multiplies the gain, so it starts from at least this value; a gain of 0 would stay
// 0.
constexpr double kGainFloor = 0.001;
constexpr double kPlaceholderRate = 44100;
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

double fromDb(double dB) noexcept { return std::pow(10.0, dB * 0.05); }
// The look-ahead lines hold a tenth of a second at the rate.
double maxDelayConstant(double rate) noexcept { return rate / 10; }

} // namespace

// ---- "lim" -------------------------------------------------------------------

PRTSubpatcher_644::PRTSubpatcher_644() noexcept : DelayOwner(limiter_shapes::kLimiterCore, kLineNames) {}

void PRTSubpatcher_644::applyDefaults()
{
    // With both gains at 0 the output is silent until a settings list arrives.
    inputGain_ = outputGain_ = lookahead_ = threshold_ = 0;
    attack_ = attack8_ = release_ = link_ = 0;
    times_ = {kUnset, kUnset, kUnset};
    channels_ = {};
    linesSetUp_ = false;
}

void PRTSubpatcher_644::setUpObjects()
{
    for (std::size_t c = 0; c < 2; ++c) {
        line(c).requestSize(maxDelayConstant(kPlaceholderRate));
        channels_[c].g = channels_[c].e1 = channels_[c].e2 = 0;
    }
}

void PRTSubpatcher_644::prepareObjects(bool forced)
{
    if (setUpDue(linesSetUp_, forced)) {
        for (std::size_t c = 0; c < 2; ++c) {
            line(c).prepare(maxDelayConstant(currentSampleRate()));
            // The DC blocker's memory is cleared here, while the gain state carries over.
            channels_[c].previousIn = channels_[c].previousOut = 0;
        }
    }
    // Look-ahead, attack and release follow the rate from their stored times.
    convertTimes();
}

void PRTSubpatcher_644::set_settings_list(const PRT::list& values)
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
    convertTimes();
}

void PRTSubpatcher_644::convertTimes() noexcept
{
    const double fs = currentSampleRate();
    const auto samples = [fs](double ms) {
        // At 48000 Hz, 10 ms gives 480 samples. A zero time is taken as fs samples, one second,
        // which avoids a division by zero below.
        const double s = ms * fs * 0.001;
        return s == 0 ? fs : s;
    };
    if (!std::isnan(times_.lookahead))
        lookahead_ = times_.lookahead * fs * 0.001;
    if (!std::isnan(times_.attack)) {
        // The distance to the target shrinks to a thousandth in the attack time: 480 samples give
        // a ≈ 0.98571. With its eighth root the second stage takes eight times as long.
        attack_ = std::exp(-kLn1000 / samples(times_.attack));
        attack8_ = std::pow(attack_, 0.125);
        if (!std::isfinite(attack8_))
            attack8_ = 0;
    }
    if (!std::isnan(times_.release)) {
        // Inverted so that the gain grows: 4800 samples give r ≈ 1.00144, a thousandfold rise over
        // that time. If c underflows to 0, r is 0 and not infinite.
        const double c = std::exp(-kLn1000 / samples(times_.release));
        release_ = c == 0 ? 0 : 1 / c;
    }
}

void PRTSubpatcher_644::runCore(std::size_t c, const PRT::SampleValue* v, const PRT::SampleValue* detector,
                                PRT::SampleValue* y, PRT::SampleValue* gainSignal) noexcept
{
    Channel& ch = channels_[c];
    DelayCursor<1> delay(line(c));
    const double a = attack_, a8 = attack8_, r = release_, limit = threshold_, ahead = lookahead_, makeUp = outputGain_;
    const std::uint64_t n = blockSize();
    double g = ch.g, e1 = ch.e1, e2 = ch.e2, hold = ch.hold;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double x = detector[i];
        gainSignal[i] = g;
        e1 = g + (e1 - g) * a;
        e2 = e1 + (e2 - e1) * a8;
        // In a steady fall the quicker e1 is the lower one, in a steady rise the slower e2, so
        // reduction sets in fast and recovery lags.
        const double m = std::min(e1, e2);
        const double t = x != 0 ? limit / x : 0;
        const double s = delay.read(ahead);
        // The clip comes before the output gain, so the ceiling is T times that gain: 0.5 · 2 = 1.
        y[i] = std::clamp(s * m, -limit, limit) * makeUp;
        // Tested with the unsmoothed gain. For T = 0.5, x = 0.8 and g = 1 the next g is 0.625.
        // With L = 240 the release starts on the 241st sample after the last overshoot.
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

void PRTSubpatcher_644::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    PRT::SampleValue* v[] = {signal(0), signal(1)};
    PRT::SampleValue* d[] = {signal(2), signal(3)};
    for (std::size_t c = 0; c < 2; ++c) {
        Channel& ch = channels_[c];
        double u1 = ch.previousIn, v1 = ch.previousOut;
        for (PRT::Index i = 0; i < n; ++i) {
            const double u = in[c][i] * inputGain_;
            // A constant input fades by the factor 0.9997 per sample: from rest, a step to 1 gives
            // 1, 0.9997, 0.9994.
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
        // k = 0 keeps the channels separate and k = 1 gives both the louder peak; 0.8 and 0.2 with
        // k = 0.5 give 0.8 and 0.5.
        d[0][i] = pL + link_ * (peak - pL);
        d[1][i] = pR + link_ * (peak - pR);
    }
    // Right, then left; output 3 is the sum of both gain signals.
    PRT::SampleValue* gainRight = out[2];
    // The right channel must go first, because the left one's gain signal overwrites the right
    // detector.
    runCore(1, v[1], d[1], out[1], gainRight);
    PRT::SampleValue* gainLeft = d[1]; // the right detector is spent
    runCore(0, v[0], d[0], out[0], gainLeft);
    for (PRT::Index i = 0; i < n; ++i)
        out[2][i] = gainLeft[i] + gainRight[i];
}

// ---- "LIM" -------------------------------------------------------------------

void PRTSubpatcher_664::applyDefaults()
{
    selectors_ = {1, 1};
    tailCount_ = 1;
    modeSubtrahend_ = 1;
    muteReference_ = 1;
    settings_.clear();
    settings_.reserve(8);
}

void PRTSubpatcher_664::set_lim_list(const PRT::list& values)
{
    settings_ = values;
    set_settings_list(values);
    advanceChild(lim);
    lim.set_settings_list(values);
}

void PRTSubpatcher_664::set_settings_list(const PRT::list& values)
{
    // The mode is the tail of the list: its last `tailCount_` elements.
    const std::uint64_t n = values.size();
    // Clamping keeps `first` from wrapping below 0. Eight elements give first = 7; an empty list
    // gives x = 0, which selects silence and mutes `lim`.
    const std::uint64_t tail = static_cast<std::uint64_t>(std::clamp(tailCount_, 0.0, static_cast<double>(n)));
    const std::uint64_t first = n - tail;
    const double x = tail > 0 ? values[first] : 0.0;
    selectors_ = {x, x};
    if (tail > 1)
        modeSubtrahend_ = values[first + 1];
    const double z = muteReference_ - (x - modeSubtrahend_);
    lim.setMuted(z != 0 || z != z);
}

void PRTSubpatcher_664::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    // The summed gain signal is not used here and goes to a scratch buffer.
    PRT::SampleValue* limited[] = {signal(0), signal(1), scratchSignal()};
    runChild(lim, in, limited, n, MuteTest::Test);
    for (std::size_t c = 0; c < 2; ++c) {
        const double s = selectors_[c];
        for (PRT::Index i = 0; i < n; ++i)
            out[c][i] = selectInput(s, in[c][i], limited[c][i]);
    }
}

} // namespace VRB
