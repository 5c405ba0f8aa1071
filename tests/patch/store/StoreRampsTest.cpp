// The three ramp generators of "STORE": segment input, per-sample run, the
// end-of-block clock when a queue runs out, and the outputs of `process`.
#include "patch/store/StoreContainer.h"
#include "testsupport/BlockRunner.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace store_ramps_test {

namespace {

using testsupport::StorePeer;
using VRB::PRTSubpatcher_719;

constexpr double kRate = 48000;
constexpr PRT::Index kBlock = 512;

class StoreRamps : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::setUpBlock(store, engine, kRate, kBlock, testsupport::SetUpSteps::InitializeOnly);
    }
    // A segment list for ramp 1 arriving `offset` samples into the next block.
    void segmentsAt(double offset, const PRT::list& segments, int ramp = 1)
    {
        store.advanceTime(engine.now + offset * 1000 / kRate);
        if (ramp == 1)
            store.set_store_ramp1_segments(segments);
        else
            store.set_store_ramp3_segments(segments);
    }
    // One block; `outputs` of the three signals are passed.
    std::array<std::vector<double>, 3> block(PRT::Index outputs = 3)
    {
        std::array<std::vector<double>, 3> out;
        for (auto& o : out)
            o.assign(kBlock, -1);
        double* o[] = {out[0].data(), out[1].data(), out[2].data()};
        store.process(nullptr, 0, o, outputs, kBlock);
        engine.now += kBlock * 1000 / kRate;
        return out;
    }
    // Ramp 1's output over `blocks` blocks.
    std::vector<double> depth(int blocks)
    {
        std::vector<double> all;
        for (int b = 0; b < blocks; ++b) {
            const auto out = block();
            all.insert(all.end(), out[0].begin(), out[0].end());
        }
        return all;
    }
    const PRT::list& queue(int ramp = 1) const { return StorePeer::ramp(store, ramp).segments(); }
    std::size_t rampEndClocks() const
    {
        std::size_t count = 0;
        for (const auto& c : engine.clocks)
            count += c.clockId == PRTSubpatcher_719::kRampEndClock ? 1 : 0;
        return count;
    }

    testsupport::RecordingEngine engine;
    PRTSubpatcher_719 store;
};

TEST_F(StoreRamps, TargetSixHundredRampsOverFiftyMillisecondsThenHoldsExactly)
{
    segmentsAt(0, PRT::list{600});
    EXPECT_EQ(queue(), (PRT::list{600, 0.25, 2400}));
    const std::vector<double> out = depth(5); // 2560 samples: the end falls in the fifth block
    for (std::size_t k = 0; k < 2400; ++k)
        ASSERT_EQ(out[k], 0.25 * static_cast<double>(k)) << k;
    for (std::size_t k = 2400; k < out.size(); ++k)
        ASSERT_EQ(out[k], 600) << k;
    EXPECT_TRUE(queue().empty());
    // One clock, at the end of the block in which the ramp ended; "STORE" ignores it.
    ASSERT_EQ(rampEndClocks(), 1u);
    EXPECT_DOUBLE_EQ(engine.clocks.back().time, 5 * kBlock * 1000 / kRate);
    bool sent = false;
    store.limiterSettings.bind(&sent,
                               [](void* s, PRT::MillisecondsTime, const PRT::list&) { *static_cast<bool*>(s) = true; });
    store.processClockEvent(engine.now, PRTSubpatcher_719::kRampEndClock, false, 0);
    EXPECT_FALSE(sent);
    EXPECT_EQ(depth(1), std::vector<double>(kBlock, 600));
    EXPECT_EQ(rampEndClocks(), 1u);
}

TEST_F(StoreRamps, ATargetWithinABlockHoldsUntilItsSample)
{
    segmentsAt(100, PRT::list{600});
    EXPECT_EQ(queue(), (PRT::list{0, 0, 100, 600, 0.25, 2500}));
    const std::vector<double> out = depth(1);
    for (std::size_t k = 0; k <= 100; ++k)
        ASSERT_EQ(out[k], 0) << k;
    EXPECT_EQ(out[101], 0.25);
    EXPECT_EQ(out[511], 0.25 * 411);
}

