// The whole patch on the real engine and core object: installation with its
// start-up, the factory Default, preparation at 48000 Hz and 512 frames, the
// first block and steady blocks.
#include "patch/PatcherDescription.h"
#include "patch/prtmain.h"
#include "testsupport/FactoryPreset.h"
#include "testsupport/TopLevelPeer.h"

#include "runtime/CoreObject.h"
#include "runtime/PatchStateJson.h"
#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace real_engine_test {

namespace {

using testsupport::TopLevelPeer;

using VRB::prtmain;

// Gives the value a ramp is heading for, whether or not it has arrived. Segments lie flat in
// groups of three with the target first, so the last group starts at size - 3: with six entries
// that is index 3. An empty list means no movement is pending, and the current value is the
// target. A list that isn't empty must hold at least three entries.
double rampTarget(const VRB::LineRamp& ramp)
{
    const PRT::list& s = ramp.segments();
    return s.empty() ? ramp.value() : s[s.size() - 3];
}

struct RealEngine : ::testing::Test {
    static constexpr PRT::Index kFrames = 512;
    // Declared before the core object, which keeps a pointer to it: members are destroyed in
    // reverse order, so the handler outlives the core.
    testsupport::RecordingHandler handler;
    std::unique_ptr<PRT::CoreObject> core;
    // Not owned: it points into the patch held by core and is valid only as long as core is.
    prtmain* top = nullptr;
    std::vector<float> inLeft = std::vector<float>(kFrames), inRight = std::vector<float>(kFrames);
    std::vector<std::vector<float>> outs = std::vector<std::vector<float>>(4, std::vector<float>(kFrames));

    void SetUp() override
    {
        auto patch = std::make_unique<prtmain>();
        // The raw pointer has to be taken before the move below, which leaves patch null.
        top = patch.get();
        core = std::make_unique<PRT::CoreObject>(&handler, std::move(patch));
        auto preset = testsupport::factoryPreset("Factory/Default");
        ASSERT_NE(preset, nullptr);
        // The preset goes in before preparation. A failed ASSERT here ends SetUp, and gtest then
        // skips the test body, so no test runs on a half-built core.
        ASSERT_TRUE(core->applyPreset(std::move(preset)));
        ASSERT_TRUE(core->prepareToProcess(48000, kFrames));
        for (PRT::Index i = 0; i < kFrames; ++i) {
            inLeft[i] = static_cast<float>(0.25 * std::sin(0.03 * static_cast<double>(i)));
            inRight[i] = static_cast<float>(0.25 * std::cos(0.05 * static_cast<double>(i)));
        }
    }
    // Feeds the same 512 input frames at every call and overwrites outs, so outs holds the latest
    // block only.
    void block()
    {
        const float* ins[] = {inLeft.data(), inRight.data()};
        float* o[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
        core->process(ins, 2, o, 4, kFrames);
    }
};

TEST_F(RealEngine, StartupNotificationsArriveInTheStartupOrderWhileLoading)
{
    block();
    handler.deliver();
    std::vector<PRT::ParameterIndex> during;
    bool loading = false;
    bool ended = false;
    // Collects the parameter notifications between "startup 0" and "startup 1"; those outside that
    // window are ignored. The index starts after the six characters of "param ", and stoll stops
    // at the first character that is not part of the number.
    for (const std::string& line : handler.received) {
        if (line.rfind("startup 0", 0) == 0)
            loading = true;
        else if (line.rfind("startup 1", 0) == 0) {
            loading = false;
            ended = true;
        } else if (loading && line.rfind("param ", 0) == 0)
            during.push_back(std::stoll(line.substr(6)));
    }
    EXPECT_TRUE(ended);
    // The list has 27 entries: every index from 0 to 27 except 1, once each. The order is part of
    // the check: 12 follows 27, and the low indices come near the end.
    const std::vector<PRT::ParameterIndex> expected{8,  9,  10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                    23, 24, 25, 27, 12, 5,  6,  0,  2,  4,  3,  7,  26};
    EXPECT_EQ(during, expected);
}

TEST_F(RealEngine, FirstBlockSetsTheDefaultTargetsAndTheRendererPositions)
{
    block();
    // Targets are compared, not current values, because a ramp may still be moving after a single
    // block.
    EXPECT_DOUBLE_EQ(rampTarget(TopLevelPeer::decayRamp(*top)), 0.425);
    EXPECT_EQ(rampTarget(TopLevelPeer::wetRamp(*top)), 1);
    ASSERT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 1);
    // Six pairs, one after the other; a recall replaces all twelve values.
    const double expected[] = {-15, -5, 15, -5, -35, 0, 35, 0, -65, 7, 65, 7};
    ASSERT_EQ(testsupport::RendererPeer::positions(top->rilk).size(), 12u);
    for (std::uint64_t i = 0; i < 12; ++i)
        EXPECT_NEAR(testsupport::RendererPeer::positions(top->rilk)[i], expected[i], 1e-9) << i;
    for (int k = 0; k < 20; ++k)
        block();
    for (const auto& channel : outs)
        for (float v : channel)
            ASSERT_TRUE(std::isfinite(v));
}

TEST_F(RealEngine, ParameterAndSphereChangesReachThePatchAtTheNextBlock)
{
    block();
    // The Default selects the lite sphere table: Sphere_Lite recalls, Sphere_Std stops at its box.
    core->setParameterValue(prtmain::Decay, 100);
    // Both choices are sent, but just one may recall. The box below ends up holding 3, while the
    // recalled index is 2, which comes from the Sphere_Lite value 1.
    core->setParameterValue(prtmain::Sphere_Std, 3);
    core->setParameterValue(prtmain::Sphere_Lite, 1);
    block();
    EXPECT_DOUBLE_EQ(rampTarget(TopLevelPeer::decayRamp(*top)), 0.8);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::StandardSphere).value, 3);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 2);
    EXPECT_NEAR(testsupport::RendererPeer::positions(top->rilk)[8], -115, 1e-9);
    EXPECT_NEAR(testsupport::RendererPeer::positions(top->rilk)[0], -25, 1e-9);
    // Slot 3 of "s[12]" reached "mtrx-A" before the block ran: two open cells.
    for (std::size_t cell = 0; cell < 16; ++cell)
        EXPECT_EQ(testsupport::MatrixPeer::cell(top->matrixA, cell).target, cell == 2 || cell == 9 ? 1 : 0) << cell;
}

