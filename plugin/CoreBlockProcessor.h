#pragma once

#include "plugin/core/audio/BlockSizeAdapter.h"
#include "runtime/CoreObject.h"

#include <vector>

namespace QV {

// Runs the block adapter's blocks through the core object: always 2 inputs
// and 4 outputs of exactly the prepared size, so the core object sizes its
// working buffers once, at prepare.
class CoreBlockProcessor final : public BlockProcessor
{
public:
    static constexpr int patchInputs = 2;
    static constexpr int patchOutputs = 4;

    explicit CoreBlockProcessor(PRT::CoreObject& coreObject) noexcept : core(coreObject) {}

    void prepareBlockProcessing(double sampleRate, int blockSize) override;
    void processBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int numFrames) noexcept override;

private:
    PRT::CoreObject& core;
    // Silence for missing inputs and a sink for outputs the caller does not
    // take (the warm-up reads only the first two); one prepared block each.
    std::vector<float> silentInput;
    std::vector<float> unusedOutputs;
};

} // namespace QV
