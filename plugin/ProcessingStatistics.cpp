/*
 * Tracks the smallest and largest block length and channel count since the last reset, along with
 * a count of blocks. Lengths 512, 64 and 256 after a reset leave a minimum of 64, a maximum of 512
 * and a count of 3.
 */
#include "plugin/ProcessingStatistics.h"

namespace QV {

void ProcessingStatistics::reset() noexcept
{
    // The minimums restart at INT_MAX and the maximums at 0, so the next block replaces them. A
    // reader during the reset may see old and new fields side by side.
    minBlockLength.store(INT_MAX, std::memory_order_relaxed);
    maxBlockLength.store(0, std::memory_order_relaxed);
    minChannels.store(INT_MAX, std::memory_order_relaxed);
    maxChannels.store(0, std::memory_order_relaxed);
    blockCount.store(0, std::memory_order_relaxed);
    peakDecibels[0].store(-100.0f, std::memory_order_relaxed);
    peakDecibels[1].store(-100.0f, std::memory_order_relaxed);
}

void ProcessingStatistics::update(int length, int channels) noexcept
{
    // Only the audio thread writes these between resets; plain loads and
    // stores keep every read whole.
    if (length < minBlockLength.load(std::memory_order_relaxed))
        minBlockLength.store(length, std::memory_order_relaxed);
    if (length > maxBlockLength.load(std::memory_order_relaxed))
        maxBlockLength.store(length, std::memory_order_relaxed);
    if (channels < minChannels.load(std::memory_order_relaxed))
        minChannels.store(channels, std::memory_order_relaxed);
    if (channels > maxChannels.load(std::memory_order_relaxed))
        maxChannels.store(channels, std::memory_order_relaxed);
    blockCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace QV
