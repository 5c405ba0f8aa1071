// The externalisation block and the output stage with "del" and "Blur~"
// sounding: the wet mix, seeded randomness, allocation and long tails.
#include "StageHarness.h"

#include "testsupport/AllocationCounter.h"
#include "testsupport/ChildPeers.h"
#include "testsupport/FlushDenormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace externalisation_sound_test {
namespace {

using testsupport::Signals;

constexpr double kRate = 48000;
constexpr PRT::Index kBlock = 512;
// The first element, 0, leaves "del" and "Blur~" running; 1 would mute them. After it come the
// direct gain 1, the blur's damping cutoff 2000, the return gain 0.17, the delay time 20, the
// cross mix 0.5, the cross low-pass 3000 and the wet gain 0.8.
const PRT::list kExtList{0, 1, 2000, 0.17, 20, 0.5, 3000, 0.8};

// The seeding clock fixed and the shared generator reseeded from it.
class FixedSeeding {
public:
    // Must be constructed before the stage it is meant to seed, since the stage's generators take
    // their states while it is being set up.
    explicit FixedSeeding(std::uint32_t clock)
    {
        PRT::setSeedingClockOverride(clock);
        PRT::reseedSharedRandomState();
    }
    // Only the clock override is lifted; the shared generator is not reseeded and carries on from
    // the fixed seed.
    ~FixedSeeding() { PRT::setSeedingClockOverride(std::nullopt); }
};

// A class set up as the top level sets it up: initialised, its objects set
// up, its data references reserved, prepared.
template <typename Block>
void setUp(Block& b, testsupport::RecordingEngine& engine)
{
    testsupport::setUpBlock(b, engine, kRate, kBlock);
}

Signals noise(std::size_t n, unsigned seed)
{
    Signals in(2, std::vector<double>(n));
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 2; ++c) {
            // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same block on each call.
            // Both channels draw in turn from the one sequence and so carry different samples.
            x = x * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 lie in [0, 1), so samples lie in [-0.5, 0.5).
            in[c][i] = static_cast<double>(x >> 8) / 16777216.0 - 0.5;
        }
    return in;
}

// "EXT" with its children set up as the output stage sets them up; its
// ramp starts at 1 (processed).
struct SoundingExt {
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_667 ext;
    SoundingExt() { testsupport::setUpBlock(ext, engine, kRate, kBlock); }
};

// The stage as the benchmark runs it: every stage active, the start-up
// events and the metronome ticks delivered.
struct Stage {
    // Declared before the block that is set up with it, so it is destroyed after that block.
    testsupport::RecordingEngine engine;
    std::unique_ptr<VRB::PRTSubpatcher_709> out = std::make_unique<VRB::PRTSubpatcher_709>();
    Stage()
    {
        // Room is reserved up front so that recording events does not grow these containers inside
        // the loop whose allocations are counted.
        engine.clocks.reserve(1 << 16);
        engine.pending.reserve(64);
        engine.flushes.reserve(1 << 16);
        setUp(*out, engine);
        out->set_prefilter_coefficients(PRT::list{0.36, -0.66, 0.3, -1.87, 0.87});
        out->set_gain1_list(PRT::list{3.758374});
        out->set_gain2(1);
        out->set_gain3(1);
        out->set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 2});
        out->set_tone_list(PRT::list{20, 20000, 800, 3});
        out->ext.set_ext_list(kExtList);
        out->onStartup();
        engine.deliverUntil(engine.now + 1e-6);
    }
    Signals run(const Signals& in)
    {
        Signals o = testsupport::runBlock(*out, in);
        // Engine time is in milliseconds: 512 samples at 48000 Hz advance it by about 10.67.
        // Events falling within a block are delivered after it, so they act from the next block
        // on.
        engine.now += static_cast<double>(in[0].size()) * 1000.0 / kRate;
        engine.deliverUntil(engine.now);
        return o;
    }
};

TEST(ExternalisationSound, TheWetMixIsTheInputPlusTheReturnOfDelayOnBlur)
{
    SoundingExt s;
    // The same children alone, with the same generator states and settings.
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_661 blur;
    VRB::PRTSubpatcher_660 del;
    setUp(blur, engine);
    setUp(del, engine);
    blur.setMuted(false);
    del.setMuted(false);
    // Copied before either side processes a block; with different states the two delays would
    // diverge and the exact comparison below would fail.
    for (std::size_t k = 0; k < 2; ++k)
        testsupport::CrossDelayPeer::random(del, k) = testsupport::CrossDelayPeer::random(s.ext.del, k);
    s.ext.set_ext_list(kExtList);
    for (std::size_t k = 0; k < 2; ++k)
        del.setBaseTime(k, 20);
    del.crossMix_set(0.5);
    del.crossLowpass_set(3000);
    for (int b = 0; b < 8; ++b) {
        const Signals in = noise(kBlock, 7 + static_cast<unsigned>(b));
        const Signals out = testsupport::runBlock(s.ext, in);
        const Signals d = testsupport::runBlock(del, testsupport::runBlock(blur, in));
        for (std::size_t i = 0; i < kBlock; ++i) {
            // The direct gain is 1 and so does not appear here.
            ASSERT_EQ(out[0][i], 0.8 * (in[0][i] + 0.17 * d[0][i])) << b << " " << i;
            ASSERT_EQ(out[1][i], 0.8 * (in[1][i] + 0.17 * d[1][i])) << b << " " << i;
        }
        // A silent return would let the comparison pass on the dry signal alone.
        ASSERT_NE(d[0][kBlock - 1], 0.0);
    }
}

