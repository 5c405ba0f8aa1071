#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace testsupport {

// Whether this thread flushes results too small for a normal double to zero
// at this moment: the product of 1e-300 and 1e-20 is subnormal, and comes out
// as 0 only then. The operands are read through volatile so that the
// product is computed here, in the thread's current mode, and its bits are
// read as an integer: a floating-point comparison would take a subnormal for
// 0 whenever denormal inputs are read as zero, flushed results or not.
inline bool flushesToZero() noexcept
{
    volatile double small = 1e-300;
    volatile double factor = 1e-20;
    volatile double product = small * factor;
    const double result = product;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &result, sizeof bits);
    return (bits & ~(std::uint64_t{1} << 63)) == 0;
}

// Flushes denormals to zero (FTZ and DAZ) for this thread while alive, as the
// processor does around each audio block.
class FlushDenormals {
public:
#if defined(__SSE__) || defined(__x86_64__)
    FlushDenormals() noexcept : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned saved;
#endif
};

} // namespace testsupport
