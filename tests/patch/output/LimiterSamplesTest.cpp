// "lim" sample by sample: hand-worked first samples of a peak, and the
// limiter against a plain per-sample reference written from its equations.
#include "testsupport/KernelPeers.h"
#include "testsupport/BlockRunner.h"
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace limiter_samples_test {

namespace {

using testsupport::Signals;

// "lim" set up as the top level does (set-up, reservation, prepare) and unmuted.
struct Lim {
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_644 block;
    explicit Lim(double rate, const PRT::list& settings)
    {
        testsupport::setUpBlock(block, engine, rate, 512);
        block.setMuted(false);
        block.set_settings_list(settings);
    }
    // Runs `in` through in blocks of at most 480 samples; all three outputs.
    Signals run(const Signals& in)
    {
        Signals out(3);
        for (std::size_t start = 0; start < in[0].size(); start += 480) {
            const std::size_t n = std::min<std::size_t>(480, in[0].size() - start);
            Signals part(2);
            for (std::size_t c = 0; c < 2; ++c)
                part[c].assign(in[c].begin() + static_cast<std::ptrdiff_t>(start),
                               in[c].begin() + static_cast<std::ptrdiff_t>(start + n));
            const Signals o = testsupport::runBlock(block, part);
            for (std::size_t c = 0; c < 3; ++c)
                out[c].insert(out[c].end(), o[c].begin(), o[c].end());
        }
        return out;
    }
};

double fromDb(double dB) { return std::pow(10.0, dB * 0.05); }

// Silence, then one sample of `left` at `at` on the left channel.
Signals impulseAfterSilence(std::size_t n, std::size_t at, double left)
{
    Signals in(2, std::vector<double>(n, 0.0));
    in[0][at] = left;
    return in;
}

// Warmed up by silence (g = e1 = e2 = 1: release 1 ms, attack 0.01 ms), a
// peak of 0.5 × 10^(6/20) < T = 1 enters at sample 2000 (look-ahead 0.25 ms =
// 12 samples at 48 kHz). It leaves 12 samples later, times the output gain
// 10^(−6/20), followed by the DC blocker's tail −U(1 − 0.9997)·0.9997^k.
TEST(LimiterSamples, APeakLeavesTheLookAheadLaterThroughBothGainsAndTheDcBlocker)
{
    constexpr std::size_t at = 2000, ahead = 12;
    Lim lim(48000, PRT::list{6, -6, 0.25, 0, 0.01, 1, 0, 2});
    const Signals out = lim.run(impulseAfterSilence(at + 600, at, 0.5));
    const double u = 0.5 * fromDb(6);
    const double outputGain = fromDb(-6);
    for (std::size_t i = 0; i < at + ahead; ++i)
        ASSERT_EQ(out[0][i], 0) << i;
    EXPECT_NEAR(out[0][at + ahead], u * outputGain, 1e-15);
    for (std::size_t k = 0; k + at + ahead + 1 < out[0].size(); ++k)
        ASSERT_NEAR(out[0][at + ahead + 1 + k],
                    -u * (1 - 0.9997) * std::pow(0.9997, static_cast<double>(k)) * outputGain, 1e-15)
            << k;
    EXPECT_EQ(out[1], std::vector<double>(out[1].size(), 0.0));
    for (std::size_t i = 1200; i < out[2].size(); ++i)
        ASSERT_EQ(out[2][i], 2) << i; // never over: both gains stay 1
}

// A peak of 4 on the left (T = 1) sets the left gain to T / 4 from the next
// sample; the right detector takes k of it, so the right gain is
// min(1, T / (4k)). It leaves the look-ahead later at T, then times the
// make-up gain 10^(6/20): the output gain applies after the clamp.
TEST(LimiterSamples, APeakSetsBothGainsFromTheLinkedDetectorAndLeavesAtTTimesTheOutputGain)
{
    constexpr std::size_t at = 2000, ahead = 12;
    const struct {
        double link, gainSum;
    } rows[] = {{0, 0.25 + 1}, {0.5, 0.25 + 0.5}, {1, 0.25 + 0.25}, {0.125, 0.25 + 1}};
    for (const auto& r : rows) {
        Lim lim(48000, PRT::list{0, 6, 0.25, 0, 0.01, 1, r.link, 2});
        const Signals out = lim.run(impulseAfterSilence(at + 40, at, 4));
        EXPECT_EQ(out[2][at], 2) << r.link;
        EXPECT_EQ(out[2][at + 1], r.gainSum) << r.link;
        EXPECT_EQ(out[0][at + ahead - 1], 0) << r.link;
        EXPECT_NEAR(out[0][at + ahead], fromDb(6), 1e-15) << r.link;
        EXPECT_EQ(out[1][at + ahead], 0) << r.link;
    }
}

// From silence the gain is 0, held for L samples, then rises by r per sample
// from 0.001. A release of 0 ms takes one second's worth of samples:
// r = 1000^(1/fs), so the gain reaches 0.001·√1000 half a second in.
TEST(LimiterSamples, AReleaseOfZeroRisesOverOneSecondOfSamples)
{
    for (double rate : {48000.0, 44100.0}) {
        Lim lim(rate, PRT::list{0, 0, 0.25, 0, 5, 0, 1, 2});
        const double ahead = 0.25 * rate * 0.001;
        const std::size_t first = static_cast<std::size_t>(std::floor(ahead)) + 1; // the first raised gain
        const std::size_t half = static_cast<std::size_t>(rate / 2);
        const Signals out = lim.run(Signals(2, std::vector<double>(first + half + 1, 0.0)));
        EXPECT_EQ(out[2][first - 1], 0) << rate;
        EXPECT_NEAR(out[2][first], 2 * 0.001 * std::pow(1000, 1 / rate), 1e-15) << rate;
        EXPECT_NEAR(out[2][first + half - 1], 2 * 0.001 * std::sqrt(1000), 1e-12) << rate;
    }
}

// The mode is the last element; x − 1 subtracted from the mute reference 1
// gives z, and "lim" is muted unless z = 0: a NaN mode mutes it (and the
// selectors of NaN silence both outputs), so its state stays as it was.
TEST(LimiterSamples, AModeOfNaNMutesTheLimiter)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_664 limiter;
    testsupport::setUpBlock(limiter, engine, 48000, 512);
    limiter.set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 2});
    ASSERT_FALSE(limiter.lim.muted());
    testsupport::runBlock(limiter, Signals(2, std::vector<double>(64, 0.25)));
    const auto written = testsupport::DelayLinePeer::writeIndex(testsupport::LimiterCorePeer::line(limiter.lim, 0));
    limiter.set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, std::nan("")});
    EXPECT_TRUE(limiter.lim.muted());
    const Signals out = testsupport::runBlock(limiter, Signals(2, std::vector<double>(64, 0.25)));
    EXPECT_EQ(out, Signals(2, std::vector<double>(64, 0.0)));
    EXPECT_EQ(testsupport::DelayLinePeer::writeIndex(testsupport::LimiterCorePeer::line(limiter.lim, 0)), written);
}

