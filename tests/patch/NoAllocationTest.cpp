// Counts heap allocations around steady-state blocks of every child class.
#include "ChildCatalogue.h"

#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

// The replaced operators pair malloc with free; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(NoAllocation, SteadyStateProcessOfEveryChild)
{
    constexpr PRT::Index n = 128;
    std::vector<std::vector<double>> buffers(32, std::vector<double>(n, 0.5));
    std::vector<double*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());
    for (const ChildEntry& entry : topLevelChildren()) {
        testsupport::RecordingEngine engine;
        auto child = entry.make();
        child->bindTo(&engine, nullptr);
        child->initialize();
        child->setUpObjects();
        child->prepareToProcess(48000, n, false);
        child->process(pointers.data(), entry.inputs + entry.signalInParams, pointers.data() + 16,
                       entry.outputs + entry.signalOutParams, n);
        const long before = allocations.load();
        for (int block = 0; block < 4; ++block) {
            engine.now += 2.0;
            child->process(pointers.data(), entry.inputs + entry.signalInParams, pointers.data() + 16,
                           entry.outputs + entry.signalOutParams, n);
            child->process(nullptr, 0, nullptr, 0, n); // missing signals use the zero and scratch buffers
        }
        EXPECT_EQ(allocations.load() - before, 0) << entry.name;
    }
}

} // namespace
