// The binaural engine on small synthetic HRIR sets served by name, and on the
// embedded sets.
#include "rilk/Binauralizer.h"

#include "testsupport/AllocationCounter.h"
#include "testsupport/BinauralizerPeer.h"
#include "testsupport/SyntheticHrirSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace binauralizer_test {

namespace {

using Peer = PRT::TestPeer<rilk::binauralizer>;
using Signals = std::vector<std::vector<double>>;

// The engine puts the sample rate in place of %i: at 44100 Hz it asks for fixture_44100_bino, the
// key serveSet() writes.
const std::string kTemplate = "fixture_%i_bino";

// The fixture sets the engine finds by name, as ".bino" bytes.
std::map<std::string, std::vector<char>>& served()
{
    // One map for the whole test process: a set served by one test is still there for the next. A
    // test that puts a longer or damaged set under a shared name therefore serves the 8-tap one
    // again at its end.
    static std::map<std::string, std::vector<char>> sets;
    return sets;
}

const char* serve(const char* name, int& size)
{
    // Null and size 0 stand for a set that is not there. A returned pointer leads into the map's
    // own vector, so it goes stale once that set is served again, resized or erased.
    const auto found = served().find(name);
    size = found == served().end() ? 0 : int(found->second.size());
    return found == served().end() ? nullptr : found->second.data();
}

void serveSet(int rate, std::size_t taps = 8)
{
    served()["fixture_" + std::to_string(rate) + "_bino"] =
        testsupport::binoStream(testsupport::syntheticHrirSet(rate, taps), testsupport::Stored::scrambled);
}

// The fixture's samples after the reader's normalisation of each ear to a
// peak of 0.9 (the peak taken over the fixture's own samples).
struct Ears {
    std::vector<double> left, right;
};
// Gives the expected HRIR pair of measurement m. The peaks run over all directions of the set, one
// per ear, so level differences between directions survive, and the result depends on the
// directions and the tap count, which must be those of the set served. The set is built at 44100
// whatever rate the test plays, which relies on the fixture's samples not changing with the rate.
Ears normalisedHrirs(std::size_t m, std::size_t taps = 8,
                     const std::vector<testsupport::DirectionDegrees>& directions = testsupport::syntheticDirections())
{
    const ferrix::hrirtools<float> set = testsupport::syntheticHrirSet(44100, taps, directions);
    float leftPeak = 0, rightPeak = 0;
    for (std::size_t k = 0; k < set.left.numel(); ++k) {
        leftPeak = std::max(leftPeak, std::fabs(set.left(k)));
        rightPeak = std::max(rightPeak, std::fabs(set.right(k)));
    }
    Ears ears;
    for (std::size_t t = 0; t < taps; ++t) {
        // The factor is rounded to float and the product is a float too; only the result is
        // widened to double.
        ears.left.push_back(double(set.left(m, t) * float(0.9 / double(leftPeak))));
        ears.right.push_back(double(set.right(m, t) * float(0.9 / double(rightPeak))));
    }
    return ears;
}

// group is a whole number held as float: group g sounds on outputs 2g (left) and 2g + 1 (right).
struct Source {
    float azimuth, elevation, group;
};

// Renders `blocks` blocks of B samples; input i drives source i, with
// `gains` (empty: none given, all 1).
Signals render(rilk::binauralizer& engine, const std::vector<Source>& sources, const Signals& inputs,
               std::size_t blocks, std::size_t b, std::size_t outputCount = 6, std::size_t inputCount = 0,
               const std::vector<float>& gains = {})
{
    std::vector<float> az, el, groups;
    for (const Source& s : sources) {
        az.push_back(s.azimuth);
        el.push_back(s.elevation);
        groups.push_back(s.group);
    }
    inputCount = inputCount == 0 ? inputs.size() : inputCount;
    // NaN marks what the engine has not written: a block or channel it skips fails the later
    // comparison, because NaN is near nothing.
    Signals outputs(outputCount, std::vector<double>(blocks * b, std::numeric_limits<double>::quiet_NaN()));
    for (std::size_t k = 0; k < blocks; ++k) {
        std::vector<const double*> in;
        std::vector<double*> out;
        for (const auto& x : inputs)
            in.push_back(x.data() + k * b);
        for (auto& y : outputs)
            out.push_back(y.data() + k * b);
        engine.setsources(az, el, gains, groups);
        engine.process(in.data(), inputCount, out.data(), outputCount);
    }
    return outputs;
}

// 0.5 x scale x (x convolved with h), B/2 samples late, in double.
std::vector<double> delayedConvolution(const std::vector<double>& x, const std::vector<double>& h, double scale,
                                       std::size_t b)
{
    // An example with b = 256: an impulse at x[10] first shows at y[138], as 0.5 * scale * h[0].
    // The loop condition t <= n - b / 2 keeps the unsigned index into x from wrapping below 0.
    // scale takes in both the rate ratio and a source's gain.
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = b / 2; n < x.size(); ++n)
        for (std::size_t t = 0; t < h.size() && t <= n - b / 2; ++t)
            y[n] += 0.5 * scale * x[n - b / 2 - t] * h[t];
    return y;
}