// Ten seconds: the del metronomes tick five times, Blur~'s ten.
Signals tenSeconds(Stage& s)
{
    Signals all(2);
    // 938 blocks of 512 are 480256 samples, just over ten seconds. The noise seeds repeat on each
    // call, so two runs differ only through the stage.
    for (int b = 0; b < 938; ++b) {
        const Signals o = s.run(noise(kBlock, 100 + static_cast<unsigned>(b)));
        for (std::size_t c = 0; c < 2; ++c)
            all[c].insert(all[c].end(), o[c].begin(), o[c].end());
    }
    return all;
}

TEST(ExternalisationSound, AFixedSeedingClockGivesBitIdenticalStagesAndAnotherClockOtherDraws)
{
    Signals first, second, other;
    PRT::RandomState firstState, otherState;
    {
        FixedSeeding seeding(4242);
        Stage s;
        // Read before any audio is processed, so that it reflects the seeding and not the run.
        firstState = testsupport::CrossDelayPeer::random(s.out->ext.del, 0);
        first = tenSeconds(s);
        EXPECT_GE(s.engine.flushes.size(), 15u + 10u);
    }
    {
        FixedSeeding seeding(4242);
        Stage s;
        second = tenSeconds(s);
    }
    {
        FixedSeeding seeding(4243);
        Stage s;
        otherState = testsupport::CrossDelayPeer::random(s.out->ext.del, 0);
        other = tenSeconds(s);
    }
    EXPECT_EQ(first, second);
    // The four state words are copied into vectors to compare their contents.
    EXPECT_NE(std::vector<std::uint64_t>(firstState.s, firstState.s + 4),
              std::vector<std::uint64_t>(otherState.s, otherState.s + 4));
    EXPECT_NE(first, other);
}

TEST(ExternalisationSound, SteadyBlocksOfTheStageAllocateNothingTicksIncluded)
{
    Stage s;
    // About 2.1 seconds of warm-up, kept outside the count.
    for (int b = 0; b < 200; ++b)
        s.run(noise(kBlock, 5));
    const Signals in = noise(kBlock, 9);
    std::vector<double> left(kBlock), right(kBlock);
    const double* ins[] = {in[0].data(), in[1].data()};
    double* outs[] = {left.data(), right.data()};
    const std::size_t flushesBefore = s.engine.flushes.size();
    testsupport::ScopedAllocationCount count;
    for (int b = 0; b < 400; ++b) { // more than four seconds: ticks of all three metronomes
        // Calls process directly on buffers made beforehand, because Stage::run returns newly
        // built vectors, which would be counted.
        s.out->process(ins, 2, outs, 2, kBlock);
        s.engine.now += kBlock * 1000.0 / kRate;
        s.engine.deliverUntil(s.engine.now);
    }
    EXPECT_EQ(count.allocations(), 0u);
    // Shows that ticks did fall inside the counted loop.
    EXPECT_GE(s.engine.flushes.size() - flushesBefore, 6u);
}

TEST(ExternalisationSound, SixtySecondsOfSilenceAfterNoiseStayFiniteAndDecay)
{
    testsupport::FlushDenormals flush;
    Stage s;
    for (int b = 0; b < 188; ++b)
        s.run(noise(kBlock, 11 + static_cast<unsigned>(b)));
    const Signals silence(2, std::vector<double>(kBlock, 0.0));
    double firstSecondPeak = 0, lastSecondPeak = 0;
    constexpr int blocks = 5625; // 60 s
    for (int b = 0; b < blocks; ++b) {
        const Signals o = s.run(silence);
        for (const auto& channel : o)
            for (double v : channel) {
                // Checked per sample because std::max with the running peak first keeps that peak
                // when the new value is NaN, so the peaks would hide it.
                ASSERT_TRUE(std::isfinite(v)) << b;
                // 94 blocks are 48128 samples, about one second.
                if (b < 94)
                    firstSecondPeak = std::max(firstSecondPeak, std::abs(v));
                if (b >= blocks - 94)
                    lastSecondPeak = std::max(lastSecondPeak, std::abs(v));
            }
    }
    // Without a tail that sounds at first, the decay checks below would pass on silence.
    EXPECT_GT(firstSecondPeak, 0);
    EXPECT_LE(lastSecondPeak, firstSecondPeak);
    EXPECT_LT(lastSecondPeak, 1e-9);
}

} // namespace

} // namespace externalisation_sound_test
