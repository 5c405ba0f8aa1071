/*
 * Replaces the global allocation functions so that heap requests pass through allocate or
 * allocateAligned, which add to two per-thread counters before asking the C library for memory.
 * The counters grow and are not lowered by a delete, so a caller takes a reading before and after
 * the code under test and subtracts.
 */
#include "testsupport/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// Per thread, so work on other threads does not show in a test's difference, and no locking is
// needed.
thread_local std::size_t allocationCount = 0;
thread_local std::size_t allocatedBytes = 0;

void* allocate(std::size_t size)
{
    // Counted before the attempt, so a request that fails with bad_alloc is included too.
    ++allocationCount;
    allocatedBytes += size;
    // malloc(0) may return null, which would look like a failure here; operator new must return a
    // non-null pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    ++allocationCount;
    allocatedBytes += size;
    const auto a = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc may demand: 20 bytes at alignment
    // 16 give 35 / 16 * 16 = 32. The byte counter keeps the 20 asked for.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace testsupport {
std::size_t threadAllocationCount() noexcept { return allocationCount; }
std::size_t threadAllocatedBytes() noexcept { return allocatedBytes; }
} // namespace testsupport

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form must report failure as null, and an exception leaving a noexcept function
    // would end the program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
// Memory from malloc and from aligned_alloc is both released by free, so the sized and aligned
// forms below can ignore their extra arguments.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
