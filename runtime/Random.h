#pragma once

#include <cstdint>
#include <optional>

namespace PRT {

// State of a xoshiro256+ generator.
struct RandomState {
    std::uint64_t s[4] = {0, 0, 0, 0};
};

// 2^-52: scales the 53-bit draw into [0, 2).
inline constexpr double kRandomEpsilon = 0x1p-52;

// Fills the state by chained splitmix64 mixing of value * 1e6: each word mixes
// the previous word, not a running counter.
void seedRandomState(double value, RandomState& state) noexcept;

// Clears the state and seeds it from the process clock (see seedingClockValue).
void seedRandomStateFromClock(RandomState& state) noexcept;

// One xoshiro256+ step on the given state: the raw 64-bit output s0 + s3.
// Inline: the reverb kernels draw it every sample.
inline std::uint64_t nextRandomWord(RandomState& state) noexcept
{
    std::uint64_t* s = state.s;
    const std::uint64_t result = s[0] + s[3];
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = (s[3] << 45) | (s[3] >> 19);
    return result;
}

// One xoshiro256+ step on the given state, mapped to |x * 2^-52 - 1| in [0, 1].
double nextRandom(RandomState& state) noexcept;

// A draw from the process-wide shared state, seeded from the clock at load.
double nextRandom() noexcept;

// The process-wide shared state. It is drawn only while patch objects are set
// up, which happens on one thread at a time.
RandomState& sharedRandomState() noexcept;

// Processor ticks since the process started, as an unsigned 32-bit number,
// or the value fixed by setSeedingClockOverride.
std::uint32_t seedingClockValue() noexcept;

// Test hooks: fix the clock value used for seeding (nullopt restores the real
// clock), and re-seed the shared state from it.
void setSeedingClockOverride(std::optional<std::uint32_t> value) noexcept;
void reseedSharedRandomState() noexcept;

// One splitmix64 step as the seeding uses it.
std::uint64_t splitmix64Step(std::uint64_t x) noexcept;

} // namespace PRT
