#pragma once

#include <atomic>
#include <climits>

namespace QV {

// Block lengths and channel counts the audio thread saw, for the debug log's
// statistics row. Written by the audio thread, read and reset by the editor
// and by prepare; every field is atomic on its own.
struct ProcessingStatistics
{
    std::atomic<int> minBlockLength{INT_MAX};
    std::atomic<int> maxBlockLength{0};
    std::atomic<int> minChannels{INT_MAX};
    std::atomic<int> maxChannels{0};
    std::atomic<int> blockCount{0};
    std::atomic<float> peakDecibels[2]{-100.0f, -100.0f};

    void reset() noexcept;
    // Audio thread: one block of `length` samples and `channels` channels.
    void update(int length, int channels) noexcept;
};

} // namespace QV
