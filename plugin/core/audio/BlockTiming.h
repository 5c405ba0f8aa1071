#pragma once

#include <atomic>
#include <cstdint>

namespace QV {

// When and how the host last ran the audio, for the editor's stall check and
// statistics row. The audio thread writes it at prepare and at every host
// block; the editor reads it, and restarts the speed average, on the message
// thread. Every field is a relaxed atomic of its own: no lock, no
// allocation, and a reader may see one block's fields mixed with the next
// one's.
struct BlockTiming
{
    std::atomic<std::int64_t> lastBlockTime{0}; // ms since the Unix epoch
    std::atomic<int> hostBlockSize{0};          // samples
    std::atomic<double> sampleRate{0.0};        // 0 before the first prepare
    std::atomic<std::int64_t> samplesSinceRestart{0};
    std::atomic<std::int64_t> restartTime{0}; // ms since the Unix epoch

    // At prepare: the new rate and block size; the speed average restarts.
    void prepared(double rate, int blockSize, std::int64_t nowMs) noexcept
    {
        sampleRate.store(rate, std::memory_order_relaxed);
        hostBlockSize.store(blockSize, std::memory_order_relaxed);
        lastBlockTime.store(nowMs, std::memory_order_relaxed);
        restartPlaybackSpeed(nowMs);
    }

    // Audio thread, once per host block of `samples` samples.
    void blockProcessed(int samples, std::int64_t nowMs) noexcept
    {
        lastBlockTime.store(nowMs, std::memory_order_relaxed);
        hostBlockSize.store(samples, std::memory_order_relaxed);
        samplesSinceRestart.fetch_add(samples, std::memory_order_relaxed);
    }

    void restartPlaybackSpeed(std::int64_t nowMs) noexcept
    {
        samplesSinceRestart.store(0, std::memory_order_relaxed);
        restartTime.store(nowMs, std::memory_order_relaxed);
    }

    // The audio time processed since the restart over the wall time since
    // then (1 = real time); 0 without a sample rate or before any wall time
    // has passed.
    float averagePlaybackSpeed(std::int64_t nowMs) const noexcept
    {
        const double rate = sampleRate.load(std::memory_order_relaxed);
        const auto wallMs = static_cast<double>(nowMs - restartTime.load(std::memory_order_relaxed));
        if (!(rate > 0.0) || !(wallMs > 0.0))
            return 0.0f;
        const double audioMs = static_cast<double>(samplesSinceRestart.load(std::memory_order_relaxed)) * 1000.0 / rate;
        return static_cast<float>(audioMs / wallMs);
    }
};

} // namespace QV
