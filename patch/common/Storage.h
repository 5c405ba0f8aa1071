#pragma once

#include <cstddef>
#include <functional>

namespace VRB {

// Whether the `n` samples at `a` and the `n` at `b` share no storage: what the
// block forms that read all of a block before writing it, or run two
// recursions side by side, ask of their arrays. Their headers state it; they
// check it with `assert` (compiled out in Release, as juce's jassert is).
inline bool apart(const double* a, const double* b, std::size_t n) noexcept
{
    const std::less<const double*> before;
    return n == 0 || !before(a, b + n) || !before(b, a + n);
}

} // namespace VRB
