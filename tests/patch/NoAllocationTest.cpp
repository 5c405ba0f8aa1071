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

#include "patch/prtmain.h"

namespace {

TEST(NoAllocation, SteadyStateBlocksOfTheTopLevel)
{
    testsupport::RecordingEngine engine;
    engine.clocks.reserve(64);
    engine.parameterBangs.reserve(64);
    engine.dataRefUpdates.reserve(64);
    auto top = std::make_unique<VRB::prtmain>();
    top->setEngineAndPatcher(&engine, nullptr);
    top->initialize();
    constexpr PRT::Index n = 256;
    top->prepareToProcess(48000, n, false);
    engine.notifications.reserve(1024);
    std::vector<double> in(3 * n, 0.3), a(3 * n), b(3 * n), c(3 * n), d(3 * n);
    const double* ins[] = {in.data(), in.data()};
    double* outs[] = {a.data(), b.data(), c.data(), d.data()};
    top->process(ins, 2, outs, 4, n);
    const std::uint8_t control[] = {0xB0, 6, 90};
    const long before = allocations.load();
    for (int block = 0; block < 8; ++block) {
        for (const auto& clock : engine.clocks)
            if (clock.target == top.get())
                top->processClockEvent(engine.now, clock.clockId, false, 0);
        for (PRT::ParameterIndex index : engine.parameterBangs)
            top->onParameterBang(index, engine.now);
        top->setParameterValue(VRB::prtmain::Bypass, block % 2, engine.now + 1);
        top->setParameterValue(VRB::prtmain::Predelay_Std, 40.0 * block, engine.now + 2);
        top->processMidiEvent(engine.now + 3, 0, control, 3);
        top->onTempoEvent(engine.now + 1, 100 + block);
        top->onTransportEvent(engine.now + 1, block % 2);
        top->onBeatTimeEvent(engine.now + 2, 4.0 * block);
        top->onTimeSignatureEvent(engine.now + 2, 3 + block % 2, 4);
        top->process(ins, 2, outs, 4, n);
        top->process(nullptr, 0, nullptr, 0, n);
        top->process(ins, 2, outs, 4, 3 * n); // longer than prepared: in pieces
        engine.now += 4 * n * 1000.0 / 48000;
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

} // namespace
