#include "HeapCalls.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The C library's own entry points, which the replacements below call.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Initial-exec thread-locals of the executable: reading them never calls
// into the allocator.
__attribute__((tls_model("initial-exec"))) thread_local bool counting = false;
__attribute__((tls_model("initial-exec"))) thread_local long calls = 0;

inline void note() noexcept
{
    if (counting) {
        ++calls;
        heapcalls::counted();
    }
}

} // namespace

namespace heapcalls {

void start() noexcept
{
    calls = 0;
    counting = true;
}

long stop() noexcept
{
    counting = false;
    return calls;
}

// Out of line and kept, so that a debugger can stop on it.
__attribute__((noinline)) void counted() noexcept { asm volatile(""); }

} // namespace heapcalls

extern "C" {

void* malloc(std::size_t size)
{
    note();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    note();
    return __libc_realloc(block, size);
}

void free(void* block)
{
    if (block != nullptr)
        note();
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    note();
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr)
        return ENOMEM;
    *result = block;
    return 0;
}

} // extern "C"
