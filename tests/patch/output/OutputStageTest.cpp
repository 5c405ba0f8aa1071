// "OUT": the stage's routing, gains and start-up, and its steady blocks.
#include "StageHarness.h"

#include "testsupport/AllocationCounter.h"
#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace output_stage_test {

namespace {

using testsupport::Signals;

// A stage set up as the top level does it, at `rate`, without its start-up events.
struct Stage {
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_709 out;

    // A bare stage at this point is set up but has had no start-up events and no settings. Tests
    // that need sound call startUp() or send the settings themselves.
    explicit Stage(double rate = 48000, PRT::Index maxBlock = 512)
    {
        testsupport::setUpBlock(out, engine, rate, maxBlock);
    }
    // The start-up events and the start-up settings of the control store
    // and the top level (Volume and the Style gain at 0 dB).
    void startUp()
    {
        // The events come first and the settings after them, so the values below are the last ones
        // the stage receives. fireClocks delivers only events due by engine.now, including those
        // scheduled by other events for no later.
        out.onStartup();
        testsupport::fireClocks(engine);
        out.set_gain1_list(PRT::list{3.758374});
        out.set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 2});
        out.set_gain2(1);
        out.set_gain3(1);
        out.set_tone_list(PRT::list{20, 20000, 800, 0});
        out.ext.set_ext_list(PRT::list{1, 1, 2000, 0.17, 20, 0.5, 3000, 0.8});
    }
    Signals run(const Signals& in)
    {
        // The block is processed before the time moves, so the stage sees the block's start time.
        // 512 samples at 48 kHz then move the clock by 10.667 ms. Clock events that come due
        // meanwhile are not delivered here.
        Signals result = testsupport::runBlock(out, in);
        engine.now += static_cast<double>(in[0].size()) * 1000.0 / out.currentSampleRate();
        return result;
    }
};

// `start` is the index of the first sample, so calls with 0, 512, 1024 give one unbroken wave. The
// two channels differ in frequency and phase, which makes swapped or mixed channels show up. The
// time base is fixed at 48 kHz.
Signals twoSines(std::size_t n, std::size_t start, double amplitude = 0.5)
{
    Signals in(2, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(start + i) / 48000;
        in[0][i] = amplitude * std::sin(2 * 3.14159265358979323846 * 440 * t);
        in[1][i] = amplitude * std::sin(2 * 3.14159265358979323846 * 1230 * t + 0.4);
    }
    return in;
}

TEST(OutputStage, SilentBeforeItsStartUpSettings)
{
    Stage stage;
    // The input is loud, so exact zeros at the output can only come from the stage and not from a
    // quiet signal.
    const Signals out = stage.run(twoSines(256, 0, 0.9));
    EXPECT_EQ(out, (Signals{testsupport::constant(256, 0), testsupport::constant(256, 0)}));
}

// With a0 = 1, EXT at 0 (its input), the bands bypassed and LIM in mode 1,
// the output is the tone filters' output times the three gains in order,
// left staying left.
TEST(OutputStage, WithTransparentBlocksTheOutputIsTheToneFiltersOutputTimesTheGains)
{
    struct Row {
        double g1, g2, g3;
        PRT::list tone;
    };
    // The first row tests the tone filters at unity gain, the second the gains: 2 * 0.5 * 0.25 =
    // 0.25. Scaling a normal double by a power of two does not round, so the comparison below can
    // be exact.
    for (const Row& r : {Row{1, 1, 1, {100, 5000, 1000, 6}}, Row{2, 0.5, 0.25, {20, 20000, 1000, 0}}}) {
        Stage stage;
        stage.out.set_prefilter_coefficients(PRT::list{1, 0, 0, 0, 0});
        stage.out.set_gain1_list(PRT::list{r.g1});
        stage.out.set_gain2(r.g2);
        stage.out.set_gain3(r.g3);
        stage.out.set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 1});
        stage.out.ext.set_line_segments(PRT::list{0});
        // Silence is used here because it leaves no signal history in the filters. The stage must
        // meet the first sine block in the same state as the fresh `alone` below.
        for (int b = 0; b < 4; ++b)
            stage.run(Signals(2, testsupport::constant(512, 0))); // the crossfade reaches 0
        stage.out.set_tone_list(r.tone);
        // The reference is the tone block by itself, given the same rate, block size and list.
        // Both carry their filter state across the three blocks, so a difference in state would
        // also show in the later ones.
        testsupport::Bound<VRB::PRTSubpatcher_666> alone(48000, 512);
        alone.block.set_tone_list(r.tone);
        for (std::size_t b = 0; b < 3; ++b) {
            const Signals in = twoSines(512, 512 * b);
            const Signals toned = alone.run(in);
            const Signals out = stage.run(in);
            for (std::size_t c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < 512; ++i)
                    ASSERT_EQ(out[c][i], toned[c][i] * r.g1 * r.g2 * r.g3) << r.g1 << " " << c << " " << i;
        }
    }
}

