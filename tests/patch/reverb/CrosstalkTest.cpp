// The crosstalk blocks "p_obj-73", "p_obj-65", "p_obj-47" and their kernel~ child.
#include "patch/reverb/Crosstalk.h"

#include "testsupport/BlockRunner.h"
#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace crosstalk_test {

namespace {

using testsupport::CrosstalkKernelPeer;
using testsupport::impulse;
using testsupport::Signals;

constexpr double kPole1000At48k = 0.8773057690983457; // exp(-2 pi 1000 / 48000)
// The exponent is so far below zero that exp underflows to exactly 0 at the rates used here, which
// lets the tests compare echoes with EXPECT_EQ.
constexpr double kOpenCutoff = 1e9;                   // a pole of 0: the low-pass passes everything

// Holds a block that is already set up with its engine. State carries over from one `run` to the
// next, which some tests rely on. `run` feeds blocks of 256, so a smaller maxBlock calls for
// driving `process` directly.
struct Crosstalk {
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_707 block;
    explicit Crosstalk(double rate, PRT::Index maxBlock = 256)
    {
        testsupport::setUpBlock(block, engine, rate, maxBlock);
    }
    Signals run(const Signals& in) { return testsupport::runBlock(block, in, 2, 256); }
    // The wet part of each output.
    Signals wet(const Signals& in)
    {
        // Subtracting the input is exact for the impulse tests: where the impulse stands the wet
        // part is still 0, and where echoes arrive the input is 0.
        Signals out = run(in);
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < out[ch].size(); ++i)
                out[ch][i] -= in[ch][i];
        return out;
    }
};

Signals leftImpulse(std::size_t length) { return {impulse(length), std::vector<double>(length, 0.0)}; }

// Each crossing multiplies by -0.5 and takes 48 samples, and the feedback into the other side
// takes another 48. The left impulse therefore reaches the right at 48 (-0.5), the left at 48 + 48
// + 48 = 144 (0.25) and the right again at 240 (-0.125). The next echo, at 336, lies beyond the
// signal.
TEST(CrosstalkBlock, AnImpulseBouncesBetweenTheSidesWithAlternatingSign)
{
    Crosstalk x(48000);
    x.block.set_in1_list(PRT::list{0, kOpenCutoff, 1, 0.75}); // 0.75 ms acts as 1 ms
    const auto w = x.wet(leftImpulse(300));
    for (std::size_t i = 0; i < 300; ++i) {
        EXPECT_EQ(w[1][i], i == 48 ? -0.5 : (i == 240 ? -0.125 : 0.0)) << "right " << i;
        EXPECT_EQ(w[0][i], i == 144 ? 0.25 : 0.0) << "left " << i;
    }
}

// The low-pass starts from 0, so an input of -0.5 for one sample leaves (1 - pole) of it in the
// state, and the following sample only multiplies that by the pole. The last factor, 0.5, is the
// gain.
TEST(CrosstalkBlock, TheCrossedSignalPassesTheLowPassAndTheGain)
{
    Crosstalk x(48000);
    x.block.set_in1_list(PRT::list{0, 1000, 0.5, 0.75});
    const auto w = x.wet(leftImpulse(100));
    EXPECT_NEAR(w[1][48], -0.5 * (1 - kPole1000At48k) * 0.5, 1e-15);
    EXPECT_NEAR(w[1][49], -0.5 * (1 - kPole1000At48k) * kPole1000At48k * 0.5, 1e-15);
}

// In the steady state the crossed signals satisfy r = -0.5 (1 + l) and l = -0.5 r, hence r = -2/3
// and l = 1/3, each then scaled by g. A round trip takes 192 samples and shrinks the remainder to
// a quarter, so 9600 samples, or 50 trips, are ample.
TEST(CrosstalkBlock, AConstantOnTheLeftSettles)
{
    const double g = 0.354813;
    Crosstalk x(48000);
    x.block.set_in1_list(PRT::list{0, 1000, g, 0.75});
    const auto out = x.run({std::vector<double>(9600, 1.0), std::vector<double>(9600, 0.0)});
    EXPECT_NEAR(out[0].back(), 1 + g / 3, 1e-12);
    EXPECT_NEAR(out[1].back(), -2 * g / 3, 1e-12);
}

