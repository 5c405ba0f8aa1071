#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace QV {

// Fixed-capacity multichannel sample store of the block adapter. Storage is
// made only by resizeFifo (message thread, at prepare); reading and writing
// never allocate.
//
// An input FIFO is written at position + count and never wraps (its position
// stays 0); an output FIFO is filled whole from sample 0 and read from
// position, wrapping at the capacity.
class AudioFifo
{
public:
    static constexpr int maxChannels = 32;

    // Gives the FIFO `channels` channels of `samples` samples. When it already
    // has exactly that size nothing changes (content, position and count are
    // kept); otherwise the storage is remade cleared and position and count
    // become 0. Negative sizes count as 0; channels are capped at maxChannels.
    void resizeFifo(int channels, int samples);

    // Copies up to min(destinationSamples - destinationStart, count,
    // capacity - position) samples from position into the destination at
    // destinationStart, for each channel below both channel counts; a read
    // never wraps (the rest comes with the next read). Gives the number of
    // samples read, which leave the FIFO.
    int readSamples(float* const* destination, int destinationChannels, int destinationSamples,
                    int destinationStart) noexcept;

    // Appends up to min(capacity - count - position, numSamples) samples,
    // taken from each source channel at sourceStart, at position + count,
    // for each channel below both channel counts. Gives the number written.
    int writeSamples(const float* const* source, int sourceChannels, int sourceStart, int numSamples) noexcept;

    // Zeros the storage; position and count become 0.
    void clear() noexcept;

    // An output FIFO that holds `samples` zeros to be read first, ending at
    // the capacity, so the patch's next output is written from sample 0.
    void primeWithSilence(int samples) noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getCapacity() const noexcept { return capacity; }
    int getPosition() const noexcept { return position; }
    int getCount() const noexcept { return count; }

    // After the patch has filled the whole storage: it holds `samples` samples.
    void setCount(int samples) noexcept { count = samples; }

    float* const* getChannels() noexcept { return channels.data(); }
    const float* const* getChannels() const noexcept { return channels.data(); }

private:
    int position = 0;
    int count = 0;
    int numChannels = 0;
    int capacity = 0;
    std::vector<float> storage;
    std::array<float*, maxChannels> channels{};
};

} // namespace QV