TEST_F(StoreRamps, ANewTargetMidRampStartsFromTheValueReached)
{
    segmentsAt(0, PRT::list{600});
    std::vector<double> out = depth(1); // reaches 128 at sample 512
    segmentsAt(100, PRT::list{0});      // 153 at sample 612
    ASSERT_EQ(queue().size(), 6u);
    EXPECT_EQ(queue()[0], 153);
    EXPECT_EQ(queue()[2], 612);
    EXPECT_EQ(queue()[4], -153.0 / 2400);
    const std::vector<double> next = depth(1);
    out.insert(out.end(), next.begin(), next.end());
    EXPECT_EQ(out[612], 153);
    for (std::size_t k = 1; k < out.size(); ++k)
        ASSERT_LE(std::abs(out[k] - out[k - 1]), 0.25) << k;
    EXPECT_LT(out.back(), 153);
}

TEST_F(StoreRamps, ZeroTimeTakesOneSampleAndMakesTheNextTargetJump)
{
    segmentsAt(0, PRT::list{5, 0});
    EXPECT_EQ(StorePeer::ramp(store, 1).rampTime(), 0);
    std::vector<double> out = depth(1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 5);
    segmentsAt(200, PRT::list{7}); // no queue: the value jumps at once
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(depth(1), std::vector<double>(kBlock, 7));
}

TEST_F(StoreRamps, NegativeTimeTakesOneSampleButBecomesTheRampTime)
{
    segmentsAt(0, PRT::list{5, -10});
    EXPECT_EQ(StorePeer::ramp(store, 1).rampTime(), -10);
    depth(1);
    segmentsAt(50, PRT::list{7}); // held until its sample, then one sample to 7
    const std::vector<double> out = depth(1);
    for (std::size_t k = 0; k <= 50; ++k)
        ASSERT_EQ(out[k], 5) << k;
    EXPECT_EQ(out[51], 7);
}

TEST_F(StoreRamps, ACutInTheFirstOfThreeQueuedSegmentsKeepsThatOneOnly)
{
    segmentsAt(0, PRT::list{10, 100, 20, 100, 30, 100}); // three 4800-sample segments
    ASSERT_EQ(queue().size(), 9u);
    depth(0);
    segmentsAt(48, PRT::list{0}); // 100 ms, the time the pairs left behind
    ASSERT_EQ(queue().size(), 6u);
    EXPECT_NEAR(queue()[0], 0.1, 1e-12);
    EXPECT_EQ(queue()[1], 10.0 / 4800);
    EXPECT_EQ(queue()[2], 48);
    EXPECT_EQ(queue()[3], 0);
    EXPECT_NEAR(queue()[4], -0.1 / 4800, 1e-15);
    EXPECT_EQ(queue()[5], 48 + 4800);
}

// Each of the three ramps runs on the container's own sample count: a
// 50 ms ramp from 0 at 48 kHz holds the value before its increment up to its
// last sample, 2399, and its target exactly from sample 2400 on (a count
// one sample ahead would end it one sample early).
TEST_F(StoreRamps, EveryRampEndsExactlyAtItsEndSample)
{
    store.advanceTime(engine.now);
    store.set_store_ramp1_segments(PRT::list{2400});
    store.set_store_ramp2_segments(PRT::list{4800});
    store.set_store_ramp3_segments(PRT::list{-2400});
    std::array<std::vector<double>, 3> all;
    for (int b = 0; b < 5; ++b) {
        const auto out = block();
        for (std::size_t r = 0; r < 3; ++r)
            all[r].insert(all[r].end(), out[r].begin(), out[r].end());
    }
    const double steps[] = {1, 2, -1};
    for (std::size_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r + 1);
        for (std::size_t k = 0; k < 2400; ++k)
            ASSERT_EQ(all[r][k], steps[r] * static_cast<double>(k)) << k;
        for (std::size_t k = 2400; k < all[r].size(); ++k)
            ASSERT_EQ(all[r][k], steps[r] * 2400) << k;
    }
}

TEST_F(StoreRamps, EachRampWritesItsOwnOutputAndAMissingOneStillMoves)
{
    segmentsAt(0, PRT::list{600});
    store.advanceTime(engine.now);
    store.set_store_ramp2_segments(PRT::list{4800});
    segmentsAt(0, PRT::list{-1200}, 3);
    auto out = block(2); // the cutoff ramp runs into the spare block
    EXPECT_EQ(out[0][511], 0.25 * 511);
    EXPECT_EQ(out[1][511], 2 * 511);
    EXPECT_EQ(out[2][0], -1); // not written
    out = block();
    EXPECT_EQ(out[2][0], -0.5 * 512);
    EXPECT_EQ(out[0][0], 0.25 * 512);
}

} // namespace

} // namespace store_ramps_test
