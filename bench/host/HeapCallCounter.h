// Counts the C heap calls (malloc, calloc, realloc) the calling thread makes
// while a ScopedHeapCallCount lives, whoever makes them: this program's code,
// JUCE's VST3 hosting, or the plug-in bundle it loaded (the program defines
// malloc, calloc and realloc, which take precedence over the C library's for
// every module of the process, and forwards them to the C library).
// operator new calls malloc, so C++ allocations are counted too. Any thread;
// the count is the calling thread's own.
#pragma once

#include <cstddef>

namespace vrbbench {

std::size_t threadHeapCalls() noexcept;
void setCountingHeapCalls(bool on) noexcept;

class ScopedHeapCallCount {
public:
    ScopedHeapCallCount() noexcept : start(threadHeapCalls()) { setCountingHeapCalls(true); }
    ~ScopedHeapCallCount() { setCountingHeapCalls(false); }
    std::size_t calls() const noexcept { return threadHeapCalls() - start; }

private:
    std::size_t start;
};

} // namespace vrbbench
