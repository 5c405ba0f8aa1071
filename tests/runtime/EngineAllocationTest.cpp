// Counts heap allocations of the engine's steady-state block path: only
// allocations made on the measuring thread inside the measured region count.
#include "runtime/CoreObject.h"
#include "runtime/Engine.h"
#include "runtime/EventHandler.h"
#include "testsupport/AllocationCounter.h"
#include "testsupport/AudioBlock.h"
#include "testsupport/DataRefPatcher.h"
#include "testsupport/SchedulingPatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace engine_allocation_test {

namespace {

// Counts this thread's allocations while alive.
class AllocationCounter {
public:
    // Can be read while measuring goes on, so a test may take the figure before it does anything
    // else that allocates.
    long count() const { return static_cast<long>(scope_.allocations()); }

private:
    // Measuring starts and ends with this member, so the block in which the counter is declared is
    // the measured region.
    testsupport::ScopedAllocationCount scope_;
};

} // namespace

using namespace PRT;

// Guards the other tests: their expected zeros would mean nothing if the counter missed
// allocations.
TEST(EngineAllocation, CounterSeesAnAllocationInsideTheMeasuredRegionOnly)
{
    auto* outside = new int(1);
    long counted = 0;
    {
        AllocationCounter counter;
        auto* inside = new int(2);
        asm volatile("" : : "g"(inside) : "memory"); // keep the allocation from being elided
        // Read while the counter is alive. The allocation made before it must not count, which
        // leaves exactly one.
        counted = counter.count();
        delete inside;
    }
    delete outside;
    EXPECT_EQ(counted, 1);
}

TEST(EngineAllocation, NullPatcherBlocksAllocateNothing)
{
    Engine engine;
    ASSERT_TRUE(engine.prepareToProcess(48000, 512));
    testsupport::AudioBlock block(2, 512);
    // Four unmeasured blocks let buffers and queues reach their working size, so only the steady
    // state is measured.
    for (int i = 0; i < 4; ++i)
        engine.process(nullptr, 0, block.outputs(), 2, 512);
    AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
        engine.process(nullptr, 0, block.outputs(), 2, 512);
    EXPECT_EQ(counter.count(), 0);
}

TEST(EngineAllocation, FiftyEventsPerBlockAllocateNothingOnceWarm)
{
    Engine engine;
    // The engine takes ownership on the next line. The raw pointer is kept to read the ticks and
    // is valid only as long as the engine holds the patcher.
    auto* patcher = new testsupport::SchedulingPatcher(50);
    engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher));
    ASSERT_TRUE(engine.prepareToProcess(48000, 512));
    testsupport::AudioBlock block(2, 512);
    for (int i = 0; i < 4; ++i)
        engine.process(nullptr, 0, block.outputs(), 2, 512);
    const long ticksBefore = patcher->ticks;
    AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
        engine.process(nullptr, 0, block.outputs(), 2, 512);
    const long counted = counter.count();
    EXPECT_EQ(counted, 0);
    // Shows that the zero above was not reached by idling: 200 blocks of 50 events give 10000
    // ticks. The difference leaves out those of the warm-up.
    EXPECT_EQ(patcher->ticks - ticksBefore, 200 * 50);
}

namespace {

class CountingHandler : public PRT::EventHandler {
public:
    int changes = 0;
    // Nothing to do here, since the test calls deliverEvents itself at a point of its own
    // choosing.
    void onEventsPending() override {}
    void onParameterChanged(const PRT::ParameterEvent&) override { ++changes; }
};

} // namespace

TEST(EngineAllocation, ParameterTrafficThroughInterfacesAllocatesNothingOnceWarm)
{
    Engine engine;
    auto* patcher = new testsupport::SchedulingPatcher(0);
    // The interfaces below write parameters 0 and 1, so the patcher needs two values.
    patcher->values.assign(2, 0.0);
    engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher));
    ASSERT_TRUE(engine.prepareToProcess(48000, 512));
    CountingHandler processor;
    CountingHandler editor;
    auto processorInterface = engine.makeParameterInterface(1, &processor);
    auto editorInterface = engine.makeParameterInterface(0, &editor);
    testsupport::AudioBlock block(2, 512);
    long counted = 0;
    for (int i = 0; i < 300; ++i) {
        processorInterface->setParameterValue(0, i, 0.0);
        editorInterface->setParameterValue(1, i, 0.0);
        {
            // The scope holds only the block itself. Setting parameters before it and delivering
            // reports after it belong to the client side and are not counted.
            AllocationCounter counter;
            engine.process(nullptr, 0, block.outputs(), 2, 512);
            // The first 50 rounds are warm-up, which leaves 250 measured blocks.
            if (i >= 50)
                counted += counter.count();
        }
        // Delivered in each round, so reports do not pile up over the 300 blocks.
        processor.linkedInterface->deliverEvents();
        editor.linkedInterface->deliverEvents();
    }
    EXPECT_EQ(counted, 0);
    // Without this, the test would also pass if no change were ever reported to the editor.
    EXPECT_GT(editor.changes, 0);
}

