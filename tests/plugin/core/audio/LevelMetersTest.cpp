/*
 * Tests a windowed RMS meter on its own, then the level meters that hold peaks and RMS for the
 * input (dry) and output (wet) channels. Samples go in block by block; a full window yields one
 * RMS value, and taking a reading hands out the largest values since the last one and resets them.
 * Most signals are constant levels, so the expected results can be worked out by hand. The last
 * tests check that feeding allocates nothing and that one thread may feed while another reads and
 * clears.
 */
#include "plugin/core/audio/LevelMeters.h"

#include "testsupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace level_meters_test {

namespace {

// Rate and channel count go in before prepareMeter(), which works out the window length from them;
// called with neither set, it leaves a window of 0 samples.
void prepareAt(QV::RmsHistoryMeter& meter, float rate)
{
    meter.setSampleRate(rate);
    meter.setChannelCount(2.0f);
    meter.prepareMeter();
}

TEST(RmsHistoryMeter, WindowLengthFollowsTheSampleRate)
{
    // 40 ms of samples at each rate, for example 44100 x 0.04 = 1764.
    const struct
    {
        float rate;
        int samples;
    } cases[] = {{44100.0f, 1764}, {48000.0f, 1920}, {96000.0f, 3840}};
    for (const auto& c : cases) {
        QV::RmsHistoryMeter meter(40.0f);
        prepareAt(meter, c.rate);
        EXPECT_EQ(meter.getWindowSamples(), c.samples) << c.rate;
        EXPECT_EQ(meter.getNumChannels(), 2);
    }
}

TEST(RmsHistoryMeter, UnpreparedMeterIgnoresSamples)
{
    QV::RmsHistoryMeter meter;
    meter.prepareMeter();
    EXPECT_EQ(meter.getWindowSamples(), 0);
    std::vector<float> loud(5000, 1.0f);
    meter.addMeterSamples(0, loud.data(), 5000);
    EXPECT_EQ(meter.takeLargestRms(0), 0.0f);
}

TEST(RmsHistoryMeter, CompletedWindowsGiveTheirRmsAndPartialWindowsWait)
{
    QV::RmsHistoryMeter meter(40.0f);
    prepareAt(meter, 48000.0f);
    std::vector<float> half(3000, 0.5f);
    meter.addMeterSamples(0, half.data(), 3000);
    // 3000 samples fill one window of 1920 and leave 3000 - 1920 = 1080 in the next, which reports
    // nothing until it is full.
    EXPECT_EQ(meter.getPosition(0), 1080);
    EXPECT_EQ(meter.takeLargestRms(0), 0.5f);
    EXPECT_EQ(meter.takeLargestRms(0), 0.0f); // taken
    EXPECT_EQ(meter.takeLargestRms(1), 0.0f); // the other channel saw nothing

    // 840 more complete the second window.
    std::vector<float> quarter(840, 0.25f);
    // 839 samples leave the window one short, so there is still nothing to take; the single sample
    // after them completes it.
    meter.addMeterSamples(0, quarter.data(), 839);
    EXPECT_EQ(meter.takeLargestRms(0), 0.0f);
    meter.addMeterSamples(0, quarter.data() + 839, 1);
    // The squares of both levels are averaged over the window: (270 + 52.5) / 1920 = 0.168, whose
    // root is about 0.41.
    const double expected = std::sqrt((1080.0 * 0.25 + 840.0 * 0.0625) / 1920.0);
    EXPECT_FLOAT_EQ(meter.takeLargestRms(0), static_cast<float>(expected));
}

TEST(RmsHistoryMeter, GivesTheLargestWindowSinceTheLastTake)
{
    QV::RmsHistoryMeter meter(40.0f);
    prepareAt(meter, 48000.0f);
    const float levels[] = {0.1f, 0.7f, 0.3f};
    for (float level : levels) {
        std::vector<float> window(1920, level);
        meter.addMeterSamples(1, window.data(), 1920);
    }
    // All three windows completed before this take, so 0.7 is held although 0.3 came later.
    EXPECT_FLOAT_EQ(meter.takeLargestRms(1), 0.7f);

    // A sine of amplitude 1 over whole periods: 1/sqrt(2).
    std::vector<float> sine(1920);
    // Ten periods of 192 samples fill the window exactly, so the squares average to 1/2.
    for (int i = 0; i < 1920; ++i)
        sine[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * M_PI * 10.0 * i / 1920.0));
    meter.addMeterSamples(1, sine.data(), 1920);
    EXPECT_NEAR(meter.takeLargestRms(1), 0.70710678f, 1e-6f);
}

