// The core object runs every block with subnormal numbers flushed to zero,
// whoever calls it, and gives the calling thread its own mode back.
#include "runtime/CoreObject.h"

#include "testsupport/FlushDenormals.h"
#include "testsupport/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace core_object_flush_to_zero_test {

namespace {

// Counts the blocks it runs and those it ran while the thread flushed to zero.
class ModeProbePatcher final : public testsupport::RecordingPatcher {
public:
    // The two counters are kept apart so that a test can tell a block that ran without flushing
    // from one that never ran.
    int blocks = 0;
    int flushedBlocks = 0;

    void process(const PRT::SampleValue* const* inputs, PRT::Index numInputs, PRT::SampleValue* const* outputs,
                 PRT::Index numOutputs, PRT::Index frames) override
    {
        // The mode is read inside the call, on the thread that runs the block, since it is a
        // per-thread setting and may differ before and after.
        ++blocks;
        if (testsupport::flushesToZero())
            ++flushedBlocks;
        RecordingPatcher::process(inputs, numInputs, outputs, numOutputs, frames);
    }
};

// Sets up a core around the counting patcher. The core owns the patcher and the raw pointer only
// observes it, so the counters can be read just while the core lives.
struct Probe {
    ModeProbePatcher* patcher = nullptr;
    std::unique_ptr<PRT::CoreObject> core;
    // Four buffers of 64 samples: 0 and 1 are the inputs, 2 and 3 the outputs. The length matches
    // the block size given to prepareToProcess.
    std::vector<std::vector<float>> floats{4, std::vector<float>(64, 0.25f)};
    std::vector<std::vector<double>> doubles{4, std::vector<double>(64, 0.25)};

    Probe()
    {
        auto owned = std::make_unique<ModeProbePatcher>();
        // The pointer must be taken before the move below, which leaves owned empty.
        patcher = owned.get();
        core = std::make_unique<PRT::CoreObject>(nullptr, std::move(owned));
        core->prepareToProcess(48000, 64);
    }
    void processFloats()
    {
        const float* in[] = {floats[0].data(), floats[1].data()};
        float* out[] = {floats[2].data(), floats[3].data()};
        core->process(in, 2, out, 2, 64);
    }
    void processDoubles()
    {
        const double* in[] = {doubles[0].data(), doubles[1].data()};
        double* out[] = {doubles[2].data(), doubles[3].data()};
        core->process(in, 2, out, 2, 64);
    }
};

TEST(CoreObjectFlushToZero, BothProcessFormsRunTheBlockFlushedAndRestoreTheCallersMode)
{
    // If the thread already flushed, the flushed count would reach 1 without the core doing
    // anything, so the test stops here.
    ASSERT_FALSE(testsupport::flushesToZero()) << "the test thread already flushes to zero";
    Probe p;
    p.processFloats();
    EXPECT_EQ(p.patcher->blocks, 1);
    EXPECT_EQ(p.patcher->flushedBlocks, 1);
    EXPECT_FALSE(testsupport::flushesToZero());

    p.processDoubles();
    EXPECT_EQ(p.patcher->blocks, 2);
    EXPECT_EQ(p.patcher->flushedBlocks, 2);
    EXPECT_FALSE(testsupport::flushesToZero());
}

TEST(CoreObjectFlushToZero, ACallerThatFlushesItselfStillFlushesAfterTheBlock)
{
    Probe p;
    // Stays in scope to the end of the test, so the last check sees whether the core put back the
    // caller's flushing mode or simply switched flushing off.
    testsupport::FlushDenormals callersMode;
    ASSERT_TRUE(testsupport::flushesToZero());
    p.processFloats();
    p.processDoubles();
    EXPECT_EQ(p.patcher->flushedBlocks, 2);
    EXPECT_TRUE(testsupport::flushesToZero());
}

} // namespace

} // namespace core_object_flush_to_zero_test