// ---- the plain reference ------------------------------------------------

// One "lim", written from its equations: input gain, DC blocker with pole
// 0.9997, detector p + k·(peak − p), and per channel the core C1-C13 over a
// look-ahead ring of the next power of two ≥ max(2, ⌊fs/10⌋) samples.
class ReferenceLimiter {
public:
    ReferenceLimiter(double fs, const PRT::list& s)
    {
        const auto samples = [fs](double ms) { return ms * fs * 0.001 == 0 ? fs : ms * fs * 0.001; };
        inputGain_ = fromDb(s[0]);
        outputGain_ = fromDb(s[1]);
        ahead_ = s[2] * fs * 0.001;
        threshold_ = fromDb(s[3]);
        attack_ = std::exp(-6.9077552789821 / samples(s[4]));
        attackEighth_ = std::pow(attack_, 1.0 / 8);
        const double c = std::exp(-6.9077552789821 / samples(s[5]));
        release_ = c == 0 ? 0 : 1 / c;
        link_ = s[6];
        maxDelay_ = std::max<std::uint64_t>(2, static_cast<std::uint64_t>(std::floor(fs / 10)));
        size_ = 1;
        while (size_ < maxDelay_)
            size_ *= 2;
        for (Channel& ch : channels_)
            ch.ring.assign(size_, 0.0);
    }

    // One stereo sample: {left, right, gain left + gain right}.
    std::array<double, 3> step(double left, double right)
    {
        std::array<double, 2> v{};
        const double in[2] = {left, right};
        for (std::size_t c = 0; c < 2; ++c) {
            Channel& ch = channels_[c];
            const double u = in[c] * inputGain_;
            v[c] = u - ch.u1 + 0.9997 * ch.v1;
            ch.u1 = u;
            ch.v1 = v[c];
        }
        const double peak = std::max(std::abs(v[0]), std::abs(v[1]));
        std::array<double, 3> out{};
        for (std::size_t c = 0; c < 2; ++c) {
            const double p = std::abs(v[c]);
            double h = 0;
            out[c] = core(channels_[c], p + link_ * (peak - p), v[c], h) * outputGain_;
            out[2] += h;
        }
        return out;
    }

private:
    struct Channel {
        double u1 = 0, v1 = 0, g = 0, e1 = 0, e2 = 0, hold = 0;
        std::vector<double> ring;
        std::uint64_t write = 0, lastWrite = 0;
    };