TEST(RmsHistoryMeter, SilenceGivesExactlyZero)
{
    QV::RmsHistoryMeter meter(40.0f);
    prepareAt(meter, 44100.0f);
    // 4000 samples complete two windows of 1764, so channel 0 gives a measured zero and not just a
    // missing result.
    std::vector<float> silence(4000, 0.0f);
    meter.addMeterSamples(0, silence.data(), 4000);
    // A null sample pointer must be accepted and leave the channel at 0.
    meter.addMeterSamples(1, nullptr, 4000);
    EXPECT_EQ(meter.takeLargestRms(0), 0.0f);
    EXPECT_EQ(meter.takeLargestRms(1), 0.0f);
}

TEST(RmsHistoryMeter, ClearedWindowDropsWhatWasCollected)
{
    QV::RmsHistoryMeter meter(40.0f);
    prepareAt(meter, 48000.0f);
    std::vector<float> loud(1000, 1.0f), silence(920, 0.0f);
    meter.addMeterSamples(0, loud.data(), 1000);
    // 1000 + 920 samples make exactly one window. Had the clear kept the loud ones, the take below
    // would give sqrt(1000 / 1920), about 0.72.
    meter.clearWindow();
    meter.addMeterSamples(0, silence.data(), 920);
    EXPECT_EQ(meter.takeLargestRms(0), 0.0f);
}

TEST(RmsHistoryMeter, AChannelTheMeterLacksIsIgnored)
{
    QV::RmsHistoryMeter meter(40.0f);
    prepareAt(meter, 48000.0f);
    std::vector<float> loud(1920, 1.0f);
    // 2 and -1 are the nearest indices outside the channels 0 and 1. Each gets a full loud window,
    // so a sample landing in a real channel's window would show as a level.
    meter.addMeterSamples(2, loud.data(), 1920);
    meter.addMeterSamples(-1, loud.data(), 1920);
    EXPECT_EQ(meter.takeLargestRms(0), 0.0f);
    EXPECT_EQ(meter.takeLargestRms(1), 0.0f);
}

// Two channels of constant level with the pointer array the meters take. The pointers refer to
// this object's own vectors, so a copy would still point at the samples of the original.
struct Stereo
{
    std::vector<float> left, right;
    const float* ptrs[2];
    Stereo(int n, float l, float r) : left(static_cast<size_t>(n), l), right(static_cast<size_t>(n), r)
    {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
    }
};

TEST(LevelMeters, PeaksRiseAndSetChanged)
{
    QV::LevelMeters meters;
    meters.prepare(48000.0);
    EXPECT_FALSE(meters.hasChanged());

    Stereo in(256, 0.5f, -0.75f);
    meters.updateInput(in.ptrs, 2, 256);
    EXPECT_TRUE(meters.hasChanged());

    QV::LevelMeters::Reading r;
    ASSERT_TRUE(meters.takeReading(r));
    EXPECT_EQ(r.peakDry[0], 0.5f);
    // The right channel was fed -0.75: a peak is the largest absolute value.
    EXPECT_EQ(r.peakDry[1], 0.75f);
    EXPECT_EQ(r.peakWet[0], 0.0f); // the output meters were not fed
    EXPECT_EQ(r.rmsDry[0], 0.0f);  // no window completed yet
    EXPECT_FALSE(meters.takeReading(r));
}

