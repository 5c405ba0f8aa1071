#include "plugin/core/audio/BlockSizeAdapter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace QV {

int internalBlockSizeFor(int hostBlockSize) noexcept
{
    if (hostBlockSize <= 0)
        return 0;
    // The binaural renderer works in halves of a block: one sample is too few.
    if (hostBlockSize < kSmallestInternalBlock)
        return kSmallestInternalBlock;
    auto v = static_cast<unsigned>(hostBlockSize - 1);
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1);
}

int latencySamplesFor(const PatchLatency& patch, double sampleRate, int hostBlockSize, int internalBlockSize) noexcept
{
    const double raw = patch.perHostSample * hostBlockSize + patch.perHertz * sampleRate + patch.offset;
    const double base = raw < 0.0 ? -std::floor(-raw + 0.5) : std::floor(raw + 0.5);

    int latency = static_cast<int>(base + patch.addedSamples);
    if (static_cast<int>(sampleRate) == patch.correctedRate)
        latency += patch.rateCorrection;
    // What the adapter adds: the silence its output FIFO starts with, which
    // is exactly how far its output trails its input.
    return latency + outputPrimingFor(hostBlockSize, internalBlockSize);
}

int outputPrimingFor(int hostBlockSize, int internalBlockSize) noexcept
{
    if (hostBlockSize <= 0 || internalBlockSize <= 0 || hostBlockSize == internalBlockSize)
        return 0;
    return internalBlockSize - std::gcd(hostBlockSize, internalBlockSize);
}

bool BlockSizeAdapter::prepare(double newSampleRate, int newHostBlockSize)
{
    const bool changed = newHostBlockSize != hostBlockSize || newSampleRate != sampleRate ||
                         inputFifo.getNumChannels() != inputChannels || outputFifo.getNumChannels() != outputChannels;
    sampleRate = newSampleRate;

    if (changed) {
        hostBlockSize = newHostBlockSize;
        internalBlockSize = internalBlockSizeFor(hostBlockSize);
        inputFifo.resizeFifo(inputChannels, internalBlockSize);
        outputFifo.resizeFifo(outputChannels, internalBlockSize);
        if (blockProcessor != nullptr)
            blockProcessor->prepareBlockProcessing(sampleRate, internalBlockSize);
    }

    blockCount.store(0, std::memory_order_relaxed);

    if (changed && sampleRate > 0.0 && internalBlockSize > 0) {
        // Let the patch settle: about one second of silence in host blocks.
        const auto length = static_cast<std::size_t>(hostBlockSize);
        std::vector<float> silence(2 * length, 0.0f);
        std::vector<float> output(2 * length, 0.0f);
        const float* in[2] = {silence.data(), silence.data() + length};
        float* out[2] = {output.data(), output.data() + length};
        const double blocksPerSecond = 1.0 / (static_cast<double>(hostBlockSize) / sampleRate);
        for (int i = 0; i < blocksPerSecond; ++i)
            processSamples(in, 2, out, 2, hostBlockSize);
    }

    if (changed) {
        inputFifo.clear();
        outputFifo.primeWithSilence(outputPrimingFor(hostBlockSize, internalBlockSize));
    }
    return changed;
}

bool BlockSizeAdapter::processHostBlock(const float* const* inputs, int numInputs, float* const* outputs,
                                        int numOutputs, int numFrames) noexcept
{
    if (numFrames <= 0)
        return true;
    processSamples(inputs, numInputs, outputs, numOutputs, numFrames);
    blockCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void BlockSizeAdapter::processSamples(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                      int numFrames) noexcept
{
    if (blockProcessor == nullptr || numFrames <= 0)
        return;

    numInputs = std::clamp(numInputs, 0, AudioFifo::maxChannels);
    numOutputs = std::clamp(numOutputs, 0, AudioFifo::maxChannels);

    if (internalBlockSize <= 0 || hostBlockSize <= 0) {
        for (int c = 0; c < numOutputs; ++c)
            std::memset(outputs[c], 0, static_cast<std::size_t>(numFrames) * sizeof(float));
        return;
    }

    if (numFrames <= hostBlockSize) {
        processPiece(inputs, numInputs, outputs, numOutputs, numFrames);
        return;
    }

    // A block longer than announced: in pieces of the announced size, as if
    // the host had sent them one after the other.
    std::array<const float*, AudioFifo::maxChannels> in{};
    std::array<float*, AudioFifo::maxChannels> out{};
    forEachPiece(numFrames, [&](int offset, int length) {
        for (int c = 0; c < numInputs; ++c)
            in[static_cast<std::size_t>(c)] = inputs[c] + offset;
        for (int c = 0; c < numOutputs; ++c)
            out[static_cast<std::size_t>(c)] = outputs[c] + offset;
        processPiece(in.data(), numInputs, out.data(), numOutputs, length);
    });
}

void BlockSizeAdapter::processPiece(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                    int n) noexcept
{
    const int p = internalBlockSize;

    if (n == p && inputFifo.getCount() == 0 && outputFifo.getCount() == 0) {
        blockProcessor->processBlock(inputs, numInputs, outputs, numOutputs, n);
        return;
    }

    // Buffered. The input is always taken in full before the output is
    // written past what was already taken, so inputs and outputs may be the
    // same channels.
    const int k1 = inputFifo.writeSamples(inputs, numInputs, 0, n);
    const int r1 = outputFifo.readSamples(outputs, numOutputs, n, 0);

    if (inputFifo.getCount() == p) {
        blockProcessor->processBlock(inputFifo.getChannels(), inputChannels, outputFifo.getChannels(), outputChannels,
                                     p);
        inputFifo.setCount(0);
        outputFifo.setCount(p);
    }

    inputFifo.writeSamples(inputs, numInputs, k1, n - k1);
    const int r2 = outputFifo.readSamples(outputs, numOutputs, n, r1);

    // What cannot be served yet is silence, not the dry input left in place;
    // channels the patch has no output for are never served.
    const int served = r1 + r2;
    for (int c = 0; c < numOutputs; ++c) {
        const int from = c < outputChannels ? served : 0;
        if (from < n)
            std::memset(outputs[c] + from, 0, static_cast<std::size_t>(n - from) * sizeof(float));
    }
}

} // namespace QV
