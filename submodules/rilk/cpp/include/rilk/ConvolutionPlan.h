#pragma once

// How the binaural engine splits its convolution: for hops of h samples and
// impulse responses of T taps, the transform size M (a power of two) and
// partitions of P = m x h taps (m whole hops, P + h <= M), so that each hop
// transforms h new samples once and the K = ceil(T / P) partition spectra
// place their products m, 2m, ... hops later. The plan with the fewest
// operations per hop wins: six source transforms, four output transforms and
// twelve spectrum products per partition, as the renderer's six sources in
// two output pairs need them.
//
// Pure arithmetic: no allocation, any thread.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rilk {

struct ConvolutionPlan {
    std::size_t size = 0;            // M, the transform size
    std::size_t partitionHops = 0;   // m: hops between two partitions
    std::size_t partitionLength = 0; // P = m x h taps
    std::size_t partitions = 0;      // K = ceil(T / P), at least 1
    // Hops whose accumulated spectra wait at any time: (K - 1) x m + 1.
    std::size_t slots() const noexcept { return (partitions - 1) * partitionHops + 1; }
};

namespace detail {

// Work of one hop in units of a transform's M log2 M: the transforms of six
// sources and four outputs, and 2 x 6 complex products and sums per
// partition and bin, each weighed as `productWeight` units.
inline constexpr std::size_t kPlannedTransforms = 6 + 4;
inline constexpr std::size_t kPlannedProducts = 2 * 6;
inline constexpr double kProductWeight = 1.0;

} // namespace detail

// The plan for hops of h samples (h = 0 counts as 1) and T taps. M starts at
// the power of two at or above 2h and doubles while partitions remain; it
// holds m = floor(M / h) - 1 hops. A partition's product then spans at most
// M samples, and more than the 2h that a hop hands out only when M >= 3h,
// where the filter's overlap advances by whole hops (ferrix/fftfilt).
inline ConvolutionPlan planConvolution(std::size_t h, std::size_t taps) noexcept
{
    const std::size_t hop = h == 0 ? 1 : h;
    ConvolutionPlan best;
    double bestWork = 0.0;
    for (std::size_t size = std::bit_ceil(2 * hop); size != 0; size *= 2) {
        const std::size_t hops = size / hop - 1;
        const std::size_t length = hops * hop;
        const std::size_t partitions = taps <= length ? 1 : (taps + length - 1) / length;
        const double bins = static_cast<double>(size / 2 + 1);
        const double work =
            static_cast<double>(detail::kPlannedTransforms) * static_cast<double>(size) * std::bit_width(size - 1) +
            static_cast<double>(detail::kPlannedProducts * partitions) * bins * detail::kProductWeight;
        if (best.size == 0 || work < bestWork) {
            best = {size, hops, length, partitions};
            bestWork = work;
        }
        if (partitions == 1)
            break;
    }
    return best;
}

} // namespace rilk