TEST(LevelMeters, SilenceHoldsPeaksAtTheFloorAndStillCountsAsChangeAfterARead)
{
    QV::LevelMeters meters;
    meters.prepare(48000.0);
    Stereo silence(1920, 0.0f, 0.0f);
    meters.updateOutput(silence.ptrs, 2, 1920);

    QV::LevelMeters::Reading r;
    ASSERT_TRUE(meters.takeReading(r));
    // The floor of 1e-9 tells a channel that was fed silence from one that got no samples, whose
    // peak reads 0.
    EXPECT_EQ(r.peakWet[0], 1e-9f);
    EXPECT_EQ(r.peakWet[1], 1e-9f);
    EXPECT_EQ(r.rmsWet[0], 0.0f);

    // The read reset the peaks to 0, so silence raises them again.
    meters.updateOutput(silence.ptrs, 2, 64);
    EXPECT_TRUE(meters.hasChanged());

    // Unchanged peaks do not set changed.
    ASSERT_TRUE(meters.takeReading(r));
    Stereo loud(64, 0.5f, 0.5f);
    meters.updateInput(loud.ptrs, 2, 64);
    ASSERT_TRUE(meters.takeReading(r));
    meters.updateInput(loud.ptrs, 2, 64);
    ASSERT_TRUE(meters.takeReading(r));
    Stereo quieter(64, 0.25f, 0.25f);
    meters.updateInput(loud.ptrs, 2, 64);
    meters.takeReading(r);
    meters.updateInput(loud.ptrs, 2, 64);
    // A quieter block after a loud one must not lower the peak held for the next reading.
    meters.updateInput(quieter.ptrs, 2, 64);
    ASSERT_TRUE(meters.takeReading(r));
    EXPECT_EQ(r.peakDry[0], 0.5f);
}

TEST(LevelMeters, OnlyTheFirstTwoChannelsAreMetered)
{
    QV::LevelMeters meters;
    meters.prepare(48000.0);
    Stereo mono(1920, 0.5f, 0.0f);
    // With a channel count of 1 the second pointer must not be metered: its silence would raise
    // that peak to 1e-9, not leave it at 0.
    meters.updateInput(mono.ptrs, 1, 1920);
    QV::LevelMeters::Reading r;
    ASSERT_TRUE(meters.takeReading(r));
    EXPECT_EQ(r.peakDry[0], 0.5f);
    EXPECT_EQ(r.peakDry[1], 0.0f);
    EXPECT_EQ(r.rmsDry[0], 0.5f);
    EXPECT_EQ(r.rmsDry[1], 0.0f);
}

TEST(LevelMeters, FeedingAllocatesNothing)
{
    QV::LevelMeters meters;
    meters.prepare(44100.0);
    Stereo in(512, 0.3f, 0.2f);
    QV::LevelMeters::Reading r;
    // Counting starts after the meters and buffers are set up. The 500 blocks hold 256000 samples,
    // enough to complete 145 windows of 1764, so window ends are covered as well.
    testsupport::ScopedAllocationCount count;
    for (int i = 0; i < 500; ++i) {
        meters.updateInput(in.ptrs, 2, 512);
        meters.updateOutput(in.ptrs, 2, 512);
        if (i % 10 == 0)
            meters.takeReading(r);
    }
    EXPECT_EQ(count.allocations(), 0u);
}

// The audio thread feeds while the editor thread takes readings and clears the
// windows: no race, and every value read is one the signal can produce.
TEST(LevelMeters, AudioAndEditorThreadsShareOnlyAtomics)
{
    QV::LevelMeters meters;
    meters.prepare(48000.0);
    std::atomic<bool> done{false};

    std::thread audio([&] {
        Stereo loud(480, 0.5f, -0.5f);
        for (int i = 0; i < 4000; ++i) {
            meters.updateInput(loud.ptrs, 2, 480);
            meters.updateOutput(loud.ptrs, 2, 480);
        }
        done.store(true);
    });

    int readings = 0;
    float largestRms = 0.0f;
    QV::LevelMeters::Reading r;
    while (!done.load()) {
        if (meters.takeReading(r)) {
            ++readings;
            // A peak of 0 is valid here: a reading can fall between updateInput() and
            // updateOutput(), when the wet peaks are still reset from the reading before.
            for (int k = 0; k < 2; ++k) {
                for (float peak : {r.peakDry[static_cast<size_t>(k)], r.peakWet[static_cast<size_t>(k)]})
                    EXPECT_TRUE(peak == 0.0f || peak == 0.5f) << peak;
                for (float rms : {r.rmsDry[static_cast<size_t>(k)], r.rmsWet[static_cast<size_t>(k)]}) {
                    EXPECT_GE(rms, 0.0f);
                    EXPECT_LE(rms, 0.5f);
                    largestRms = std::max(largestRms, rms);
                }
            }
        }
        if (readings % 7 == 3)
            meters.clearWindows();
        std::this_thread::yield();
    }
    audio.join();
    // Taken after the join, so it also covers blocks fed after the loop's last reading.
    meters.takeReading(r);
    EXPECT_GT(readings, 0);
    EXPECT_GT(std::max({largestRms, r.rmsDry[0], r.rmsWet[1]}), 0.0f);
}

} // namespace

} // namespace level_meters_test
