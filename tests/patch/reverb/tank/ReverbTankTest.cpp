// The reverb tank "p_obj-293" run directly with its inputs set by the test.
#include "TankHarness.h"

#include "testsupport/TankPeers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace reverb_tank_test {

namespace {

constexpr PRT::Index kBlock = 256;

using Controls = testsupport::TankControls;

// A tank with a fixed seeding clock, run block by block.
class Tank : public testsupport::TankUnderTest {
public:
    explicit Tank(double rate = 48000, std::uint32_t clock = 777) : TankUnderTest(rate, clock, kBlock) {}

    // One block; audio input k holds `audio[k]` at sample 0 when `impulse`,
    // else in every sample. With `audioOnly` only the four channels are passed.
    std::vector<std::vector<double>> run(const std::array<double, 4>& audio, bool impulse, const Controls& c = {},
                                         bool audioOnly = false)
    {
        for (std::size_t k = 0; k < 4; ++k) {
            in[k].assign(kBlock, 0.0);
            for (PRT::Index i = 0; i < (impulse ? 1 : kBlock); ++i)
                in[k][i] = audio[k];
        }
        setControls(c);
        process(audioOnly ? 4 : 10);
        return out;
    }

    // The tail: `blocks` blocks of silence after an impulse on every audio input.
    std::vector<std::vector<double>> tail(int blocks, const Controls& c = {})
    {
        std::vector<std::vector<double>> all = run({1, 1, 1, 1}, true, c);
        for (int b = 1; b < blocks; ++b) {
            const auto o = run({0, 0, 0, 0}, true, c);
            for (std::size_t k = 0; k < 8; ++k)
                all[k].insert(all[k].end(), o[k].begin(), o[k].end());
        }
        return all;
    }
};

double energy(const std::vector<std::vector<double>>& signals)
{
    double e = 0;
    for (const auto& s : signals)
        for (double v : s)
            e += v * v;
    return e;
}

TEST(ReverbTank, ImpulseLeavesADecayingTailOnEveryOutput)
{
    Tank t;
    const auto out = t.tail(200); // about a second at 48 kHz
    for (std::size_t k = 0; k < 8; ++k) {
        double early = 0, late = 0;
        for (std::size_t i = 0; i < 24000; ++i)
            early += out[k][i] * out[k][i];
        for (std::size_t i = 24000; i < out[k].size(); ++i)
            late += out[k][i] * out[k][i];
        EXPECT_GT(early, 0) << k;
        EXPECT_GT(late, 0) << k;
        EXPECT_LT(late, early) << k;
    }
}

TEST(ReverbTank, SameClockGivesBitIdenticalRunsAndAnotherClockAnotherTail)
{
    Tank a(48000, 4242), b(48000, 4242), c(48000, 4243);
    const auto ta = a.tail(60), tb = b.tail(60), tc = c.tail(60);
    EXPECT_EQ(ta, tb);
    EXPECT_NE(ta, tc);
}

TEST(ReverbTank, UnchangedPrepareKeepsTheTailAndANewRateOrBlockSizeClearsIt)
{
    struct Case {
        double rate;
        PRT::Index block;
        bool keeps;
    };
    for (const Case& c : {Case{48000, kBlock, true}, Case{44100, kBlock, false}, Case{48000, 128, false}}) {
        Tank t;
        t.tail(10);
        t.tank.prepareToProcess(c.rate, c.block, false);
        // The damping states survive a prepare; the tail is in the 22 lines.
        double held = 0;
        for (PRT::Index k = 2; k <= 23; ++k) {
            const PRT::DataRef& ref = *t.tank.dataRefAt(k);
            const auto* samples = reinterpret_cast<const double*>(ref.getData());
            for (std::uint64_t i = 0; i < ref.getSize() / sizeof(double); ++i)
                held += std::fabs(samples[i]);
        }
        EXPECT_EQ(held > 0, c.keeps) << c.rate << " " << c.block;
    }
}

TEST(ReverbTank, OnlyAudioInputsGiveAllControlsZero)
{
    Tank a(48000, 5), b(48000, 5);
    Controls zero{0, 0, 0, 0, 0, 0};
    for (int block = 0; block < 8; ++block) {
        const std::array<double, 4> audio{0.3, -0.2, 0.5, 0.1};
        EXPECT_EQ(a.run(audio, block == 0, {}, true), b.run(audio, block == 0, zero)) << block;
    }
}

TEST(ReverbTank, MixerGainsZeroKeepTheSmallRoomsOutOfTheLoopsButNotOutOfTheOutputs)
{
    for (double gain : {0.0, 1.0}) {
        Tank t;
        t.tank.mixer287.set_room1to2_number(gain);
        t.tank.mixer288.set_room1to2_number(gain);
        // Signal on the second room branch only.
        std::vector<std::vector<double>> out;
        for (int block = 0; block < 4; ++block)
            out = t.run({0, 0, 1, 1}, false);
        EXPECT_GT(energy(out), 0) << gain;
        const double loopState = testsupport::LargeLoopPeer::damping(testsupport::TankPeer::gen01(t.tank)) +
                                 testsupport::LargeLoopPeer::damping(testsupport::TankPeer::gen02(t.tank));
        EXPECT_EQ(loopState != 0, gain != 0) << gain;
    }
}

TEST(ReverbTank, EmptyBlockComputesNothing)
{
    Tank a, b;
    a.run({1, 1, 1, 1}, true);
    b.run({1, 1, 1, 1}, true);
    double* out[8] = {};
    a.tank.process(nullptr, 0, out, 0, 0);
    for (int block = 0; block < 4; ++block)
        EXPECT_EQ(a.run({0, 0, 0, 0}, true), b.run({0, 0, 0, 0}, true));
}

TEST(ReverbTank, LinesAreDataReferencesTwoToTwentyThree)
{
    Tank t;
    EXPECT_EQ(t.tank.dataRefCount(), 22);
    EXPECT_EQ(t.tank.dataRefAt(1), nullptr);
    EXPECT_EQ(t.tank.dataRefAt(24), nullptr);
    for (PRT::Index k = 2; k <= 23; ++k) {
        const PRT::DataRef* ref = t.tank.dataRefAt(k);
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->getIndex(), k);
        EXPECT_TRUE(ref->isInternal());
        EXPECT_STREQ(ref->getKind(), "buffer~");
    }
    // Every line is re-read on its data-view update and the update reaches the banks.
    t.engine.now = 3.0;
    t.tank.onDataViewUpdate(24, 3.0);
    EXPECT_EQ(t.tank.currentPatcherTime(), 3.0);
}

} // namespace

} // namespace reverb_tank_test
