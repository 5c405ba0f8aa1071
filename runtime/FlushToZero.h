#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define PRT_FLUSH_TO_ZERO_SSE 1
#elif defined(__aarch64__)
#define PRT_FLUSH_TO_ZERO_ARM64 1
#endif

namespace PRT {

// Holds the calling thread's floating-point unit in flush-to-zero (results
// too small for a normal number become 0) and denormals-are-zero (such
// inputs read as 0) while it lives, and gives the thread back the mode it
// found when it ends. The audio entry points hold one for each block: a
// decaying tail would otherwise end in subnormal numbers, which never reach
// zero in the feedback loops and cost many times a normal operation. Takes
// two register accesses; no allocation, no lock. On a processor without
// such modes it does nothing.
class ScopedFlushToZero {
public:
#if PRT_FLUSH_TO_ZERO_SSE
    ScopedFlushToZero() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kSseFlushBits); }
    ~ScopedFlushToZero() { _mm_setcsr(saved_); }
#elif PRT_FLUSH_TO_ZERO_ARM64
    ScopedFlushToZero() noexcept
    {
        asm volatile("mrs %0, fpcr" : "=r"(saved_));
        const std::uint64_t flushing = saved_ | kArmFlushBit;
        asm volatile("msr fpcr, %0" : : "r"(flushing));
    }
    ~ScopedFlushToZero() { asm volatile("msr fpcr, %0" : : "r"(saved_)); }
#else
    ScopedFlushToZero() noexcept = default;
#endif
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
#if PRT_FLUSH_TO_ZERO_SSE
    static constexpr unsigned kSseFlushBits = 0x8040; // MXCSR: flush to zero (bit 15), denormals are zero (bit 6)
    unsigned saved_;
#elif PRT_FLUSH_TO_ZERO_ARM64
    static constexpr std::uint64_t kArmFlushBit = std::uint64_t{1} << 24; // FPCR.FZ
    std::uint64_t saved_ = 0;
#endif
};

} // namespace PRT