void add(std::vector<double>& into, const std::vector<double>& y)
{
    for (std::size_t k = 0; k < y.size(); ++k)
        into[k] += y[k];
}

void expectClose(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what)
{
    // The tolerance follows the expected peak, but with a peak of at least 1: silence is held to
    // 1e-5, a peak of 3 to 3e-5. ASSERT leaves only this helper, so the first bad sample is
    // reported and the caller goes on to its next channel.
    double peak = 0;
    for (double v : expected)
        peak = std::max(peak, std::fabs(v));
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t k = 0; k < actual.size(); ++k)
        ASSERT_NEAR(actual[k], expected[k], 1e-5 * std::max(peak, 1.0)) << what << " at sample " << k;
}

// Channels 0 and 1 of y are the delayed convolution of x with the two ears.
void expectConvolvedPair(const Signals& y, const std::vector<double>& x, const Ears& ears, double scale, std::size_t b)
{
    expectClose(y[0], delayedConvolution(x, ears.left, scale, b), "left");
    expectClose(y[1], delayedConvolution(x, ears.right, scale, b), "right");
}

// An engine on the fixture sets, prepared for rate and B.
rilk::binauralizer preparedEngine(double rate, std::size_t b)
{
    rilk::binauralizer engine(&serve);
    engine.prepare(rate, int(b), std::vector<std::string>{kTemplate});
    return engine;
}

Signals silentInputs(std::size_t count, std::size_t length) { return Signals(count, std::vector<double>(length)); }

Signals noiseInputs(std::size_t count, std::size_t length, unsigned seed)
{
    // A set seed makes runs repeatable. The standard leaves the distribution's algorithm open, so
    // values may differ between libraries; expected outputs are therefore computed from the same
    // x, not stored.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Signals x(count, std::vector<double>(length));
    for (auto& channel : x)
        for (double& v : channel)
            v = uniform(random);
    return x;
}

struct ImpulseCase {
    const char* name;
    int rate;
    float azimuth, elevation;
    std::size_t input;       // the source that gets the impulse (groups 0,0,0,0,1,1)
    std::size_t measurement; // the synthetic set's direction it must use
    bool swapped;            // the set's right ear on the left output
};

// A negative azimuth uses the measurement at its absolute value as it is; zero or a positive one
// uses it with the ears exchanged. Elevations outside -90 to 90 are clamped before the look-up.
TEST(Binauralizer, AnImpulseGivesTheScaledHrirsOfItsMeasuredDirectionHalfABlockLater)
{
    const ImpulseCase cases[] = {
        {"-30 deg uses (30, 0) directly", 44100, -30.0f, 0.0f, 0, 1, false},
        {"+30 deg swaps the ears of (30, 0)", 44100, 30.0f, 0.0f, 2, 1, true},
        {"0 deg takes the swapped branch", 44100, 0.0f, 0.0f, 4, 0, true},
        {"-90 deg uses (90, 0) directly", 48000, -90.0f, 0.0f, 5, 2, false},
        {"-135 deg, -20 uses (135, -20)", 96000, -135.0f, -20.0f, 3, 7, false},
        {"elevation 120 acts as 90: the top measurement", 44100, -30.0f, 120.0f, 1, 5, false},
        {"elevation -100 acts as -90: the lowest measurement", 44100, 30.0f, -100.0f, 1, 6, true},
    };
    constexpr std::size_t b = 256;
    for (const ImpulseCase& c : cases) {
        serveSet(c.rate);
        rilk::binauralizer engine(&serve);
        engine.prepare(c.rate, b, std::vector<std::string>{kTemplate});
        std::vector<Source> sources(6, Source{-30.0f, 0.0f, 0.0f});
        for (std::size_t i = 0; i < 6; ++i)
            sources[i].group = float(i / 4);
        sources[c.input] = {c.azimuth, c.elevation, float(c.input / 4)};
        Signals x = silentInputs(6, 3 * b);
        // Sample 10 of the first block; the other five inputs stay silent, so the outputs hold
        // this source alone.
        x[c.input][10] = 1.0;
        const Signals y = render(engine, sources, x, 3, b);

        const Ears ears = normalisedHrirs(c.measurement);
        // The level is relative to 44100 Hz: at 48000 the ratio is 0.91875, so the first tap
        // arrives at sample 10 + 128 = 138 with weight 0.459375.
        const double scale = 44100.0 / c.rate;
        const std::size_t pair = 2 * (c.input / 4);
        std::vector<double> left(3 * b, 0.0), right(3 * b, 0.0);
        for (std::size_t t = 0; t < ears.left.size(); ++t) {
            left[10 + b / 2 + t] = 0.5 * scale * (c.swapped ? ears.right : ears.left)[t];
            right[10 + b / 2 + t] = 0.5 * scale * (c.swapped ? ears.left : ears.right)[t];
        }
        expectClose(y[pair], left, std::string(c.name) + ", left");
        expectClose(y[pair + 1], right, std::string(c.name) + ", right");
        // Turns pair 0 into 2 and 2 into 0: the group without the impulse must stay silent.
        const std::size_t otherPair = 2 - pair;
        expectClose(y[otherPair], std::vector<double>(3 * b, 0.0), c.name);
        expectClose(y[otherPair + 1], std::vector<double>(3 * b, 0.0), c.name);
    }
}

