#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// `n` samples of noise in [-1, 1) from a 32-bit linear congruential
// generator seeded with `seed`: the same numbers on every platform.
inline std::vector<double> lcgNoise(std::size_t n, std::uint32_t seed)
{
    std::vector<double> v(n);
    for (double& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    return v;
}

} // namespace testsupport
