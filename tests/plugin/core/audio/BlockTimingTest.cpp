/*
 * Checks a record of audio block timing: preparing stores the rate, block size and time, and each
 * processed block then updates size and time and adds to the audio counted for an average playback
 * speed. The tests pass every time in as a plain number of milliseconds, so none depends on a real
 * clock.
 */
#include "plugin/core/audio/BlockTiming.h"

#include <gtest/gtest.h>

namespace block_timing_test {

namespace {

TEST(BlockTimingTest, PrepareAndBlocksRecordTheHostsTiming)
{
    QV::BlockTiming timing;
    EXPECT_EQ(timing.sampleRate.load(), 0.0);
    timing.prepared(48000.0, 512, 1000);
    EXPECT_EQ(timing.sampleRate.load(), 48000.0);
    EXPECT_EQ(timing.hostBlockSize.load(), 512);
    EXPECT_EQ(timing.lastBlockTime.load(), 1000);
    timing.blockProcessed(441, 1010);
    EXPECT_EQ(timing.lastBlockTime.load(), 1010);
    EXPECT_EQ(timing.hostBlockSize.load(), 441);
}

TEST(BlockTimingTest, PlaybackSpeedIsAudioTimeOverWallTimeSinceTheRestart)
{
    struct Case
    {
        double rate;
        int blocks;
        std::int64_t wallMs;
        float speed;
    };
    const Case cases[] = {
        {48000.0, 1000, 10000, 1.0f},                         // 1000 x 480 samples = 10 s in 10 s
        {48000.0, 1000, 5000, 2.0f},                          // offline, twice as fast
        {48000.0, 500, 10000, 0.5f},  {48000.0, 10, 0, 0.0f}, // no wall time yet
        {0.0, 10, 100, 0.0f},                                 // no rate
    };
    for (const auto& c : cases) {
        QV::BlockTiming timing;
        timing.prepared(c.rate, 480, 5000);
        for (int i = 0; i < c.blocks; ++i)
            timing.blockProcessed(480, 5000);
        EXPECT_FLOAT_EQ(timing.averagePlaybackSpeed(5000 + c.wallMs), c.speed) << c.blocks << " " << c.wallMs;
        // A restart drops the audio counted so far: 100 ms later, with no block in between, the
        // speed is 0 and not the old average.
        timing.restartPlaybackSpeed(5000 + c.wallMs);
        EXPECT_EQ(timing.averagePlaybackSpeed(5000 + c.wallMs + 100), 0.0f);
    }
}

} // namespace

} // namespace block_timing_test
