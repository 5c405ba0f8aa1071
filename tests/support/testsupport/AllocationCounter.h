#pragma once

// Counts heap allocations made by the calling thread. Link
// AllocationCounter.cpp into the test binary (it replaces the global
// operator new); then wrap the code under test in a ScopedAllocationCount.
//
//     testsupport::ScopedAllocationCount count;
//     runBlocks();
//     EXPECT_EQ(count.allocations(), 0);

#include <cstddef>

namespace testsupport {

std::size_t threadAllocationCount() noexcept;
// Bytes asked for by those allocations.
std::size_t threadAllocatedBytes() noexcept;

class ScopedAllocationCount {
public:
    ScopedAllocationCount() noexcept : start(threadAllocationCount()), startBytes(threadAllocatedBytes()) {}
    std::size_t allocations() const noexcept { return threadAllocationCount() - start; }
    std::size_t bytes() const noexcept { return threadAllocatedBytes() - startBytes; }

private:
    std::size_t start;
    std::size_t startBytes;
};

} // namespace testsupport
