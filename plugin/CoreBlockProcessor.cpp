/*
 * Fits the caller's channel counts to the fixed channel layout of the core object. Preparation
 * sizes the spare buffers, and the length of silentInput then serves as the largest block
 * processBlock accepts, so it must run first.
 */
#include "plugin/CoreBlockProcessor.h"

#include <algorithm>
#include <cstring>

namespace QV {

void CoreBlockProcessor::prepareBlockProcessing(double sampleRate, int blockSize)
{
    const auto length = static_cast<std::size_t>(std::max(blockSize, 0));
    silentInput.assign(length, 0.0f);
    unusedOutputs.assign(length * patchOutputs, 0.0f);
    core.prepareToProcess(sampleRate, static_cast<PRT::Index>(std::max(blockSize, 0)), false);
}

void CoreBlockProcessor::processBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                      int numFrames) noexcept
{
    const auto frames = static_cast<std::size_t>(numFrames);
    if (frames > silentInput.size()) {
        // Never prepared for this length: silence rather than a reallocation.
        for (int c = 0; c < numOutputs; ++c)
            std::memset(outputs[c], 0, frames * sizeof(float));
        return;
    }

    const float* in[patchInputs];
    float* out[patchOutputs];
    for (int c = 0; c < patchInputs; ++c)
        in[c] = c < numInputs ? inputs[c] : silentInput.data();
    // Each channel not taken gets its own slice, one prepared block long: with 256 frames prepared
    // and two outputs supplied, channels 2 and 3 write at offsets 512 and 768.
    for (int c = 0; c < patchOutputs; ++c)
        out[c] = c < numOutputs ? outputs[c] : unusedOutputs.data() + static_cast<std::size_t>(c) * silentInput.size();
    core.process(in, patchInputs, out, patchOutputs, static_cast<PRT::Index>(numFrames));

    for (int c = patchOutputs; c < numOutputs; ++c)
        std::memset(outputs[c], 0, frames * sizeof(float));
}

} // namespace QV
