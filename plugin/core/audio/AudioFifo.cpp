/*
 * Moves audio through storage that gives each channel one contiguous run, with a single position
 * and count shared by all channels. Reads advance position around the capacity, while writes only
 * append towards the end of storage, so reading part of the content frees no room for writing
 * until position returns to 0. Both calls may move fewer samples than asked, and the caller
 * continues from the returned number.
 */
#include "plugin/core/audio/AudioFifo.h"

#include <algorithm>
#include <cstring>

namespace QV {

void AudioFifo::resizeFifo(int newChannels, int newSamples)
{
    newChannels = std::clamp(newChannels, 0, maxChannels);
    newSamples = std::max(newSamples, 0);
    if (newChannels == numChannels && newSamples == capacity)
        return;

    numChannels = newChannels;
    capacity = newSamples;
    storage.assign(static_cast<std::size_t>(numChannels) * static_cast<std::size_t>(capacity), 0.0f);
    // These pointers aim into storage, so they are rebuilt after assign, which may have moved it;
    // entries past numChannels stay null.
    channels.fill(nullptr);
    for (int c = 0; c < numChannels; ++c)
        channels[static_cast<std::size_t>(c)] =
            storage.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(capacity);
    position = 0;
    count = 0;
}

int AudioFifo::readSamples(float* const* destination, int destinationChannels, int destinationSamples,
                           int destinationStart) noexcept
{
    if (count <= 0 || destinationSamples <= 0 || destinationStart < 0 || destinationStart >= destinationSamples)
        return 0;

    // With capacity 8, position 6, count 5 and room for 5, this read takes 2 and the next takes
    // the other 3 from sample 0.
    const int n = std::min({destinationSamples - destinationStart, count, capacity - position});
    if (n <= 0)
        return 0;

    const int shared = std::min(destinationChannels, numChannels);
    for (int c = 0; c < shared; ++c)
        std::memcpy(destination[c] + destinationStart, channels[static_cast<std::size_t>(c)] + position,
                    static_cast<std::size_t>(n) * sizeof(float));

    count -= n;
    position = (position + n) % capacity;
    return n;
}

int AudioFifo::writeSamples(const float* const* source, int sourceChannels, int sourceStart, int numSamples) noexcept
{
    // Negative when the content already wraps past the end, in which case nothing is written.
    const int n = std::min(capacity - count - position, numSamples);
    if (n <= 0)
        return 0;

    const int at = position + count;
    const int shared = std::min(sourceChannels, numChannels);
    for (int c = 0; c < shared; ++c)
        std::memcpy(channels[static_cast<std::size_t>(c)] + at, source[c] + sourceStart,
                    static_cast<std::size_t>(n) * sizeof(float));

    count += n;
    return n;
}

void AudioFifo::clear() noexcept
{
    std::fill(storage.begin(), storage.end(), 0.0f);
    position = 0;
    count = 0;
}

void AudioFifo::primeWithSilence(int samples) noexcept
{
    clear();
    if (capacity <= 0)
        return;
    count = std::clamp(samples, 0, capacity);
    // The modulo keeps position in range for a count of 0. Capacity 512 with 480 samples starts
    // reading at 32.
    position = (capacity - count) % capacity;
}

} // namespace QV
