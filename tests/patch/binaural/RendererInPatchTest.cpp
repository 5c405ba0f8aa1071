// The whole patch with the real binaural engine and the embedded HRIR sets,
// on the core object: Factory/Default at 48000 Hz and 512 frames.
#include "patch/PatcherDescription.h"
#include "patch/prtmain.h"
#include "runtime/CoreObject.h"
#include "runtime/PatchStateJson.h"
#include "testsupport/AllocationCounter.h"
#include "testsupport/FactoryPreset.h"
#include "testsupport/FlushDenormals.h"
#include "testsupport/TopLevelPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace renderer_in_patch_test {

namespace {

using Peer = PRT::TestPeer<VRB::prtmain>;

// Runs the whole patch through the core object on seeded noise and looks at both the four outputs
// and the internal wet pair. SetUp builds a new patch, applies the preset and then prepares for
// 48000 Hz; block() fills the inputs and processes them, and wetOfLastBlock() copies what that
// block left in the patch. The tests build on this pair of calls to compare two renderer settings,
// look for values that are not finite and count heap allocations. The buffers hold kFrames
// samples, so a block may be shorter but never longer.
struct RendererInPatch : ::testing::Test {
    static constexpr PRT::Index kFrames = 512;
    std::unique_ptr<PRT::CoreObject> core;
    VRB::prtmain* top = nullptr;
    std::mt19937 random{20261214};
    std::vector<float> inLeft = std::vector<float>(kFrames), inRight = std::vector<float>(kFrames);
    std::vector<std::vector<float>> outs = std::vector<std::vector<float>>(4, std::vector<float>(kFrames));

    void SetUp() override
    {
        auto patch = std::make_unique<VRB::prtmain>();
        top = patch.get();
        // The core object takes ownership of the patch, so top is a plain pointer that is valid
        // only as long as this core lives.
        core = std::make_unique<PRT::CoreObject>(nullptr, std::move(patch));
        auto preset = testsupport::factoryPreset("Factory/Default");
        ASSERT_NE(preset, nullptr);
        ASSERT_TRUE(core->applyPreset(std::move(preset)));
        ASSERT_TRUE(core->prepareToProcess(48000, kFrames));
    }

    // One block of noise; returns the heap allocations made inside the
    // core object's process.
    std::size_t block(PRT::Index n = kFrames)
    {
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (PRT::Index i = 0; i < n; ++i) {
            inLeft[i] = noise(random);
            inRight[i] = noise(random);
        }
        const float* ins[] = {inLeft.data(), inRight.data()};
        float* o[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
        // Counting starts after the noise and the pointer arrays are ready, so that only the
        // process call is measured.
        testsupport::ScopedAllocationCount count;
        core->process(ins, 2, o, 4, n);
        return count.allocations();
    }

    // The wet pair's samples of the last block of n frames.
    std::vector<double> wetOfLastBlock(PRT::Index n = kFrames) const
    {
        // The result is n samples of the first channel followed by n of the second, not
        // interleaved. The next block overwrites the source, hence the copy.
        const auto& wet = Peer::wet(*top);
        std::vector<double> samples(wet[0], wet[0] + n);
        samples.insert(samples.end(), wet[1], wet[1] + n);
        return samples;
    }
};

TEST_F(RendererInPatch, RenderedAndBypassedRendererGiveDifferentWetSignals)
{
    testsupport::FlushDenormals flush;
    std::vector<double> wet[2];
    for (int bypassed = 0; bypassed < 2; ++bypassed) {
        // A second SetUp replaces the patch and its core, so the bypassed run does not inherit
        // delay lines or ramps from the rendered one. With the same seed both runs hear the same
        // noise, and the parameter is the only difference.
        SetUp();
        random.seed(7);
        core->setParameterValue(VRB::prtmain::D_RILK_debug, bypassed);
        for (int k = 0; k < 40; ++k) {
            block();
            const std::vector<double> samples = wetOfLastBlock();
            wet[bypassed].insert(wet[bypassed].end(), samples.begin(), samples.end());
        }
    }
    const auto silent = [](const std::vector<double>& s) {
        return std::all_of(s.begin(), s.end(), [](double v) { return v == 0.0; });
    };
    // The network feeds the renderer: a silent wet pair is a fault, never a
    // reason to pass.
    ASSERT_FALSE(silent(wet[0])) << "the rendered wet signal is silent";
    ASSERT_FALSE(silent(wet[1])) << "the bypassed wet signal is silent";
    EXPECT_NE(wet[0], wet[1]);
}

TEST_F(RendererInPatch, TenSecondsOfNoiseStayFinite)
{
    testsupport::FlushDenormals flush;
    // 480000 / 512 is 937.5 and the division drops the half, so the added block makes 938 blocks,
    // or 480256 frames, just over ten seconds.
    const int blocks = 10 * 48000 / int(kFrames) + 1;
    for (int k = 0; k < blocks; ++k) {
        block();
        for (double v : wetOfLastBlock())
            ASSERT_TRUE(std::isfinite(v)) << "block " << k;
        for (const auto& channel : outs)
            for (float v : channel)
                ASSERT_TRUE(std::isfinite(v)) << "block " << k;
    }
}

TEST_F(RendererInPatch, NoBlockAfterAPrepareAllocatesAlsoAfterRateAndSizeChanges)
{
    testsupport::FlushDenormals flush;
    for (int k = 0; k < 20; ++k) // start-up events and their lists
        block();
    // The steps repeat the present setting, then change the rate alone, the size alone, the rate
    // alone again, and at last both together. The very first block after each prepare is counted
    // too, so work put off until then would show up.
    const struct {
        double rate;
        PRT::Index frames;
    } steps[] = {{48000, 512}, {44100, 512}, {44100, 256}, {96000, 256}, {48000, 512}};
    for (const auto& step : steps) {
        ASSERT_TRUE(core->prepareToProcess(step.rate, step.frames));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(block(step.frames), 0u) << step.rate << " Hz, " << step.frames << " frames, block " << k;
        }
    }
}

} // namespace

} // namespace renderer_in_patch_test