// An empty gain-1 list sets both first gains to 0: the stage falls silent
// whatever gain 1 was before.
TEST(OutputStage, AnEmptyGainOneListSilencesBothChannels)
{
    Stage stage;
    stage.out.set_prefilter_coefficients(PRT::list{1, 0, 0, 0, 0});
    stage.out.set_gain1_list(PRT::list{2});
    stage.out.set_gain2(1);
    stage.out.set_gain3(1);
    stage.out.set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 1});
    stage.out.set_tone_list(PRT::list{20, 20000, 1000, 0});
    stage.out.ext.set_line_segments(PRT::list{0});
    for (int b = 0; b < 4; ++b)
        stage.run(twoSines(512, 512 * static_cast<std::size_t>(b))); // the crossfade reaches 0
    // The four blocks above ended at sample 2048, so the sines go on without a jump.
    const Signals sounding = stage.run(twoSines(512, 2048));
    // Both channels must be audible before the empty list is sent. Otherwise the silence expected
    // at the end would prove nothing.
    ASSERT_GT(std::abs(sounding[0][100]), 0.1);
    ASSERT_GT(std::abs(sounding[1][100]), 0.1);
    stage.out.set_gain1_list(PRT::list{});
    EXPECT_EQ(testsupport::OutputPeer::gain1(stage.out), (std::array<double, 2>{0, 0}));
    EXPECT_TRUE(testsupport::OutputPeer::gain1List(stage.out).empty());
    // The new gain holds from the first sample of the next block, with no fade and no tail, so the
    // comparison with zeros is exact.
    EXPECT_EQ(stage.run(twoSines(512, 2560)), (Signals{testsupport::constant(512, 0), testsupport::constant(512, 0)}));
}

