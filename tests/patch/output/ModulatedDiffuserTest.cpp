// "Blur~": the modulated allpass diffuser of the externalisation block.
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using PRT::tagHash;
using testsupport::BlurPeer;
using testsupport::Signals;

using Blur = testsupport::Sounding<VRB::PRTSubpatcher_661>;

TEST(ModulatedDiffuser, SilenceGivesSilence)
{
    Blur b;
    b.block.processClockEvent(0, VRB::kStartupClockA, false, 0); // the metronome runs
    const Signals zeros(2, std::vector<double>(512, 0.0));
    for (int k = 0; k < 200; ++k)
        ASSERT_EQ(b.run(zeros), zeros) << k;
}

TEST(ModulatedDiffuser, AConstantSettlesToOneAndAHalfTimesItselfOnBothOutputs)
{
    Blur b;
    const Signals in(2, std::vector<double>(512, 0.4));
    Signals out;
    for (int k = 0; k < 100; ++k)
        out = b.run(in);
    for (std::size_t c = 0; c < 2; ++c)
        for (double v : out[c])
            ASSERT_NEAR(v, 0.6, 1e-12) << c;
}

// Out_L(0) = 0.390625·a (two allpasses −0.625 each, one damping), out_R(0) =
// 0.10986328125·a² (half of four allpasses and two dampings), a = 1 − e^(−2π·2000/fs).
TEST(ModulatedDiffuser, AnImpulseOnTheLeftGivesTheFirstSamplesOfBothChains)
{
    struct Row {
        double rate, left, right;
    };
    const Row rows[] = {{48000, 0.0899744482448, 0.00582868896261},
                        {44100, 0.390625 * (1 - std::exp(-6.283185307179586 * 2000 / 44100)),
                         0.10986328125 * std::pow(1 - std::exp(-6.283185307179586 * 2000 / 44100), 2)}};
    for (const Row& r : rows) {
        Blur b(r.rate);
        Signals in(2, std::vector<double>(64, 0.0));
        in[0][0] = 1;
        const Signals out = b.run(in);
        EXPECT_NEAR(out[0][0], r.left, 1e-13) << r.rate;
        EXPECT_NEAR(out[1][0], r.right, 1e-14) << r.rate;
    }
}

// Each draw is r = |((s0 + s3) >> 11) · 2^-52 − 1|; the rate is r / 10.
TEST(ModulatedDiffuser, RatesAreOneHertzUntilTheFirstTickThenADrawOverTen)
{
    Blur b;
    EXPECT_EQ(BlurPeer::rates(b.block), (std::array<double, 4>{1, 1, 1, 1}));
    const std::uint64_t s0[] = {0, std::uint64_t{1} << 62, std::uint64_t{1} << 63, std::uint64_t{3} << 61};
    for (std::size_t k = 0; k < 4; ++k)
        BlurPeer::random(b.block, k) = PRT::RandomState{{s0[k], 0, 0, 0}};
    b.block.processClockEvent(0, VRB::PRTSubpatcher_661::kTickClock, false, 0);
    EXPECT_EQ(BlurPeer::rates(b.block), (std::array<double, 4>{0.1, 0.05, 0, 0.025}));
    // Random states draw in 0..0.1 Hz.
    for (int t = 0; t < 50; ++t) {
        b.block.processClockEvent(0, VRB::PRTSubpatcher_661::kTickClock, false, 0);
        for (double rate : BlurPeer::rates(b.block)) {
            ASSERT_GE(rate, 0);
            ASSERT_LE(rate, 0.1);
        }
    }
}

TEST(ModulatedDiffuser, RateBoxesKeepFractionsOnlyInFormatSix)
{
    Blur b;
    b.number("valin", "OUT/EXT/Blur~/number_obj-35", 0.37);
    EXPECT_DOUBLE_EQ(BlurPeer::rates(b.block)[0], 0.037);
    b.number("format", "OUT/EXT/Blur~/number_obj-35", 0);
    b.number("valin", "OUT/EXT/Blur~/number_obj-35", 0.37);
    EXPECT_EQ(BlurPeer::rates(b.block)[0], 0);
    EXPECT_EQ(BlurPeer::rates(b.block)[1], 1);
}

TEST(ModulatedDiffuser, TheToggleBangSwitchesTheMetronomeOnThenOff)
{
    using Clock = testsupport::RecordingEngine::ScheduledClock;
    using Flush = testsupport::RecordingEngine::FlushedClock;
    constexpr PRT::ClockId tick = VRB::PRTSubpatcher_661::kTickClock;
    Blur b;
    PRT::EventTarget* self = &b.block;
    b.block.onBangMessage(tagHash("startupbang"), tagHash("OUT/EXT/Blur~/loadbang_obj-47"), 0);
    EXPECT_EQ(BlurPeer::toggle(b.block), 1);
    EXPECT_EQ(b.engine.pending, (std::vector<Clock>{{self, tick, 0}}));
    b.engine.deliverUntil(1);
    EXPECT_EQ(b.engine.pending, (std::vector<Clock>{{self, tick, 1000}}));
    b.engine.flushes.clear();
    b.block.processClockEvent(10, VRB::kStartupClockA, false, 0);
    EXPECT_EQ(BlurPeer::toggle(b.block), 0);
    EXPECT_EQ(BlurPeer::metronomeOn(b.block), 0);
    EXPECT_EQ(b.engine.flushes, (std::vector<Flush>{{self, tick, false}}));
    EXPECT_TRUE(b.engine.pending.empty());
}

TEST(ModulatedDiffuser, TheLinesHold44100SamplesAtEveryRate)
{
    for (double rate : {44100.0, 96000.0}) {
        Blur b(rate);
        for (PRT::Index index = 2; index <= 17; ++index) {
            const VRB::DelayLine& line = BlurPeer::line(b.block, index);
            EXPECT_EQ(line.maxDelay, 44100u) << rate << " " << index;
            EXPECT_EQ(line.buffer->getSize(), 65536u) << rate << " " << index;
            EXPECT_EQ(line.buffer->getRef().getIndex(), index);
        }
    }
    Blur b;
    EXPECT_STREQ(b.block.dataRefAt(2)->getName(), "allpass_tilde_11_feedForward_bufferobj");
    EXPECT_STREQ(b.block.dataRefAt(5)->getName(), "allpass_tilde_12_feedBack_bufferobj");
    EXPECT_STREQ(b.block.dataRefAt(17)->getName(), "allpass_tilde_18_feedBack_bufferobj");
    EXPECT_EQ(b.block.dataRefAt(18), nullptr);
}

} // namespace
