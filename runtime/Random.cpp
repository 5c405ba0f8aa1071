/*
 * Turns a number or the process clock into generator state and maps raw generator words to doubles
 * in [0, 1]. A seed is scaled to an integer, then mixed four times to fill the state. Draws
 * without an argument share one process-wide state, seeded during static initialization. Pinning
 * the clock value and then reseeding makes that sequence repeatable.
 */
#include "runtime/Random.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace PRT {

namespace {

std::atomic<bool> clockOverridden{false};
std::atomic<std::uint32_t> clockOverrideValue{0};

// Scales by one million and truncates, so 0.5 gives 500000. The range checks come first because
// converting an out-of-range double to an integer is undefined.
std::uint64_t seedWordFromValue(double value) noexcept
{
    const double scaled = value * 1000000.0;
    if (!(scaled >= 0.0))
        return 0; // negative and NaN seeds are not produced by the patch
    if (scaled >= 18446744073709551616.0)
        return ~std::uint64_t{0};
    if (scaled >= 9223372036854775808.0)
        return static_cast<std::uint64_t>(scaled - 9223372036854775808.0) + (std::uint64_t{1} << 63);
    return static_cast<std::uint64_t>(scaled);
}

struct SharedStates {
    RandomState drawn;
    RandomState spare; // seeded at load like the drawn one and never used
    SharedStates() noexcept
    {
        seedRandomStateFromClock(drawn);
        seedRandomStateFromClock(spare);
    }
};

SharedStates& sharedStates() noexcept
{
    static SharedStates states;
    return states;
}

// Seed the shared states when the library is loaded, not on first use.
[[maybe_unused]] const bool seededAtLoad = (sharedStates(), true);

} // namespace

std::uint64_t splitmix64Step(std::uint64_t x) noexcept
{
    std::uint64_t z = x + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void seedRandomState(double value, RandomState& state) noexcept
{
    std::uint64_t x = seedWordFromValue(value);
    // The state cannot end up all zero, where xoshiro256+ would stay stuck: a zero word is
    // followed by splitmix64Step(0), which is not zero.
    for (auto& word : state.s) {
        x = splitmix64Step(x);
        word = x;
    }
}

void seedRandomStateFromClock(RandomState& state) noexcept
{
    state = RandomState{};
    seedRandomState(static_cast<double>(seedingClockValue()), state);
}

double nextRandom(RandomState& state) noexcept
{
    // A 53-bit draw of 0 gives 1.0, 2^52 gives 0.0 and 2^52 + 2^51 gives 0.5.
    return std::fabs(static_cast<double>(nextRandomWord(state) >> 11) * kRandomEpsilon - 1.0);
}

double nextRandom() noexcept { return nextRandom(sharedRandomState()); }

RandomState& sharedRandomState() noexcept { return sharedStates().drawn; }

std::uint32_t seedingClockValue() noexcept
{
    if (clockOverridden.load(std::memory_order_relaxed))
        return clockOverrideValue.load(std::memory_order_relaxed);
    return static_cast<std::uint32_t>(std::clock());
}

// Affects later seedings only: the shared state keeps its sequence until reseedSharedRandomState
// runs.
void setSeedingClockOverride(std::optional<std::uint32_t> value) noexcept
{
    clockOverrideValue.store(value.value_or(0), std::memory_order_relaxed);
    clockOverridden.store(value.has_value(), std::memory_order_relaxed);
}

void reseedSharedRandomState() noexcept { seedRandomStateFromClock(sharedRandomState()); }

} // namespace PRT
