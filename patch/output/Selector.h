#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace VRB {

// The selector of the generated patch: the first input for 1 ≤ v < 2, the
// second for 2 ≤ v < 3, otherwise 0 (NaN included).
inline double selectInput(double v, double first, double second) noexcept
{
    if (v >= 1 && v < 2)
        return first;
    if (v >= 2 && v < 3)
        return second;
    return 0.0;
}

// The buffer `selectInput(v, ...)` takes its samples from while v holds over
// a block: `first`, `second`, or null for zeros. Either input may itself be
// null (zeros), so selections nest.
inline const double* selectedSource(double v, const double* first, const double* second) noexcept
{
    if (v >= 1 && v < 2)
        return first;
    if (v >= 2 && v < 3)
        return second;
    return nullptr;
}

// n samples of `from` into `out`, or zeros when `from` is null: the block
// form of writing a selection sample by sample. `out` may be `from`. Audio thread; allocates nothing.
inline void copySelected(const double* from, double* out, std::uint64_t n) noexcept
{
    if (from == nullptr)
        std::fill_n(out, n, 0.0);
    else if (from != out && n > 0)
        std::memmove(out, from, n * sizeof(double));
}

} // namespace VRB
