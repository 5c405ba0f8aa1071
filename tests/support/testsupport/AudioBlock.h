#pragma once

#include "runtime/Types.h"

#include <cstddef>
#include <vector>

namespace testsupport {

// Output channels for an engine block, pre-filled with a marker value so a
// test can tell written samples from untouched ones.
struct AudioBlock {
    AudioBlock(std::size_t channels, std::size_t frames, double fill = 1.0)
        : samples(channels, std::vector<double>(frames, fill))
    {
        for (auto& channel : samples)
            pointers.push_back(channel.data());
    }

    PRT::SampleValue* const* outputs() { return pointers.data(); }
    PRT::Index channelCount() const { return pointers.size(); }

    bool channelIs(std::size_t channel, double value) const
    {
        for (double s : samples[channel])
            if (s != value)
                return false;
        return true;
    }
    bool allAre(double value) const
    {
        for (std::size_t c = 0; c < samples.size(); ++c)
            if (!channelIs(c, value))
                return false;
        return true;
    }

    std::vector<std::vector<double>> samples;
    std::vector<PRT::SampleValue*> pointers;
};

} // namespace testsupport