TEST(Binauralizer, TheOutputScaleIsExactlyOneAt44100AndTheRateRatioAt96000)
{
    serveSet(44100);
    serveSet(96000);
    constexpr std::size_t b = 128;
    const Signals x = noiseInputs(1, 4 * b, 7);
    const std::vector<Source> source{{-30.0f, 0.0f, 0.0f}};
    // Both engines get the same noise and sets with the same samples, so the scale is the one
    // thing that may differ.
    rilk::binauralizer at44(&serve), at96(&serve);
    at44.prepare(44100, b, std::vector<std::string>{kTemplate});
    at96.prepare(96000, b, std::vector<std::string>{kTemplate});
    const Signals y44 = render(at44, source, x, 4, b);
    const Signals y96 = render(at96, source, x, 4, b);
    for (std::size_t k = 0; k < 4 * b; ++k) {
        // Unscaled: every value is the float sum itself.
        EXPECT_EQ(y44[0][k], double(float(y44[0][k]))) << k;
        // Exact equality asks that the scale is applied in double, to the finished float sum;
        // scaling in float or any earlier would round differently.
        EXPECT_EQ(y96[0][k], y44[0][k] * (44100.0 / 96000.0)) << k;
    }
}

TEST(Binauralizer, RandomInputMatchesDirectConvolution)
{
    serveSet(48000);
    constexpr std::size_t b = 64;
    rilk::binauralizer engine = preparedEngine(48000, b);
    const Signals x = noiseInputs(1, 12 * b, 3);
    const Signals y = render(engine, {{-90.0f, 0.0f, 0.0f}}, x, 12, b, 2);
    expectConvolvedPair(y, x[0], normalisedHrirs(2), 44100.0 / 48000.0, b);
}

TEST(Binauralizer, GroupsFormOutputPairsAndExtraChannelsAreIgnoredOrZero)
{
    serveSet(44100);
    constexpr std::size_t b = 128;
    constexpr std::size_t blocks = 4;
    // (azimuth, elevation, group) and the measurement each must use.
    const std::vector<Source> sources{{-30, 0, 0}, {30, 0, 0}, {0, 0, 0}, {-90, 0, 0}, {90, 0, 1}, {-135, -20, 1}};
    const std::size_t measurement[] = {1, 1, 0, 2, 2, 7};
    const bool swapped[] = {false, true, true, false, true, false};
    Signals x = noiseInputs(8, blocks * b, 11); // inputs 6 and 7 have no source

    // Groups 0 and 1 fill outputs 0 to 3; 4 to 7 stay zero here and must come out as zero, not as
    // the NaN render() starts with.
    Signals expected(8, std::vector<double>(blocks * b, 0.0));
    for (std::size_t i = 0; i < 6; ++i) {
        const Ears ears = normalisedHrirs(measurement[i]);
        const std::size_t pair = 2 * std::size_t(sources[i].group);
        add(expected[pair], delayedConvolution(x[i], swapped[i] ? ears.right : ears.left, 1.0, b));
        add(expected[pair + 1], delayedConvolution(x[i], swapped[i] ? ears.left : ears.right, 1.0, b));
    }

    rilk::binauralizer engine(&serve);
    engine.prepare(44100, b, std::vector<std::string>{kTemplate});
    const Signals y = render(engine, sources, x, blocks, b, 8);
    // Two groups with two ears each make four rows, although eight outputs are offered.
    EXPECT_EQ(Peer::outputRows(engine), 4u);
    for (std::size_t c = 0; c < 8; ++c)
        expectClose(y[c], expected[c], "output " + std::to_string(c));

    // Fewer outputs than R: only those are written.
    rilk::binauralizer fewer(&serve);
    fewer.prepare(44100, b, std::vector<std::string>{kTemplate});
    const Signals three = render(fewer, sources, x, blocks, b, 3);
    for (std::size_t c = 0; c < 3; ++c)
        expectClose(three[c], expected[c], "first outputs " + std::to_string(c));
}

TEST(Binauralizer, FewerOutputArraysThanPairsLeaveTheRestUntouched)
{
    serveSet(44100);
    constexpr std::size_t b = 64;
    rilk::binauralizer engine(&serve);
    engine.prepare(44100, b, std::vector<std::string>{kTemplate});
    const Signals x = noiseInputs(6, b, 5);
    std::vector<const double*> in;
    for (const auto& v : x)
        in.push_back(v.data());
    // -7 is a marker that tells an untouched array from a silent one; y[3] is in the pointer array
    // but beyond the count of 3 given to process().
    Signals y(4, std::vector<double>(b, -7.0));
    std::vector<double*> out;
    for (auto& v : y)
        out.push_back(v.data());
    const float az[] = {-11, 11, -20, 20, -30, 30}, el[] = {-3, -3, 0, 0, 5, 5}, groups[] = {0, 0, 0, 0, 1, 1};
    engine.setsources(az, el, {}, groups);
    engine.process(in.data(), 6, out.data(), 3);
    EXPECT_EQ(y[3], std::vector<double>(b, -7.0));
    EXPECT_NE(y[2], std::vector<double>(b, -7.0));
}

