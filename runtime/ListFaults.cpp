/*
 * Lets the first list fault in the process through to a sink or standard output and silences the
 * rest, with two process-wide atomics as its only state.
 */
#include "runtime/ListFaults.h"

#include <atomic>
#include <cstdio>

namespace PRT {

namespace {
std::atomic<bool> quiet{false};
std::atomic<ListFaultSink> sink{nullptr};
} // namespace

void reportListFault(const char* message) noexcept
{
    // The exchange sets the flag and returns its old value in one step, so when two threads fault
    // together only one goes on.
    if (quiet.exchange(true, std::memory_order_relaxed))
        return;
    if (ListFaultSink s = sink.load(std::memory_order_relaxed))
        s(message);
    else
        std::printf("%s\n", message);
}

bool listFaultReported() noexcept { return quiet.load(std::memory_order_relaxed); }

void resetListFaultFlag() noexcept { quiet.store(false, std::memory_order_relaxed); }

void setListFaultSink(ListFaultSink s) noexcept { sink.store(s, std::memory_order_relaxed); }

} // namespace PRT
