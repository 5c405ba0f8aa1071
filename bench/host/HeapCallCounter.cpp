#include "HeapCallCounter.h"

// glibc's own entry points, which the definitions below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {
// Plain thread-locals in the executable: static TLS, set up without a heap
// call, so the counting cannot recurse.
thread_local bool counting = false;
thread_local std::size_t calls = 0;
} // namespace

namespace vrbbench {
std::size_t threadHeapCalls() noexcept { return calls; }
void setCountingHeapCalls(bool on) noexcept { counting = on; }
} // namespace vrbbench

extern "C" {
void* malloc(std::size_t size)
{
    if (counting)
        ++calls;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    if (counting)
        ++calls;
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    if (counting)
        ++calls;
    return __libc_realloc(pointer, size);
}
}