struct SilenceCase {
    const char* name;
    int rate;
    int blockSize;
    std::size_t sources;
    bool refusedSet;
    bool embedded; // the embedded sets instead of the fixture
};

// Two kinds of silence are told apart: a rate without a set passes quietly, while a set that is
// refused prints an error. In both cases, and with block sizes that have no whole half-block hop,
// process() still has to write zeros to the outputs.
TEST(Binauralizer, UnsupportedRatesNoSourcesRefusedSetsAndOddBlocksRenderSilence)
{
    const SilenceCase cases[] = {
        {"22050 Hz has no embedded set", 22050, 256, 6, false, true},
        {"176400 Hz has no embedded set", 176400, 256, 6, false, true},
        {"32000 Hz has no embedded set", 32000, 256, 6, false, true},
        {"no sources", 44100, 256, 0, false, false},
        {"a set the reader refuses", 48000, 256, 6, true, false},
        {"an odd block size", 44100, 255, 6, false, false},
        {"a block of one sample", 44100, 1, 6, false, false},
    };
    for (const SilenceCase& c : cases) {
        serveSet(c.rate);
        if (c.refusedSet)
            served()["fixture_48000_bino"].resize(100);
        rilk::binauralizer engine = c.embedded ? rilk::binauralizer() : rilk::binauralizer(&serve);
        const std::vector<std::string> templates{c.embedded ? "hrtf_music_hd_%i_bino" : kTemplate};
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(engine.prepare(c.rate, c.blockSize, templates)) << c.name;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("Error in") != std::string::npos, c.refusedSet) << c.name;
        if (c.refusedSet) {
            EXPECT_EQ(Peer::loadedSets(engine), 0u) << c.name;
        }
        const std::vector<Source> sources(c.sources, Source{-30.0f, 0.0f, 0.0f});
        Signals y;
        // The inputs are noise and render() starts from NaN, so exact zeros mean the engine wrote
        // silence itself.
        EXPECT_NO_THROW(
            y = render(engine, sources, noiseInputs(6, 2 * std::size_t(c.blockSize), 1), 2, std::size_t(c.blockSize)))
            << c.name;
        for (const auto& channel : y)
            EXPECT_EQ(channel, std::vector<double>(channel.size(), 0.0)) << c.name;
    }
    serveSet(48000);
}

// Elevations below -90 degrees are clamped to the lower pole before the
// look-up. In a set that holds a measurement at the pole and one at
// (210, -80), where an unclamped -100 degrees at 30 would fold to, a source
// at -30 degrees and -100 uses the pole's.
TEST(Binauralizer, AnElevationBelowMinusNinetyUsesTheLowerPolesMeasurement)
{
    std::vector<testsupport::DirectionDegrees> directions = testsupport::syntheticDirections();
    directions.push_back({0.0f, -90.0f});   // measurement 8
    directions.push_back({210.0f, -80.0f}); // measurement 9
    served()["pole_44100_bino"] =
        testsupport::binoStream(testsupport::syntheticHrirSet(44100, 8, directions), testsupport::Stored::scrambled);
    constexpr std::size_t b = 128;
    const Signals x = noiseInputs(1, 3 * b, 12);
    for (const float elevation : {-100.0f, -90.0f, -170.0f}) {
        SCOPED_TRACE(elevation);
        rilk::binauralizer engine(&serve);
        engine.prepare(44100, b, std::vector<std::string>{"pole_%i_bino"});
        const Signals y = render(engine, {{-30.0f, elevation, 0}}, x, 3, b, 2);
        // The directions have to be passed on: the two added measurements count towards the peaks
        // by which the whole set is normalised.
        expectConvolvedPair(y, x[0], normalisedHrirs(8, 8, directions), 1.0, b);
    }
}

// Each source's gain scales its frames: 0.5 x gain x (44100 / rate) x the
// convolution. (The renderer's own subpatcher gives no gains; every gain is
// then 1.)
TEST(Binauralizer, EachSourcesGainScalesItsConvolution)
{
    serveSet(44100);
    constexpr std::size_t b = 128;
    rilk::binauralizer engine = preparedEngine(44100, b);
    const Signals x = noiseInputs(2, 4 * b, 21);
    // The two sources go to separate pairs, so neither gain can hide behind the other. The 0 asks
    // for all inputs, as in render().
    const Signals y = render(engine, {{-30.0f, 0, 0}, {-90.0f, 0, 1}}, x, 4, b, 4, 0, {0.25f, 3.0f});
    expectConvolvedPair({y[0], y[1]}, x[0], normalisedHrirs(1), 0.25, b);
    expectConvolvedPair({y[2], y[3]}, x[1], normalisedHrirs(2), 3.0, b);
}

