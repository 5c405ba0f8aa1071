// The allpass~ block form with a delay that moves every sample, as the
// diffuser runs it (both lines at once), gives bit for bit the numbers of the
// object run one sample at a time, across the ring's wrap and the read limits.
#include "patch/delay/DelayFilters.h"
#include "testsupport/KernelPeers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace allpass_sweep_test {

namespace {

using VRB::AllpassFilter;
using VRB::DelayLine;

// An allpass~ object on two lines of its own references, prepared as the
// diffuser prepares it (maximum 44100, 65536 frames).
struct Allpass {
    PRT::DataRef refs[2];
    DelayLine lines[2];
    AllpassFilter filter{lines[0], lines[1]};
    Allpass()
    {
        lines[0].bind(refs[0]);
        lines[1].bind(refs[1]);
        filter.requestSize();
        filter.prepare(44100, 512);
    }
};

// The delay in samples for sample s: a sweep with fractional values, then
// stretches above the maximum, below one sample, at zero and NaN.
double delayAt(std::int64_t s)
{
    if (s >= 20000 && s < 20300)
        return 50000.5;
    if (s >= 30000 && s < 30100)
        return 0.25;
    if (s >= 40000 && s < 40050)
        return 0;
    if (s >= 50000 && s < 50010)
        return std::numeric_limits<double>::quiet_NaN();
    return 300 + 250 * std::cos(0.0007 * static_cast<double>(s)) + 44000 * (s >= 60000 && s < 61000);
}

TEST(AllpassFilter, ASweptDelayMatchesTheObjectSampleBySampleOverTheRingWrapAndTheLimits)
{
    constexpr PRT::Index n = 512;
    constexpr int blocks = 150; // 76800 samples: past the 65536-frame ring
    constexpr double g = 0.625;
    Allpass reference;
    Allpass inStep;
    ASSERT_EQ(testsupport::DelayLinePeer::view(inStep.lines[0])->getSize(), 65536u);
    std::uint32_t seed = 7;
    std::vector<double> x(n), expected(n), y(n);
    for (int b = 0; b < blocks; ++b) {
        for (double& v : x) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        }
        const std::int64_t first = static_cast<std::int64_t>(b) * static_cast<std::int64_t>(n);
        for (PRT::Index i = 0; i < n; ++i)
            expected[i] = reference.filter.tickSamples(x[i], delayAt(first + static_cast<std::int64_t>(i)), g);

        // Every other block runs in place, as the diffuser runs its later stages.
        const bool inPlace = b % 2 == 1;
        if (inPlace)
            y = x;
        inStep.filter.process(
            inPlace ? y.data() : x.data(), y.data(), static_cast<int>(n),
            [first](int i) { return delayAt(first + static_cast<std::int64_t>(i)); }, g);

        for (PRT::Index i = 0; i < n; ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(y[i]), std::bit_cast<std::uint64_t>(expected[i]))
                << "block " << b << " sample " << i;
        using testsupport::DelayLinePeer;
        ASSERT_EQ(DelayLinePeer::writeIndex(inStep.lines[0]), DelayLinePeer::writeIndex(reference.lines[0]));
        ASSERT_EQ(DelayLinePeer::lastWriteIndex(inStep.lines[0]), DelayLinePeer::lastWriteIndex(reference.lines[0]));
    }
}

} // namespace

} // namespace allpass_sweep_test