    double core(Channel& ch, double x, double v, double& gainSignal) const
    {
        const double a8 = std::isfinite(attackEighth_) ? attackEighth_ : 0;
        gainSignal = ch.g;
        ch.e1 = ch.g + (ch.e1 - ch.g) * attack_;
        ch.e2 = ch.e1 + (ch.e2 - ch.e1) * a8;
        const double m = std::min(ch.e1, ch.e2);
        const double t = x != 0 ? threshold_ / x : 0;
        const double w = ch.write != ch.lastWrite ? 1 : 0;
        const double d = ahead_ > static_cast<double>(maxDelay_) ? static_cast<double>(maxDelay_) : std::max(ahead_, w);
        const double q = static_cast<double>(size_ + ch.write) - d;
        const double i = std::floor(q);
        const double f = q - i;
        const std::uint64_t mask = size_ - 1;
        const std::uint64_t i0 = static_cast<std::uint64_t>(i) & mask;
        const std::uint64_t i1 = (static_cast<std::uint64_t>(i) + 1) & mask;
        const double s = ch.ring[i0] + f * (ch.ring[i1] - ch.ring[i0]);
        const double y = std::clamp(s * m, -threshold_, threshold_);
        const bool over = x * ch.g > threshold_;
        ch.hold = over ? 0 : ch.hold + 1;
        if (ch.hold > ahead_)
            ch.g = std::max(0.001, ch.g) * release_;
        const double l = over ? t : ch.g;
        ch.ring[ch.write] = v;
        ch.lastWrite = ch.write;
        ch.write = (ch.write + 1) % size_;
        ch.g = std::min(1.0, l);
        return y;
    }

    double inputGain_, outputGain_, ahead_, threshold_, attack_, attackEighth_, release_, link_;
    std::uint64_t maxDelay_, size_;
    std::array<Channel, 2> channels_;
};

// Two sines with a DC offset on the left and a loud burst on each channel in turn.
Signals bursts(std::size_t n, double rate)
{
    constexpr double twoPi = 6.283185307179586;
    Signals in(2, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double loudLeft = i >= 1800 && i < 2300 ? 5.0 : 1.0;
        const double loudRight = i >= 3200 && i < 3400 ? 10.0 : 1.0;
        in[0][i] = 0.1 + 0.3 * loudLeft * std::sin(twoPi * 440 * t);
        in[1][i] = 0.2 * loudRight * std::sin(twoPi * 1230 * t + 0.4);
    }
    return in;
}

struct ReferenceCase {
    const char* name;
    double rate;
    PRT::list settings;
};

class LimiterReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(LimiterReference, MatchesThePlainReferenceSampleBySample)
{
    const ReferenceCase c = GetParam();
    constexpr std::size_t n = 6000;
    Lim lim(c.rate, c.settings);
    ReferenceLimiter reference(c.rate, c.settings);
    const Signals in = bursts(n, c.rate);
    const Signals out = lim.run(in);
    double loudest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto e = reference.step(in[0][i], in[1][i]);
        for (std::size_t k = 0; k < 3; ++k)
            ASSERT_NEAR(out[k][i], e[k], 1e-12) << c.name << " output " << k << " sample " << i;
        loudest = std::max(loudest, std::abs(e[0]));
    }
    EXPECT_GT(loudest, 1e-6) << c.name; // the reference is not silent
}

INSTANTIATE_TEST_SUITE_P(Settings, LimiterReference,
                         ::testing::Values(
                             // +4 dB in, +3 dB make-up, 62.4 samples ahead, T −6 dB, attack 0.8 ms,
                             // release 25 ms, link 0.3.
                             ReferenceCase{"gains_and_partial_link", 48000, {4, 3, 1.3, -6, 0.8, 25, 0.3, 2}},
                             // Attack and release of 0 ms take one second of samples.
                             ReferenceCase{"zero_times", 44100, {0, -2, 2, -3, 0, 0, 1, 2}},
                             ReferenceCase{"unlinked_slow_attack", 48000, {-3, 1.5, 5, -10, 5, 10, 0, 2}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

} // namespace limiter_samples_test