// The sample rate becomes whole hertz by truncation: 44100.9 Hz renders with
// the 44100 Hz set at the scale 44100 / 44100, and 44099.9 Hz looks for a
// 44099 Hz set, which there is none of.
TEST(Binauralizer, TheSampleRateIsTruncatedToWholeHertz)
{
    // With no set at 44099 or 44101, rounding instead of truncating would show: 44100.9 would fall
    // silent and 44099.9 would sound with the 44100 set.
    served().erase("fixture_44099_bino");
    serveSet(44100);
    served().erase("fixture_44101_bino");
    constexpr std::size_t b = 128;
    const Signals x = noiseInputs(1, 3 * b, 8);
    rilk::binauralizer above = preparedEngine(44100.9, b);
    expectConvolvedPair(render(above, {{-30.0f, 0, 0}}, x, 3, b, 2), x[0], normalisedHrirs(1), 1.0, b);
    rilk::binauralizer below(&serve);
    below.prepare(44099.9, int(b), std::vector<std::string>{kTemplate});
    for (const auto& channel : render(below, {{-30.0f, 0, 0}}, x, 3, b, 2))
        EXPECT_EQ(channel, std::vector<double>(channel.size(), 0.0));
}

TEST(Binauralizer, ANonFiniteAzimuthSilencesOnlyItsSource)
{
    serveSet(44100);
    constexpr std::size_t b = 128;
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        rilk::binauralizer engine = preparedEngine(44100, b);
        const Signals x = noiseInputs(2, 3 * b, 9);
        // Both sources share one pair, so a NaN that got into the sums would spoil the good
        // source's output as well.
        const Signals y = render(engine, {{bad, 0, 0}, {-30, 0, 0}}, x, 3, b, 2);
        expectConvolvedPair(y, x[1], normalisedHrirs(1), 1.0, b);
    }
}

TEST(Binauralizer, ANaNElevationCountsAsTheUpperPole)
{
    serveSet(44100);
    constexpr std::size_t b = 128;
    rilk::binauralizer engine = preparedEngine(44100, b);
    const Signals x = noiseInputs(1, 3 * b, 4);
    const Signals y = render(engine, {{-30, std::numeric_limits<float>::quiet_NaN(), 0}}, x, 3, b, 2);
    expectConvolvedPair(y, x[0], normalisedHrirs(5), 1.0, b); // the top measurement
}

TEST(Binauralizer, ABlockSizeChangeGrowsTheTransformAndStillRendersTheGoldenOutput)
{
    serveSet(44100);
    rilk::binauralizer engine(&serve);
    // Hops of B/2 = 128 samples and one partition of B/2 >= 8 taps: M = B.
    engine.prepare(44100, 256, std::vector<std::string>{kTemplate});
    EXPECT_EQ(Peer::fftSize(engine), 256u);
    EXPECT_EQ(Peer::partitions(engine), 1u);
    // Renders once at the small size, so the change that follows meets an engine in use and not a
    // fresh one.
    render(engine, {{-30, 0, 0}}, silentInputs(1, 2 * 256), 2, 256, 2);

    engine.prepare(44100, 2048, std::vector<std::string>{kTemplate});
    EXPECT_EQ(Peer::fftSize(engine), 2048u);
    EXPECT_EQ(Peer::outputSpectrumBins(engine), 1025u);
    const Signals x = noiseInputs(1, 3 * 2048, 21);
    const Signals y = render(engine, {{-30, 0, 0}}, x, 3, 2048, 2);
    expectConvolvedPair(y, x[0], normalisedHrirs(1), 1.0, 2048);
}

TEST(Binauralizer, ARateChangeLoadsTheNewSetAndResizesTheOutputSpectra)
{
    serveSet(44100, 128);
    serveSet(96000, 279);
    // B = 256: hops of 128 samples. 128 taps fit one partition of 128 (M =
    // 256); 279 taps take three (M = 256: 10 x 256 x 8 + 12 x 3 x 129 =
    // 25124 units against 10 x 512 x 9 + 12 x 257 = 49164 for one partition
    // of 384 with M = 512), so the output spectra hold three hops of R = 2
    // rows.
    rilk::binauralizer engine(&serve);
    engine.prepare(44100, 256, std::vector<std::string>{kTemplate});
    EXPECT_EQ(Peer::fftSize(engine), 256u);
    render(engine, {{-30, 0, 0}}, silentInputs(1, 2 * 256), 2, 256, 2);
    // 256 / 2 + 1 bins, and one hop of two rows, as one partition holds all 128 taps.
    EXPECT_EQ(Peer::outputSpectrumBins(engine), 129u);
    EXPECT_EQ(Peer::outputSpectrumRows(engine), 2u);

    engine.prepare(96000, 256, std::vector<std::string>{kTemplate});
    EXPECT_EQ(Peer::fftSize(engine), 256u);
    EXPECT_EQ(Peer::partitions(engine), 3u);
    // The 44100 Hz set has been dropped, not kept beside the new one.
    EXPECT_EQ(Peer::loadedSets(engine), 1u);
    Signals x = silentInputs(1, 4 * 256);
    // The impulse falls in the second block; its response runs from 300 + 128 = 428 to 706, within
    // the 1024 samples rendered, and spans all three partitions.
    x[0][300] = 1.0;
    const Signals y = render(engine, {{-30, 0, 0}}, x, 4, 256, 2);
    EXPECT_EQ(Peer::outputSpectrumBins(engine), 129u);
    EXPECT_EQ(Peer::outputSpectrumRows(engine), 3u * 2u);
    const Ears ears = normalisedHrirs(1, 279);
    std::vector<double> left(4 * 256, 0.0);
    for (std::size_t t = 0; t < 279 && 300 + 128 + t < left.size(); ++t)
        left[300 + 128 + t] = 0.5 * (44100.0 / 96000.0) * ears.left[t];
    expectClose(y[0], left, "left after the change");
    serveSet(44100);
    serveSet(96000);
}