// A new rate clears the four lines but keeps the low-pass states sL and sR:
// with the constant's states settled (sL = 1/3, sR = -2/3) and silence
// after the change, the lines read 0 for D samples while each state decays
// by the pole of the new rate, c = exp(-2 pi 1000 / 96000), and leaves
// through the gain.
TEST(CrosstalkBlock, ANewRateClearsTheLinesButTheLowPassesGoOn)
{
    const double g = 0.354813;
    Crosstalk x(48000);
    x.block.set_in1_list(PRT::list{0, 1000, g, 0.75});
    // Run only to settle the low-pass states; the output isn't needed.
    x.run({std::vector<double>(9600, 1.0), std::vector<double>(9600, 0.0)});
    x.block.prepareToProcess(96000, 256, false);
    const double c = std::exp(-2 * std::numbers::pi * 1000 / 96000);
    const auto w = x.wet({std::vector<double>(96, 0.0), std::vector<double>(96, 0.0)});
    double decay = 1;
    for (std::size_t i = 0; i < 96; ++i) {
        // Multiplied before the first comparison, because the low-pass already takes one step on
        // the first sample after the change.
        decay *= c;
        EXPECT_NEAR(w[0][i], g * decay / 3, 1e-12) << "left " << i;
        EXPECT_NEAR(w[1][i], -2 * g * decay / 3, 1e-12) << "right " << i;
    }
}

// Muting copies the input through but still stores the rest of the list. The later list {0} only
// clears the flag, so the kept 2 ms puts the echo at sample 96. The zeros before it show that
// nothing fed in while muted has entered the lines.
TEST(CrosstalkBlock, MutedTheOutputIsTheInputAndTheSettingsAreKept)
{
    Signals in(2, std::vector<double>(600));
    for (std::size_t i = 0; i < 600; ++i) {
        in[0][i] = std::sin(0.1 * static_cast<double>(i)) * 1e-3 + 0.3;
        in[1][i] = std::cos(0.37 * static_cast<double>(i)) / 7;
    }
    Crosstalk x(48000);
    EXPECT_EQ(x.run(in), in) << "muted after initialize";
    x.block.set_in1_list(PRT::list{1, 3000, 0.5, 2});
    EXPECT_EQ(x.run(in), in) << "muted by the list";
    EXPECT_EQ(CrosstalkKernelPeer::cutoff(x.block.kernel), 3000);
    EXPECT_EQ(CrosstalkKernelPeer::gain(x.block.kernel), 0.5);
    EXPECT_EQ(CrosstalkKernelPeer::delayMs(x.block.kernel), 2);

    x.block.set_in1_list(PRT::list{0});
    const auto w = x.wet(leftImpulse(200));
    const double pole = std::exp(-2 * 3.141592653589793 * 3000 / 48000);
    for (std::size_t i = 0; i < 96; ++i)
        ASSERT_EQ(w[1][i], 0.0) << i;
    EXPECT_NEAR(w[1][96], -0.5 * (1 - pole) * 0.5, 1e-15);
}

