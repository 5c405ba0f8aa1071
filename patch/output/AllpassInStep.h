#pragma once

#include "patch/delay/DelayLine.h"
#include "runtime/Types.h"

#include <cstdint>

namespace VRB {

// The allpass~ step of both lines of one allpass with one index computation:
// the reads (delay held to 1..maximum once written, linear interpolation),
// then the writes and the step, exactly as the lines' own members do them.
// Every constant of the block sits in a local, so the sample loop reloads
// nothing through the buffers it writes. The two buffers hold `frames`
// samples each (a power of two, `wrap` = frames − 1, maximum <= frames) and
// share the write indices. `x` and `y` may be the same array. Audio thread;
// allocates nothing.
struct AllpassInStep {
    double* ff;
    double* fb;
    std::int64_t frames;
    std::int64_t wrap;
    double maximum;
    double g;

    template <typename DelayAt>
    void run(DelayAt delayAt, const PRT::SampleValue* x, PRT::SampleValue* y, PRT::Index n, std::int64_t& writeIndex,
             std::int64_t& lastWriteIndex) const noexcept
    {
        double* const ffs = ff;
        double* const fbs = fb;
        const std::int64_t size = frames;
        const std::int64_t mask = wrap;
        const double most = maximum;
        const double gain = g;
        std::int64_t w = writeIndex;
        std::int64_t lastWrite = lastWriteIndex;
        for (PRT::Index i = 0; i < n; ++i) {
            const double delay = delayAt(i);
            const double d = DelayLine::limitDelay(delay, most, w != lastWrite);
            const double r = static_cast<double>(size + w) - d;
            // d lies in [0, maximum] and maximum <= frames, so r >= 0 and truncation is floor.
            const auto k = static_cast<std::int64_t>(r);
            const double frac = r - static_cast<double>(k);
            const std::int64_t k0 = k & mask;
            const std::int64_t k1 = (k + 1) & mask;
            const double f = frac * (ffs[k1] - ffs[k0]) + ffs[k0];
            const double h = frac * (fbs[k1] - fbs[k0]) + fbs[k0];
            const double in = x[i];
            const double out = f - gain * (in - h);
            lastWrite = w;
            ffs[w] = in;
            fbs[w] = out;
            if (++w >= size)
                w = 0;
            y[i] = out;
        }
        writeIndex = w;
        lastWriteIndex = lastWrite;
    }
};

} // namespace VRB