TEST(Binauralizer, SelectingAnotherLoadedSetTransformsItForItsOwnTapCount)
{
    serveSet(44100, 8);
    served()["long_44100_bino"] =
        testsupport::binoStream(testsupport::syntheticHrirSet(44100, 279), testsupport::Stored::scrambled);
    constexpr std::size_t b = 64;
    rilk::binauralizer engine(&serve);
    // Both sets loaded, the 8-tap one last and rendered.
    engine.prepare(44100, b, std::vector<std::string>{"long_%i_bino", kTemplate});
    EXPECT_EQ(Peer::loadedSets(engine), 2u);
    // 8 taps fit into one partition of B / 2 = 32, so the spectra made here are of no use for the
    // long set selected next, which needs 279 / 32, rounded up to 9.
    EXPECT_EQ(Peer::partitions(engine), 1u);

    engine.prepare(44100, b, std::vector<std::string>{"long_%i_bino"});
    EXPECT_EQ(Peer::partitions(engine), 9u); // 279 taps in partitions of 32
    // 640 samples, more than the 32 of delay and the 279 taps together, so all nine partitions are
    // heard.
    const std::size_t blocks = 10;
    const Signals x = noiseInputs(1, blocks * b, 31);
    const Signals y = render(engine, {{-90.0f, 0.0f, 0.0f}}, x, blocks, b, 2);
    expectConvolvedPair(y, x[0], normalisedHrirs(2, 279), 1.0, b);
    served().erase("long_44100_bino");
}

TEST(Binauralizer, NoBlockAllocatesAfterAPrepareIncludingRateAndSizeChanges)
{
    serveSet(44100);
    serveSet(48000);
    serveSet(96000, 279); // nine partitions at B = 64
    rilk::binauralizer engine(&serve);
    // The buffers are made once, at the largest block size, so the counted part below allocates
    // nothing of its own.
    const Signals x = noiseInputs(6, 2048, 8);
    Signals y(6, std::vector<double>(2048));
    std::vector<const double*> in;
    std::vector<double*> out;
    for (std::size_t c = 0; c < 6; ++c) {
        in.push_back(x[c].data());
        out.push_back(y[c].data());
    }
    const float az[] = {-11, 11, -20, 20, -30, 30}, el[] = {-3, -3, 0, 0, 5, 5}, groups[] = {0, 0, 0, 0, 1, 1};
    // The steps change the rate alone, the size alone and both, growing and shrinking, down to a
    // hop of one sample at B = 2.
    const struct {
        int rate, block;
    } steps[] = {{44100, 256}, {48000, 256}, {48000, 2048}, {44100, 64}, {96000, 64}, {96000, 2}};
    for (const auto& step : steps) {
        engine.prepare(step.rate, step.block, std::vector<std::string>{kTemplate});
        // Counting starts after prepare(), which may allocate; setsources() and process() may not.
        testsupport::ScopedAllocationCount count;
        // One source fewer in each block, so the blocks also cover sources that leave; counting
        // down stops at 1, before the unsigned value could wrap.
        for (std::size_t sources = 6; sources >= 1; --sources) {
            engine.setsources(std::span(az, sources), std::span(el, sources), {}, std::span(groups, sources));
            engine.process(in.data(), 6, out.data(), 6);
        }
        EXPECT_EQ(count.allocations(), 0u) << step.rate << " Hz, B = " << step.block;
    }
    serveSet(96000);
}

// One block's sources for the frame-by-frame reference: their number, how
// many of them have an input, and each one's HRIR pair in the fixture set.
struct Heard {
    std::size_t measurement;
    bool swapped;
    bool audible = true; // false: a non-finite azimuth, the source adds nothing
    std::size_t group = 0;
};
struct BlockSources {
    std::vector<Heard> sources;
    // The number of inputs given to process(): below the number of sources, the last sources
    // repeat their frame; above it, the extra inputs are ignored.
    std::size_t inputs;
};