TEST_F(RealEngine, AStyleChangeMovesTheControlSignalsInItsOwnBlock)
{
    // Six blocks are 3072 frames, or 64 ms at 48000 Hz, which is longer than a 50 ms ramp of 2400
    // frames.
    for (int k = 0; k < 6; ++k) // start-up, and the start-up ramps reach their targets
        block();
    const auto& store = top->store;
    ASSERT_NEAR(testsupport::StorePeer::ramp(store, 3).value(), 4760.946380136675, 1e-9);
    core->setParameterValue(prtmain::Style_Std, 50);
    block();
    EXPECT_NEAR(rampTarget(testsupport::StorePeer::ramp(store, 1)), 15, 1e-9);
    // A 50 ms ramp: after one block of 512 frames, 512 / 2400 of the way to 20000 Hz.
    EXPECT_NEAR(testsupport::StorePeer::ramp(store, 3).value(),
                4760.946380136675 + (20000 - 4760.946380136675) * 512 / 2400, 1e-6);
}

} // namespace

// The whole patch when the host's rate is refused (0, below 0, not a
// number): nothing is prepared, and every block that follows, fed with a
// signal, is silence on every output.
TEST(RealEngineRefusedRate, BlocksAfterARefusedRateAreSilent)
{
    // NaN needs its own case because its ordered comparisons are all false: a test for rate <= 0
    // alone would accept it.
    for (const double rate : {0.0, -48000.0, std::nan("")}) {
        SCOPED_TRACE(rate);
        testsupport::RecordingHandler handler;
        PRT::CoreObject core(&handler, std::make_unique<prtmain>());
        EXPECT_FALSE(core.prepareToProcess(rate, 512));
        std::vector<float> in(512, 0.25f);
        // The outputs start at 1 so that silence has to be written; a process call that left the
        // buffers alone would fail.
        std::vector<std::vector<float>> outs(4, std::vector<float>(512, 1.0f));
        const float* ins[] = {in.data(), in.data()};
        float* o[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
        for (int b = 0; b < 20; ++b)
            core.process(ins, 2, o, 4, 512);
        for (const auto& channel : outs)
            for (const float sample : channel)
                ASSERT_EQ(sample, 0.0f);
    }
}

} // namespace real_engine_test
