#pragma once

// Counts the heap calls a thread makes while it counts, wherever they come
// from: the bundle's own code, JUCE inside it, the C++ library. The program
// that links HeapCalls.cpp replaces malloc and its kin for the whole process
// (the bundle's calls resolve to them too); every call still goes to the C
// library's allocator. Counted: malloc, calloc, realloc, memalign,
// aligned_alloc, posix_memalign and free (of a block, not of a null pointer,
// which the C library returns from at once); operator new and delete reach
// them.

namespace heapcalls {

// The calling thread counts from now on.
void start() noexcept;
// The calling thread stops counting; the calls it made while counting.
long stop() noexcept;

// Called at each counted call, inside the replacement, and does nothing: a
// breakpoint on it shows who made the call, e.g.
//   gdb -ex 'break heapcalls::counted' -ex run -ex bt --args vst3_state_tests ...
void counted() noexcept;

} // namespace heapcalls