// The renderer as its frames describe it, in double at 44100 Hz: at hop p
// of B/2 samples a source with input frames its last B/2 heard samples and
// the hop's B/2 new ones, scaled by 0.5 (a source without input keeps its
// last frame; a source that is gone forgets its samples), windows the frame
// by sin^2(pi j / B) and adds its convolution with the HRIR pair of hop p's
// block to its pair's outputs from sample p x B/2 on.
Signals frameByFrame(const std::vector<BlockSources>& blocks, const Signals& x, std::size_t b, std::size_t taps,
                     std::size_t outputCount)
{
    const std::size_t h = b / 2;
    const std::size_t length = blocks.size() * b;
    Signals y(outputCount, std::vector<double>(length, 0.0));
    // One frame per channel of x, so no block may name more sources than x has channels. The zeros
    // are the silence before the first sample.
    std::vector<std::vector<double>> frames(x.size(), std::vector<double>(b, 0.0));
    for (std::size_t p = 0; p < 2 * blocks.size(); ++p) {
        // Two hops per block, so both halves of a block use the same sources.
        const BlockSources& block = blocks[p / 2];
        // A source that comes back later starts from silence and not from its old samples. What it
        // already added to y stays, so its last frame rings out.
        for (std::size_t i = block.sources.size(); i < x.size(); ++i)
            frames[i].assign(b, 0.0);
        for (std::size_t i = 0; i < block.sources.size(); ++i) {
            if (i < block.inputs) {
                // Moves the newer half to the front; the hop's new samples then fill the back
                // half.
                std::copy(frames[i].begin() + std::ptrdiff_t(h), frames[i].end(), frames[i].begin());
                for (std::size_t j = 0; j < h; ++j)
                    frames[i][h + j] = 0.5 * x[i][p * h + j];
            }
            const Heard& heard = block.sources[i];
            // Skipped only after the frame has been updated: a source muted for a block by its
            // azimuth goes on with the right samples when it is heard again.
            if (!heard.audible)
                continue;
            const Ears ears = normalisedHrirs(heard.measurement, taps);
            const std::vector<double>* ear[2] = {heard.swapped ? &ears.right : &ears.left,
                                                 heard.swapped ? &ears.left : &ears.right};
            for (std::size_t j = 0; j < b; ++j) {
                // Two frames overlap at a sample, B/2 apart, and their sin^2 weights add up to 1:
                // with B = 64, j = 16 and j = 48 weigh 0.5 each. A source that stays put thus
                // gives the plain convolution, B/2 samples late, and one that changes is
                // crossfaded over B/2 samples.
                const double s = std::sin(std::numbers::pi * double(j) / double(b));
                const double v = s * s * frames[i][j];
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::size_t t = 0; t < taps && p * h + j + t < length; ++t)
                        y[2 * heard.group + c][p * h + j + t] += v * (*ear[c])[t];
            }
        }
    }
    return y;
}

// Renders blocks with the sources each block names, source i at the
// fixture direction that selects its HRIR pair.
Signals renderBlocks(rilk::binauralizer& engine, const std::vector<BlockSources>& blocks, const Signals& x,
                     std::size_t b, std::size_t outputCount)
{
    Signals y(outputCount, std::vector<double>(blocks.size() * b));
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        std::vector<float> az, el, groups;
        for (const Heard& heard : blocks[k].sources) {
            // (measurement, swapped) -> input azimuth: 1 is (30, 0) and 2 is (90, 0);
            // a negative input azimuth uses the set directly.
            const float side = heard.measurement == 1 ? 30.0f : 90.0f;
            // Knows measurements 1 and 2 only; another one would be rendered at 90 degrees. A NaN
            // azimuth silences the source while it keeps its place in the list.
            az.push_back(!heard.audible ? std::numeric_limits<float>::quiet_NaN() : heard.swapped ? side : -side);
            el.push_back(0.0f);
            groups.push_back(float(heard.group));
        }
        std::vector<const double*> in;
        std::vector<double*> out;
        for (const auto& channel : x)
            in.push_back(channel.data() + k * b);
        for (auto& channel : y)
            out.push_back(channel.data() + k * b);
        engine.setsources(az, el, {}, groups);
        engine.process(in.data(), blocks[k].inputs, out.data(), outputCount);
    }
    return y;
}

void expectFrameByFrame(const std::vector<BlockSources>& blocks, std::size_t b, std::size_t taps, const char* what)
{
    serveSet(44100, taps);
    rilk::binauralizer engine = preparedEngine(44100, b);
    // Two input channels and four outputs bound what blocks may ask for: at most two sources, in
    // groups 0 and 1.
    const Signals x = noiseInputs(2, blocks.size() * b, 17);
    const Signals y = renderBlocks(engine, blocks, x, b, 4);
    const Signals expected = frameByFrame(blocks, x, b, taps, 4);
    for (std::size_t c = 0; c < 4; ++c)
        expectClose(y[c], expected[c], std::string(what) + ", output " + std::to_string(c));
    serveSet(44100);
}

TEST(Binauralizer, EveryConvolutionPlanRendersTheDelayedConvolution)
{
    // The sizes reach both ends: one partition for the whole HRIR, and hops so short that a
    // partition covers several of them. The delay stays B / 2 in each plan, which is one sample at
    // B = 2.
    const struct {
        const char* name;
        std::size_t b, taps;
    } cases[] = {
        {"B 64, 8 taps: one partition", 64, 8},
        {"B 64, 279 taps: nine partitions of 32", 64, 279},
        {"B 2, 8 taps: partitions of 3 taps, 3 hops apart", 2, 8},
        {"B 2, 279 taps: partitions of 7 taps, 7 hops apart", 2, 279},
        {"B 96 (not a power of two), 8 taps: M = 128", 96, 8},
        {"B 96, 279 taps", 96, 279},
        {"B 6, 279 taps: partitions of 4 hops of 3 samples", 6, 279},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveSet(44100, c.taps);
        rilk::binauralizer engine = preparedEngine(44100, c.b);
        // Enough samples for the delay, all taps and some more: B = 2 with 279 taps gives (279 +
        // 6) / 2 + 2 = 144 blocks, that is 288 samples. With far fewer blocks the last partitions
        // would not be heard.
        const std::size_t blocks = (c.taps + 3 * c.b) / c.b + 2;
        const Signals x = noiseInputs(1, blocks * c.b, 29);
        const Signals y = render(engine, {{-90.0f, 0.0f, 0.0f}}, x, blocks, c.b, 2);
        expectConvolvedPair(y, x[0], normalisedHrirs(2, c.taps), 1.0, c.b);
    }
    serveSet(44100);
}