// Any nonzero head mutes, including negative numbers and NaN, and an empty list unmutes. Settings
// beyond the list's end keep their values, and a fifth value is ignored.
TEST(CrosstalkBlock, SettingsListHeadSetsTheMuteFlag)
{
    const struct {
        PRT::list values;
        bool muted;
    } cases[] = {{PRT::list{}, false},       {PRT::list{0}, false},
                 {PRT::list{2}, true},       {PRT::list{std::nan("")}, true},
                 {PRT::list{0, 500}, false}, {PRT::list{-1, 500, 0.1, 3, 99}, true}};
    for (const auto& c : cases) {
        VRB::PRTSubpatcher_701 block;
        block.initialize();
        block.set_bypass_number(c.muted ? 0 : 1); // the list's flag wins over the bypass number
        block.set_in1_list(c.values);
        EXPECT_EQ(block.kernel.muted(), c.muted) << c.values.size();
    }
    VRB::PRTSubpatcher_701 block;
    block.initialize();
    block.set_in1_list(PRT::list{0, 500});
    EXPECT_EQ(CrosstalkKernelPeer::cutoff(block.kernel), 500);
    EXPECT_EQ(CrosstalkKernelPeer::gain(block.kernel), 0);
    block.set_in1_list(PRT::list{0, 700, 0.2, 4, 99});
    EXPECT_EQ(CrosstalkKernelPeer::cutoff(block.kernel), 700);
    EXPECT_EQ(CrosstalkKernelPeer::gain(block.kernel), 0.2);
    EXPECT_EQ(CrosstalkKernelPeer::delayMs(block.kernel), 4);
}

// Without the magnitude, -1000 Hz would give a pole above 1, which is limited to 1; the low-pass
// would then stay at 0 and no crossed signal would come out.
TEST(CrosstalkBlock, ANegativeCutoffActsAsItsMagnitude)
{
    Crosstalk negative(48000), positive(48000);
    negative.block.set_in1_list(PRT::list{0, -1000, 0.5, 0.75});
    positive.block.set_in1_list(PRT::list{0, 1000, 0.5, 0.75});
    const auto w = negative.wet(leftImpulse(200));
    EXPECT_NEAR(w[1][48], -0.5 * (1 - kPole1000At48k) * 0.5, 1e-15);
    EXPECT_NEAR(w[1][49], -0.5 * (1 - kPole1000At48k) * kPole1000At48k * 0.5, 1e-15);
    EXPECT_EQ(w, positive.wet(leftImpulse(200)));
}

TEST(CrosstalkBlock, TheCrossDelayIsHeldToOneToTenMilliseconds)
{
    // At 48 kHz: the right wet output takes -0.5 x the left impulse after D,
    // the left wet output +0.25 after 2 D plus the 1 ms (48 samples) feedback.
    const struct {
        double delayMs;
        std::size_t d; // samples
    } cases[] = {{-3, 48}, {0, 48}, {0.5, 48}, {1, 48}, {2.5, 120}, {10, 480}, {10.5, 480}, {40, 480}};
    for (const auto& c : cases) {
        Crosstalk x(48000);
        x.block.set_in1_list(PRT::list{0, kOpenCutoff, 1, c.delayMs});
        // Ends shortly after the first left echo and before the second right one at 3 D + 96, so
        // each side has a single echo to check.
        const std::size_t length = 2 * c.d + 48 + 10;
        const auto w = x.wet(leftImpulse(length));
        for (std::size_t i = 0; i < length; ++i) {
            ASSERT_EQ(w[1][i], i == c.d ? -0.5 : 0.0) << c.delayMs << " right " << i;
            ASSERT_EQ(w[0][i], i == 2 * c.d + 48 ? 0.25 : 0.0) << c.delayMs << " left " << i;
        }
    }
}

// The 20 ms setting is first held to 10 ms. At 192 kHz that is exactly the 1920 samples a cross
// line can give, and at 384 kHz the 3840 samples asked for are cut to 1920. The feedback delay
// likewise stops at 192, so the left echo comes at 4032 for both rates.
TEST(CrosstalkBlock, HighRatesReadTheLinesAtTheirMaxima)
{
    const struct {
        double rate;
        std::size_t firstRight; // D
        std::size_t firstLeft;  // 2 D + the feedback delay
    } cases[] = {{192000, 1920, 1920 * 2 + 192}, {384000, 1920, 1920 * 2 + 192}};
    for (const auto& c : cases) {
        Crosstalk x(c.rate);
        x.block.set_in1_list(PRT::list{0, kOpenCutoff, 1, 20});
        const auto w = x.wet(leftImpulse(c.firstLeft + 10));
        for (std::size_t i = 0; i < c.firstLeft + 10; ++i) {
            EXPECT_EQ(w[1][i], i == c.firstRight ? -0.5 : 0.0) << c.rate << " right " << i;
            EXPECT_EQ(w[0][i], i == c.firstLeft ? 0.25 : 0.0) << c.rate << " left " << i;
        }
    }
}