TEST(EngineAllocation, CoreObjectFloatBlocksAllocateNothingOnceWarm)
{
    auto patcher = std::make_unique<testsupport::SchedulingPatcher>(0);
    patcher->values.assign(2, 0.0);
    CountingHandler processor;
    CoreObject core(&processor, std::move(patcher));
    ASSERT_TRUE(core.prepareToProcess(48000, 512));
    std::vector<std::vector<float>> in(2, std::vector<float>(512, 0.25f)), out(4, std::vector<float>(512));
    const float* inputs[] = {in[0].data(), in[1].data()};
    float* outputs[] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    // Run with all four outputs at the full 512 frames, so the conversion buffers have already
    // grown to the largest block used below.
    for (int i = 0; i < 4; ++i)
        core.process(inputs, 2, outputs, 4, 512);
    AllocationCounter counter;
    for (int i = 0; i < 200; ++i) {
        // Inside the measured region here, unlike in the interface test, so setting a parameter
        // must not allocate either. The index alternates between 0 and 1.
        core.setParameterValue(i % 2, i * 0.001);
        // A 480-frame block fits the buffers made for 512, so changing the block size must not
        // cause a reallocation.
        core.process(inputs, 2, outputs, 4, i % 2 == 0 ? 512 : 480);
    }
    EXPECT_EQ(counter.count(), 0);
}

namespace {

// Offers one external reference and counts its data-view updates without
// recording them.
class ExternalRefPatcher : public testsupport::SchedulingPatcher {
public:
    ExternalRefPatcher() : SchedulingPatcher(4) { refs.add("ext", false, PRT::DataType::Float64AudioBuffer); }
    testsupport::DataRefTable refs;
    int updates = 0;
    PRT::Index dataRefCount() const override { return refs.count(); }
    PRT::DataRef* dataRefAt(PRT::Index index) override { return refs.at(index); }
    // Only a counter goes up, because recording the call could itself allocate inside the measured
    // region.
    void onDataViewUpdate(PRT::DataRefIndex, PRT::MillisecondsTime) override { ++updates; }
};

} // namespace

TEST(EngineAllocation, ApplyingExternalDataAllocatesNothingOnTheAudioThread)
{
    // Declared outside the engine's scope, because the engine still holds the last lent block, and
    // a callback that writes to the counter, when it is destroyed. Each round lends a different
    // block, since lending the same one again would release nothing.
    char blocks[40][8] = {};
    int returned = 0;
    {
        Engine engine;
        auto* patcher = new ExternalRefPatcher();
        engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher));
        ASSERT_TRUE(engine.prepareToProcess(48000, 512));
        testsupport::AudioBlock block(2, 512);
        for (int i = 0; i < 4; ++i)
            engine.process(nullptr, 0, block.outputs(), 2, 512);
        long counted = 0;
        for (int i = 0; i < 40; ++i) {
            // The loader's side may allocate; the block that applies the data
            // and every block without data may not.
            ASSERT_TRUE(engine.queueExternalData("ext", blocks[i], sizeof blocks[i],
                                                 DataType{DataType::Float64AudioBuffer, 1, 48000.0},
                                                 [&returned](const char*, char*) { ++returned; }));
            AllocationCounter counter;
            engine.process(nullptr, 0, block.outputs(), 2, 512);
            engine.process(nullptr, 0, block.outputs(), 2, 512);
            counted += counter.count();
        }
        EXPECT_EQ(counted, 0);
        // One update for each queued block, although two audio blocks run per round.
        EXPECT_EQ(patcher->updates, 40);
        // Each new block sends back the one before it, so after 40 rounds the last is still on
        // loan.
        EXPECT_EQ(returned, 39);
    }
    // Destroying the engine returns the block that was still held.
    EXPECT_EQ(returned, 40);
}

} // namespace engine_allocation_test