TEST(Binauralizer, ADirectionChangeCrossfadesTheHrirPairsOverHalfABlock)
{
    const Heard at30{1, false}, mirrored30{1, true}, at90{2, false}, silent{1, false, false};
    // The blocks exchange the ears, move to another measurement, fall silent and come back. At the
    // first change with B = 64, the last old frame covers samples 32 to 95 and the first new one
    // 64 to 127, so both sound from 64 to 95. The unchanged blocks at the end let later partitions
    // sound too.
    const std::vector<BlockSources> blocks{
        {{at30}, 1}, {{mirrored30}, 1}, {{at90}, 1}, {{at90}, 1}, {{silent}, 1},
        {{at30}, 1}, {{at30}, 1},       {{at30}, 1}, {{at30}, 1},
    };
    expectFrameByFrame(blocks, 64, 8, "one partition");
    expectFrameByFrame(blocks, 64, 279, "nine partitions");
    expectFrameByFrame(blocks, 2, 8, "partitions three hops apart");
}

TEST(Binauralizer, ASourceThatChangesGroupMovesToTheOtherPairOverHalfABlock)
{
    // left and right differ in the group alone, so the move is what is tested; other stays in
    // group 1, where the moving source has to be added to it and taken away again.
    const Heard left{1, false, true, 0}, right{1, false, true, 1}, other{2, true, true, 1};
    const std::vector<BlockSources> blocks{
        {{left, other}, 2}, {{right, other}, 2}, {{right, other}, 2}, {{left, other}, 2}, {{left, other}, 2},
        {{left, other}, 2}, {{left, other}, 2},  {{left, other}, 2},  {{left, other}, 2},
    };
    expectFrameByFrame(blocks, 64, 8, "one partition");
    expectFrameByFrame(blocks, 64, 279, "nine partitions");
}

TEST(Binauralizer, ASourceWithoutInputRepeatsItsLastFrameEveryHop)
{
    const Heard a{1, false}, b{2, true};
    // With one input for blocks 2 and 3, b repeats the frame of hop 3 through hops 4 to 7. Its
    // input during those blocks is not heard, and in block 4 the new samples follow the newer half
    // of the old frame.
    const std::vector<BlockSources> blocks{
        {{a, b}, 2}, {{a, b}, 2}, {{a, b}, 1}, {{a, b}, 1}, {{a, b}, 2}, {{a, b}, 2},
        {{a, b}, 2}, {{a, b}, 2}, {{a, b}, 2}, {{a, b}, 2}, {{a, b}, 2}, {{a, b}, 2},
    };
    expectFrameByFrame(blocks, 64, 8, "one partition");
    expectFrameByFrame(blocks, 64, 279, "nine partitions");
}

TEST(Binauralizer, ASourceThatLeavesStillSoundsToTheEndOfItsLastFrame)
{
    const Heard a{1, false}, b{2, true};
    // b is gone from block 2: at B = 64 its last frame runs from sample 96 to 159, 32 samples into
    // that block, and the HRIR tail follows. The second input is still given meanwhile and has to
    // be ignored. Back in block 4, b starts from an empty frame.
    const std::vector<BlockSources> blocks{
        {{a, b}, 2}, {{a, b}, 2}, {{a}, 2}, {{a}, 2}, {{a, b}, 2}, {{a, b}, 2},
        {{a}, 2},    {{a}, 2},    {{a}, 2}, {{a}, 2}, {{a}, 2},    {{a}, 2},
    };
    expectFrameByFrame(blocks, 64, 8, "one partition");
    expectFrameByFrame(blocks, 64, 279, "nine partitions");
}

TEST(Binauralizer, EmbeddedSetsAt48kPutASourceAt90DegreesOnItsSide)
{
    constexpr std::size_t b = 512;
    for (const float azimuth : {90.0f, -90.0f}) {
        // Made without a look-up function, so the engine uses the embedded sets.
        rilk::binauralizer engine;
        engine.prepare(48000, b, std::vector<std::string>{"hrtf_music_hd_%i_bino"});
        const Signals x = noiseInputs(1, 8 * b, 13);
        const Signals y = render(engine, {{azimuth, 0, 0}}, x, 8, b, 2);
        double energy[2] = {0, 0};
        for (std::size_t c = 0; c < 2; ++c)
            for (double v : y[c])
                energy[c] += v * v;
        // 6 dB is about four times the energy. A source at +90 degrees has to favour output 1, the
        // right ear, and one at -90 degrees output 0, which settles the sign of the azimuth.
        const double rightOverLeftDb = 10.0 * std::log10(energy[1] / energy[0]);
        if (azimuth > 0)
            EXPECT_GE(rightOverLeftDb, 6.0);
        else
            EXPECT_LE(rightOverLeftDb, -6.0);
    }
}

} // namespace

} // namespace binauralizer_test