TEST(CrosstalkBlock, FortyFourPointOneKilohertzReadsBetweenSamples)
{
    Crosstalk x(44100);
    x.block.set_in1_list(PRT::list{0, kOpenCutoff, 1, 1});
    const auto w = x.wet(leftImpulse(100));
    // 44.1 samples back: 0.9 of the impulse at 44 and 0.1 at 45.
    EXPECT_NEAR(w[1][44], -0.5 * 0.9, 1e-12);
    EXPECT_NEAR(w[1][45], -0.5 * 0.1, 1e-12);
}

// One line of the kernel as a plain ring: M samples at most, F frames, read
// `delay` back (at most M, at least 1 once written, else 0), linearly
// interpolated; written, then stepped.
class PlainLine {
public:
    PlainLine(std::int64_t maximum, std::int64_t frames)
        : max_(maximum), frames_(frames), ring_(static_cast<std::size_t>(frames), 0.0)
    {}
    double read(double delay) const
    {
        const double m = static_cast<double>(max_);
        // Before the first write the two positions are equal and a delay of 0 is let through.
        // After write and step they differ, and the minimum of 1 keeps the read off the slot that
        // is about to be overwritten.
        const double d = delay > m ? m : std::max(position_ != last_ ? 1.0 : 0.0, delay);
        // Adding the frame count keeps the read position positive, as the maximum delay is smaller
        // than the ring.
        const double r = static_cast<double>(frames_ + position_) - d;
        const auto i = static_cast<std::int64_t>(std::floor(r));
        const double frac = r - static_cast<double>(i);
        // The mask wraps the index only because the frame counts, 256 and 2048, are powers of two.
        const double s1 = ring_[static_cast<std::size_t>(i & (frames_ - 1))];
        const double s2 = ring_[static_cast<std::size_t>((i + 1) & (frames_ - 1))];
        // Kept in this form because an algebraically equal one could round differently and fail
        // the bit comparison.
        return frac * (s2 - s1) + s1;
    }
    void write(double v)
    {
        last_ = position_;
        ring_[static_cast<std::size_t>(position_)] = v;
    }
    void step() { position_ = (position_ + 1) % frames_; }

private:
    std::int64_t max_, frames_;
    std::vector<double> ring_;
    std::int64_t position_ = 0, last_ = 0;
};

// The kernel~ child sample by sample in the order of its recursion, with the
// block's pass-through added: the reference for the block's numbers.
struct PlainCrosstalk {
    // The first two lines carry the fixed 1 ms feedback and the last two the adjustable crossing.
    // Their maxima equal 1 ms and 10 ms at 192 kHz.
    PlainLine d1{192, 256}, d2{192, 256}, d3{1920, 2048}, d4{1920, 2048};
    double sL = 0, sR = 0;
    double cutoff = 0, gain = 0, delayMs = 0;

