#pragma once

// Runs one generated block the way the top level does: bound to a recording
// engine, initialised, its objects and data references set up, prepared, and
// then fed whole signals in blocks.
#include "runtime/GeneratedSubpatcher.h"

#include "testsupport/RecordingEngine.h"

#include <algorithm>
#include <vector>

namespace testsupport {

using Signals = std::vector<std::vector<double>>;

inline void setUpBlock(PRT::GeneratedSubpatcher& block, RecordingEngine& engine, double rate, PRT::Index maxBlock)
{
    block.bindTo(&engine, nullptr);
    block.initialize();
    block.setUpObjects();
    block.reserveDataRefs();
    block.prepareToProcess(rate, maxBlock, false);
}

// Feeds `inputs` (all of one length) through `block` in blocks of at most
// `blockSize` samples; returns `outputs` signals of the same length.
inline Signals runBlock(PRT::GeneratedSubpatcher& block, const Signals& inputs, PRT::Index outputs,
                        PRT::Index blockSize)
{
    const std::size_t length = inputs.empty() ? 0 : inputs[0].size();
    Signals out(outputs, std::vector<double>(length, 0.0));
    for (std::size_t start = 0; start < length; start += blockSize) {
        const auto n = static_cast<PRT::Index>(std::min<std::size_t>(blockSize, length - start));
        std::vector<const double*> in;
        std::vector<double*> o;
        for (const auto& s : inputs)
            in.push_back(s.data() + start);
        for (auto& s : out)
            o.push_back(s.data() + start);
        block.process(in.data(), in.size(), o.data(), o.size(), n);
    }
    return out;
}

inline std::vector<double> impulse(std::size_t length, double height = 1.0)
{
    std::vector<double> v(length, 0.0);
    v[0] = height;
    return v;
}

} // namespace testsupport