TEST(OutputStage, TheGainBoxAndLongCoefficientListsChangeNoSignalBeyondTheirOwn)
{
    Stage stage;
    // Of seven values the first five are used. The two-value list that follows replaces only the
    // first two, so 1 2 3 4 5 becomes 9 8 3 4 5. Reading the right channel then also proves that
    // the first list reached it.
    stage.out.set_prefilter_coefficients(PRT::list{1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(testsupport::OutputPeer::prefilterLeft(stage.out), (std::array<double, 5>{1, 2, 3, 4, 5}));
    stage.out.set_prefilter_coefficients(PRT::list{9, 8});
    EXPECT_EQ(testsupport::OutputPeer::prefilterRight(stage.out), (std::array<double, 5>{9, 8, 3, 4, 5}));
    stage.out.set_gain2(0.5);
    // The message is addressed by the hashes of its tag and object id. The 4 ends up in the box as
    // a one-element list, while gain 2 keeps 0.5 on both channels.
    stage.out.onNumberMessage(PRT::tagHash("listin"), PRT::tagHash("OUT/message_obj-87"), 0, 4);
    EXPECT_EQ(testsupport::OutputPeer::gainBox(stage.out), PRT::list{4});
    EXPECT_EQ(testsupport::OutputPeer::gain2(stage.out), (std::array<double, 2>{0.5, 0.5}));
}

TEST(OutputStage, StartUpSettingsMakeSoundWithinTwoSecondsNeverAboveOne)
{
    Stage stage;
    stage.startUp();
    double peakLastHalfSecond = 0, peak = 0;
    for (std::size_t b = 0; b < 188; ++b) { // 2.005 s
        // 0.8 times the first gain of 3.758374 is about 3.0, so the rest of the stage has to hold
        // the level down for the peak to stay within 1.
        const Signals out = stage.run(twoSines(512, 512 * b, 0.8));
        for (const auto& channel : out)
            for (double v : channel) {
                // This check must come before the maxima: std::max(peak, NaN) returns `peak`, so a
                // NaN would otherwise pass unnoticed.
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::abs(v));
                // Block 140 starts at 140 * 512 / 48000 = 1.49 s, which leaves about half a second
                // to measure.
                if (b >= 140)
                    peakLastHalfSecond = std::max(peakLastHalfSecond, std::abs(v));
            }
    }
    EXPECT_GT(peakLastHalfSecond, 0.1);
    EXPECT_LE(peak, 1.0);
}

TEST(OutputStage, FiniteInputGivesFiniteOutput)
{
    Stage stage;
    stage.startUp();
    stage.out.set_style_input_list(PRT::list{-100});
    // The fixed seed repeats the same noise on each run with the same standard library. One
    // generator feeds all 60 blocks, so the noise carries on from block to block.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    for (int b = 0; b < 60; ++b) {
        Signals in(2, std::vector<double>(512));
        for (auto& c : in)
            for (double& v : c)
                v = value(random);
        for (const auto& c : stage.run(in))
            for (double v : c)
                ASSERT_TRUE(std::isfinite(v)) << b;
    }
}

TEST(OutputStage, SteadyBlocksAndWarmedMessagePathsAllocateNothing)
{
    Stage stage;
    stage.startUp();
    // The lists are built here, ahead of the counter, so that only the work of passing them on is
    // measured.
    const PRT::list band{2, 2, 2, 4, 1000, 6, 0.7, 6, 8000, -6, 1};
    const PRT::list tone{40, 12000, 900, 3};
    const PRT::list style{-20};
    const PRT::list ext{0, 1, 3000, 0.2, 15, 0.4, 5000, 0.7};
    const PRT::list lim{0, -1, 4, -0.5, 3, 1000, 0.5, 2};
    const PRT::list ramp{0.5};
    const PRT::list gain1{3.758374};
    const auto messages = [&] {
        // The casts give the braced list a single element type, so one loop can reach the three
        // bands.
        for (VRB::EqBandCore* b : {static_cast<VRB::EqBandCore*>(&stage.out.equaliser.band3),
                                   static_cast<VRB::EqBandCore*>(&stage.out.equaliser.band2),
                                   static_cast<VRB::EqBandCore*>(&stage.out.equaliser.band1)}) {
            b->set_routeA_list(band);
            b->set_routeB_list(band);
        }
        stage.out.set_tone_list(tone);
        stage.out.set_style_input_list(style);
        stage.out.ext.set_ext_list(ext);
        stage.out.set_out_ext_value(0);
        stage.out.set_lim_list(lim);
        stage.out.set_gain1_list(gain1);
        stage.out.set_gain2(0.9);
        stage.out.ext.set_line_segments(ramp);
    };
    const Signals in = twoSines(512, 0);
    Signals out(2, std::vector<double>(512));
    // process() is called directly on buffers made in advance. runBlock returns new vectors, and
    // their allocations would be counted as the stage's.
    const double* inputs[] = {in[0].data(), in[1].data()};
    double* outputs[] = {out[0].data(), out[1].data()};
    const auto block = [&] {
        stage.out.process(inputs, 2, outputs, 2, 512);
        stage.engine.now += 512 * 1000.0 / 48000;
    };
    // One uncounted round lets storage that grows on first use reach its size. It has to send the
    // same messages as the counted rounds, or a path first used later would be counted cold.
    messages();
    block();
    testsupport::ScopedAllocationCount count;
    for (int b = 0; b < 8; ++b) {
        messages();
        block();
    }
    EXPECT_EQ(count.allocations(), 0u);
}

} // namespace

} // namespace output_stage_test