    // All four lines are read before any is written, so the order of the writes has no effect on
    // this sample. The feedback takes the crossed signals j and r from before the low-pass and
    // gain, so those two shape the output but not the recirculation.
    void tick(double sr, double x0, double x1, double& y0, double& y1)
    {
        const double n1 = sr * 0.001;
        const double d = (std::min(10.0, std::max(1.0, delayMs)) * sr) * 0.001;
        // A cutoff of 0 gives a pole of 1, which holds the low-pass at its last state; the
        // settings from sample 3492 on reach this case.
        const double c = std::min(1.0, std::max(0.0, std::exp((std::abs(cutoff) * -2 * std::numbers::pi) / sr)));
        const double a = d1.read(n1);
        const double b = d2.read(n1);
        const double j = -0.5 * d3.read(d);
        sL = (sL - j) * c + j;
        const double w0 = sL * gain;
        const double r = -0.5 * d4.read(d);
        sR = (sR - r) * c + r;
        const double w1 = sR * gain;
        d1.write(r);
        d4.write(b + x0);
        d3.write(a + x1);
        d2.write(j);
        for (PlainLine* line : {&d1, &d2, &d3, &d4})
            line->step();
        y0 = x0 + w0;
        y1 = x1 + w1;
    }
};

TEST(CrosstalkBlock, BlocksMatchAPlainPerSampleKernelBitForBit)
{
    // Noise at rates where the reads fall between samples (44.1 kHz) and on
    // them, in blocks of uneven length, with new settings between blocks
    // (delay, cutoff, a negative gain) and a stretch muted in between.
    constexpr std::size_t kLength = 6000;
    constexpr std::size_t kBlock = 97;
    std::vector<std::vector<double>> in(2, std::vector<double>(kLength));
    std::uint64_t seed = 12345;
    for (std::size_t i = 0; i < kLength; ++i)
        for (auto& channel : in) {
            // A fixed seed and wrapping 64-bit arithmetic give the same noise on every run. The
            // top 53 bits fill a double's precision and are then mapped to the range from -1 up
            // to, but not including, 1.
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            channel[i] = static_cast<double>(seed >> 11) * 0x1.0p-53 * 2 - 1;
        }
    const struct {
        std::size_t from;
        // The starting points are multiples of 97, so each change takes effect exactly at a block
        // start.
        PRT::list settings;
    } changes[] = {{0, PRT::list{0, 1500, 0.354813, 0.75}},
                   {1940, PRT::list{0, 800, -0.7, 3.3}},
                   {3007, PRT::list{1}},
                   {3492, PRT::list{0, 0, 0.45, 9.87}},
                   {4559, PRT::list{0, 12000, 1.2, 2.05}}};
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        Crosstalk x(rate, kBlock);
        PlainCrosstalk plain;
        bool muted = false;
        std::size_t next = 0;
        for (std::size_t start = 0; start < kLength; start += kBlock) {
            const std::size_t n = std::min(kBlock, kLength - start);
            while (next < std::size(changes) && changes[next].from <= start) {
                const PRT::list& s = changes[next].settings;
                x.block.set_in1_list(s);
                muted = s[0] != 0;
                // The one-value list that mutes leaves the reference's settings alone, just as the
                // block keeps its own.
                if (s.size() == 4) {
                    plain.cutoff = s[1];
                    plain.gain = s[2];
                    plain.delayMs = s[3];
                }
                ++next;
            }
            std::vector<double> out0(n), out1(n);
            const double* i[] = {in[0].data() + start, in[1].data() + start};
            double* o[] = {out0.data(), out1.data()};
            // Called directly because `run` would send blocks of 256, more than the 97 prepared
            // here. The last block has only 83 samples.
            x.block.process(i, 2, o, 2, static_cast<PRT::Index>(n));
            for (std::size_t k = 0; k < n; ++k) {
                double y0 = in[0][start + k], y1 = in[1][start + k];
                // While muted the reference isn't stepped, so its lines and low-pass states stand
                // still. The match after unmuting at 3492 thus requires the block to resume from
                // where it stopped.
                if (!muted)
                    plain.tick(rate, in[0][start + k], in[1][start + k], y0, y1);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(out0[k]), std::bit_cast<std::uint64_t>(y0))
                    << rate << " left " << start + k;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(out1[k]), std::bit_cast<std::uint64_t>(y1))
                    << rate << " right " << start + k;
            }
        }
    }
}

} // namespace

} // namespace crosstalk_test
