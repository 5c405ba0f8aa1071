/*
 * Takes a patch through its life on a recording engine: initialisation, preparing for a sample
 * rate, audio blocks, MIDI, start-up events and transport changes. The results are compared with
 * fixed numbers, using the engine's log for what was announced and the peer helpers for inner
 * state. The TopLevel fixture initialises the patch before the test body, so the log already holds
 * the clocks, data references and bangs of that step; tests interested in later calls clear it
 * first. The PredelayLine tests need no patch and drive a single delay line with its own buffer.
 */
#include "testsupport/KernelPeers.h"
#include "TopLevelPatch.h"
#include "testsupport/TopLevelPeer.h"
#include "patch/prtmain.h"

#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace top_level_test {

namespace {

using testsupport::TopLevelPeer;

using VRB::prtmain;

using Refs = std::vector<PRT::DataRefIndex>;
// Data-reference indices as the engine hears of them, per class.
const Refs kPredelayRefs{0, 1};
// Each patcher numbers its own references, so the same index in two lists means two different
// buffers. In the engine's log only the order tells them apart.
const Refs kDiffuserRefs{2, 3, 4, 5};
const Refs kCrosstalkRefs{2, 3, 4, 5}; // the kernel~ child's, sized by the first prepare
const Refs kBlurRefsInIndexOrder{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
// The same sixteen indices as above, but in the order in which the chain prepares its stages.
// Reserving goes by index and preparing by chain, so the two tests below need different lists.
const Refs kBlurRefsInChainOrder{8, 9, 6, 7, 4, 5, 2, 3, 16, 17, 14, 15, 12, 13, 10, 11};
const Refs kCombBankRefs{24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37};
const Refs kTankRefs{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
const Refs kLimiterRefs{2, 3};
const Refs kCrossFeedRefs{2, 3};
// The externalisation's diffuser prepares its left chain (allpass 12, 11, 14,
// 13), then its right chain (16, 15, 18, 17).
const Refs kExternalBlurRefsInChainOrder{4, 5, 2, 3, 8, 9, 6, 7, 12, 13, 10, 11, 16, 17, 14, 15};
// The tank prepares its kernels gen_03 (14-18), gen_04 (19-23), gen_02
// (8-13), gen_01 (2-7), then its comb banks.
const Refs kTankRefsInPrepareOrder{14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 8, 9, 10, 11, 12, 13, 2, 3, 4, 5, 6, 7};

// Strings the lists together in the order given and keeps repeats, because one class can occur
// several times in the log.
Refs joined(std::initializer_list<Refs> parts)
{
    Refs all;
    for (const Refs& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct TopLevel : TopLevelFixture {};

TEST_F(TopLevel, ConstantAnswersAndDataReferencesAfterInitialize)
{
    EXPECT_TRUE(TopLevelPeer::isInitialized(*top));
    EXPECT_EQ(top->getNumInputChannels(), 2u);
    EXPECT_EQ(top->getNumOutputChannels(), 4u);
    EXPECT_EQ(top->getNumMidiInputPorts(), 1u);
    EXPECT_EQ(top->getNumMidiOutputPorts(), 0u);
    EXPECT_EQ(top->messageCount(), 1u);
    EXPECT_STREQ(top->messageInfoAt(0).name, "version");
    // An index past the single message gives an entry with an empty name and not an error.
    EXPECT_STREQ(top->messageInfoAt(1).name, "");
    EXPECT_EQ(top->getNumParameters(), 28);
    EXPECT_EQ(top->dataRefCount(), 2u);
    const char* names[] = {"delaytilde_03_del_bufferobj", "delaytilde_04_del_bufferobj"};
    for (PRT::Index i = 0; i < 2; ++i) {
        PRT::DataRef* ref = top->dataRefAt(i);
        ASSERT_NE(ref, nullptr);
        EXPECT_STREQ(ref->getName(), names[i]);
        EXPECT_STREQ(ref->getKind(), "buffer~");
        EXPECT_TRUE(ref->isInternal());
        EXPECT_EQ(ref->getIndex(), static_cast<std::int64_t>(i));
        // The reference gives its size in bytes, 32768 samples of 8 bytes each, which is 262144.
        // The view read below counts samples.
        EXPECT_EQ(ref->getSize(), 32768u * 8u);
        EXPECT_EQ(testsupport::DelayLinePeer::view(testsupport::FadingDelayPeer::line(TopLevelPeer::predelay(*top, i)))
                      ->getSize(),
                  32768u);
    }
    // Past the last reference the answer is null, so a caller can stop there.
    EXPECT_EQ(top->dataRefAt(2), nullptr);
    // Reservation in the children's order ("pre-A", the tank's comb banks
    // then its own lines, "Blur~", the output stage's limiter, cross-feed
    // delay and diffuser, "pre-B", "pre-C"), the predelay's last.
    EXPECT_EQ(engine.dataRefUpdates,
              joined({kDiffuserRefs, kCombBankRefs, kCombBankRefs, kTankRefs, kBlurRefsInIndexOrder, kLimiterRefs,
                      kCrossFeedRefs, kBlurRefsInIndexOrder, kDiffuserRefs, kDiffuserRefs, kPredelayRefs}));
}

TEST_F(TopLevel, ChildrenAreBoundInMemberOrderWithTheirOffsetsAndVoices)
{
    const auto children = top->children();
    ASSERT_EQ(children.size(), 35u);
    EXPECT_STREQ(children.front().key, "pre-A");
    EXPECT_STREQ(children[23].key, "STORE");
    EXPECT_STREQ(children.back().key, "c");
    for (const auto& c : children) {
        EXPECT_EQ(c.patcher->engineLink(), &engine) << c.key;
        EXPECT_EQ(c.patcher->parentPatcher(), top.get()) << c.key;
        // The top level's own 28 parameters come first in the numbering, so each child gets 28 as
        // its offset.
        EXPECT_EQ(c.patcher->parameterOffset(), 28) << c.key;
        EXPECT_TRUE(c.patcher->isInitialized()) << c.key;
    }
    // The six positions sit at places 24 to 29 of the child list, right after "STORE". Instance
    // numbers count from 1, and the nested fold patcher has the same number as the position it
    // belongs to.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(children[24 + k].patcher, &top->positions[k]);
        EXPECT_EQ(top->positions[k].instanceNumber(), static_cast<std::int64_t>(k + 1));
        EXPECT_EQ(top->positions[k].modulo.fold.instanceNumber(), static_cast<std::int64_t>(k + 1));
    }
}

TEST_F(TopLevel, ThirteenStartupClocksFollowTheChildrenClocks)
{
    ASSERT_GE(engine.clocks.size(), 13u);
    // The assertion above keeps this unsigned subtraction from wrapping round. What lies before
    // this place was scheduled by children, and the last thirteen clocks belong to the top level.
    const std::size_t first = engine.clocks.size() - 13;
    for (std::size_t k = 0; k < first; ++k)
        EXPECT_NE(engine.clocks[k].target, top.get());
    EXPECT_GE(first, 8u); // STORE's two and one per position child
    for (std::size_t k = 0; k < 13; ++k) {
        EXPECT_EQ(engine.clocks[first + k].target, top.get());
        EXPECT_EQ(engine.clocks[first + k].clockId, TopLevelPeer::startupClock(k));
        EXPECT_EQ(engine.clocks[first + k].time, 0.0);
    }
    // The ids have to differ pairwise, since the id alone tells processClockEvent which start-up
    // object to fire.
    for (std::size_t a = 0; a < 13; ++a)
        for (std::size_t b = a + 1; b < 13; ++b)
            EXPECT_NE(TopLevelPeer::startupClock(a), TopLevelPeer::startupClock(b));
}

TEST_F(TopLevel, StartupBangsComeInTheUnsignedOrderWithoutSphereLite)
{
    // A signed or stable sort orders these differently; the sequence is pinned.
    const std::vector<PRT::ParameterIndex> expected{8,  9,  10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                    23, 24, 25, 27, 12, 5,  6,  0,  2,  4,  3,  7,  26};
    EXPECT_EQ(engine.parameterBangs, expected);
}

// Uses plain TEST, because the fixture would have initialised the patch already. The heap count
// has to return to its starting value in both cases: destroyed without initialize, and after
// initialising and preparing.
TEST(TopLevelLifetime, DestroyingAnUninitialisedTopLevelFreesEachBlockOnce)
{
    const auto before = PRT::liveHeapBlocks();
    testsupport::RecordingEngine engine;
    {
        // The inner scope ends the patch's life before the count is read, while the engine lives
        // on. Binding alone neither schedules a clock nor announces a data reference.
        prtmain top;
        top.setEngineAndPatcher(&engine, nullptr);
    }
    EXPECT_EQ(PRT::liveHeapBlocks(), before);
    EXPECT_TRUE(engine.clocks.empty());
    EXPECT_TRUE(engine.dataRefUpdates.empty());
    {
        prtmain top;
        top.setEngineAndPatcher(&engine, nullptr);
        top.initialize();
        top.prepareToProcess(48000, 64, false);
    }
    EXPECT_EQ(PRT::liveHeapBlocks(), before);
}

struct PrepareCase {
    double rate;
    // In samples, 100 ms at the given rate: 4410 at 44.1 kHz.
    double crossfade;
    // The longest delay is 500 ms, 22050 samples at 44.1 kHz. The buffer is the next power of two
    // above it: 22050 and 24000 both need 32768, and 48000 needs 65536.
    std::uint64_t maxDelay, frames;
    // Times of the size smoother in samples, 50 ms up and 200 ms down: 2205 and 8820 at 44.1 kHz.
    double rise, fall;
};

TEST_F(TopLevel, PrepareSizesThePredelayLinesForEachRate)
{
    const PrepareCase cases[] = {{44100, 4410, 22050, 32768, 2205, 8820},
                                 {48000, 4800, 24000, 32768, 2400, 9600},
                                 {96000, 9600, 48000, 65536, 4800, 19200}};
    for (const PrepareCase& c : cases) {
        engine.dataRefUpdates.clear();
        top->prepareToProcess(c.rate, 512, false);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const VRB::FadingDelay& line = TopLevelPeer::predelay(*top, ch);
            EXPECT_EQ(testsupport::FadingDelayPeer::crossfadeLength(line), c.crossfade) << c.rate;
            EXPECT_EQ(testsupport::DelayLinePeer::maxDelay(testsupport::FadingDelayPeer::line(line)), c.maxDelay)
                << c.rate;
            EXPECT_EQ(testsupport::DelayLinePeer::view(testsupport::FadingDelayPeer::line(line))->getSize(), c.frames)
                << c.rate;
            // With a power of two as size, size minus one works as a bit mask that wraps an index
            // round the buffer.
            EXPECT_EQ(testsupport::DelayLinePeer::wrap(testsupport::FadingDelayPeer::line(line)),
                      static_cast<std::int64_t>(c.frames - 1))
                << c.rate;
            // -1 means that no delay has been taken up yet. Preparing puts the line back into this
            // state.
            EXPECT_EQ(testsupport::FadingDelayPeer::currentDelay(line), -1) << c.rate;
        }
        // The predelay's lines first, then the children's in member order
        // ("pre-A", the tank, "p_obj-73", "Blur~", "p_obj-65", the output
        // stage's limiter, cross-feed delay and diffuser, "pre-B", "p_obj-47", "pre-C").
        EXPECT_EQ(engine.dataRefUpdates,
                  joined({kPredelayRefs, kDiffuserRefs, kTankRefsInPrepareOrder, kCombBankRefs, kCombBankRefs,
                          kCrosstalkRefs, kBlurRefsInChainOrder, kCrosstalkRefs, kLimiterRefs, kCrossFeedRefs,
                          kExternalBlurRefsInChainOrder, kDiffuserRefs, kCrosstalkRefs, kDiffuserRefs}));
        EXPECT_EQ(testsupport::SmootherPeer::riseTime(TopLevelPeer::sizeSmoother(*top)), c.rise);
        EXPECT_EQ(testsupport::SmootherPeer::fallTime(TopLevelPeer::sizeSmoother(*top)), c.fall);
        EXPECT_EQ(top->maxBlockSize(), 512u);
        EXPECT_EQ(top->currentSampleRate(), c.rate);
    }
}

TEST_F(TopLevel, PreparingTwiceAlikeKeepsThePredelayAndForceClearsIt)
{
    top->prepareToProcess(44100, 64, false);
    run(64, 1.0, -1.0);
    // Fetches the pointer anew at each call, since preparing may replace the memory behind the
    // view.
    auto samples = [&] {
        return top->dataRefAt(0) ? testsupport::DelayLinePeer::view(
                                       testsupport::FadingDelayPeer::line(TopLevelPeer::predelay(*top, 0)))
                                       ->getSamples()
                                 : nullptr;
    };
    // The left input was 1.0 and the line holds 0.5: the patch halves its input before the
    // predelay.
    EXPECT_EQ(samples()[10], 0.5);
    engine.dataRefUpdates.clear();
    // Same rate, same block size and no force: the buffers keep their contents and the engine
    // hears nothing. With force set, the call further down clears the whole buffer.
    top->prepareToProcess(44100, 64, false);
    EXPECT_EQ(samples()[10], 0.5);
    EXPECT_TRUE(engine.dataRefUpdates.empty());
    top->prepareToProcess(44100, 64, true);
    for (std::uint64_t i = 0;
         i < testsupport::DelayLinePeer::view(testsupport::FadingDelayPeer::line(TopLevelPeer::predelay(*top, 0)))
                 ->getSize();
         ++i)
        ASSERT_EQ(samples()[i], 0.0);
}

// A set-up unsets each predelay tap and sets its crossfade length for the new
// rate, but neither the previous delay nor the count of a crossfade under way
// is reset. The predelay ramp jumps to 100 samples (a crossfade of 4410 at
// 44.1 kHz, waited out), then to 300: that crossfade starts at the block's
// second sample and is still running when the rate changes.
TEST_F(TopLevel, APredelayCrossfadeUnderWayGoesOnAcrossASetUp)
{
    top->prepareToProcess(44100, 512, false);
    const auto jumpTo = [&](double samples) {
        // A ramp time of 0 makes the request jump to the new value instead of gliding there.
        TopLevelPeer::predelayRamp(*top).rampMessage(PRT::list{samples, 0}, TopLevelPeer::sampleCount(*top), 0, 44100);
    };
    jumpTo(100);
    // Ten blocks are 5120 samples, more than the 4410 of the crossfade, so the delay has settled
    // at 100 before the next jump.
    for (int b = 0; b < 10; ++b)
        run(512, 0.5, -0.5);
    jumpTo(300);
    run(512, 0.5, -0.5);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const VRB::FadingDelay& line = TopLevelPeer::predelay(*top, ch);
        ASSERT_EQ(testsupport::FadingDelayPeer::previousDelay(line), 100) << ch;
        // The counter stands at 4409 after the first sample of a crossfade. That was the second of
        // the block's 512 samples, so 510 more have counted it down to 3899.
        ASSERT_EQ(testsupport::FadingDelayPeer::counter(line), 4409 - 510) << ch;
    }
    top->prepareToProcess(48000, 512, false);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const VRB::FadingDelay& line = TopLevelPeer::predelay(*top, ch);
        EXPECT_EQ(testsupport::FadingDelayPeer::previousDelay(line), 100) << ch;
        EXPECT_EQ(testsupport::FadingDelayPeer::counter(line), 4409 - 510) << ch;
        EXPECT_EQ(testsupport::FadingDelayPeer::currentDelay(line), -1) << ch;
        EXPECT_EQ(testsupport::FadingDelayPeer::crossfadeLength(line), 4800) << ch;
    }
}

// A set-up makes each size smoother forget the last target it saw, so the
// next block starts its movement towards its target again from where it is,
// over the full rise time of the new rate: 0.05 s, 2400 samples at 48 kHz.
// The value reached and the target stay; the movement under way gives way
// to that new one.
TEST_F(TopLevel, ASetUpRestartsTheSizeSmoothersFromWhereTheyAre)
{
    top->prepareToProcess(44100, 500, false);
    // The pointers are taken once and used on both sides of the set-up, which keeps the smoother
    // objects and changes only their state.
    VRB::RiseFallSmoother* smoothers[] = {&TopLevelPeer::sizeSmoother(*top), &TopLevelPeer::scaledSizeSmoother(*top)};
    for (VRB::RiseFallSmoother* s : smoothers)
        s->setTarget(0.6);
    run(500, 0, 0);
    run(500, 0, 0); // 1000 of the 2205 samples of the rise
    double reached[2];
    for (std::size_t k = 0; k < 2; ++k) {
        reached[k] = testsupport::SmootherPeer::current(*smoothers[k]);
        ASSERT_NEAR(reached[k], 1000 * 0.6 / 2205, 1e-12) << k;
    }
    top->prepareToProcess(48000, 500, false);
    // One sample shows the first step of the new movement. From about 0.27211 the remaining
    // 0.32789 is spread over 2400 samples, a step of about 0.000137.
    run(1, 0, 0);
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_NEAR(testsupport::SmootherPeer::current(*smoothers[k]), reached[k] + (0.6 - reached[k]) / 2400, 1e-15)
            << k;
}

TEST_F(TopLevel, ProcessBeforePrepareWritesSilence)
{
    // run() fills the outputs with -7 beforehand, so a zero shows that process wrote it and did
    // not just leave the buffer alone.
    auto outs = run(32, 1.0, 1.0);
    for (const auto& o : outs)
        for (double v : o)
            EXPECT_EQ(v, 0.0);
}

TEST_F(TopLevel, BypassCrossfadesToTheUnhalvedInputOverThirtyMilliseconds)
{
    // A second patch without Bypass gives what the ramp fades away from.
    TopLevelPatch reference;
    reference.setUp();
    reference.top->prepareToProcess(44100, 2048, false);
    const auto unbypassed = reference.run(2048, 0.8, -0.4);

    top->prepareToProcess(44100, 2048, false);
    top->setParameterValue(prtmain::Bypass, 1, engine.now);
    const auto outs = run(2048, 0.8, -0.4);
    const double input[] = {0.8, -0.4};
    for (std::size_t c = 0; c < 2; ++c) {
        // 30 ms at 44.1 kHz are 1323 samples. The first sample still has weight 0 and is purely
        // the processed signal; near the middle, at i = 661, the weight is about 0.4996.
        for (std::size_t i = 0; i < 1323; ++i) {
            const double w = static_cast<double>(i) / 1323;
            ASSERT_NEAR(outs[c][i], unbypassed[c][i] * (1 - w) + input[c] * w, 1e-12) << c << ' ' << i;
        }
        // From here on the comparison is exact: the output is the input itself, 0.8 and -0.4, and
        // not the halved signal that the reverb is fed with.
        for (std::size_t i = 1323; i < 2048; ++i)
            ASSERT_EQ(outs[c][i], input[c]) << c << ' ' << i;
    }
}

TEST_F(TopLevel, OverlongBlocksRunInPiecesLikeShortBlocks)
{
    top->prepareToProcess(44100, 64, false);
    top->setParameterValue(prtmain::Bypass, 1, 0);
    prtmain other;
    testsupport::RecordingEngine otherEngine;
    other.setEngineAndPatcher(&otherEngine, nullptr);
    other.initialize();
    other.prepareToProcess(44100, 64, false);
    other.setParameterValue(prtmain::Bypass, 1, 0);

    std::vector<double> in(1500), longOut(1500), shortOut(1500);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.01 * static_cast<double>(i));
    const double* ins[] = {in.data(), in.data()};
    double* o[] = {longOut.data()};
    // 1500 samples exceed the prepared 64, so the patch has to divide the block by itself. It also
    // gets only one output buffer where it has four channels.
    top->process(ins, 2, o, 1, 1500);
    for (std::size_t start = 0; start < 1500; start += 64) {
        // 23 pieces of 64 samples make 1472, and the last piece takes the remaining 28. The
        // results are compared exactly, so ramps and delays have to continue across the borders
        // without a difference.
        const PRT::Index n = std::min<std::size_t>(64, 1500 - start);
        const double* i2[] = {in.data() + start, in.data() + start};
        double* o2[] = {shortOut.data() + start};
        other.process(i2, 2, o2, 1, n);
    }
    EXPECT_EQ(longOut, shortOut);
    EXPECT_EQ(TopLevelPeer::sampleCount(*top), 1500u);
}

// A delay line without a patch around it. The line is built on the samples member, so that one has
// to be declared before it.
struct LineFixture {
    PRT::DataRef ref;
    VRB::DelayLine samples;
    // 500 ms of maximum delay and 100 ms of crossfade, the same times as the patch's predelay:
    // 22050 and 4410 samples at 44.1 kHz.
    VRB::FadingDelay line{samples, 500, 100};
    explicit LineFixture(double rate)
    {
        samples.bind(ref);
        // The line states the size it needs for this rate before the samples are reserved; prepare
        // then works on memory that exists.
        line.requestSize(rate);
        samples.reserve();
        line.prepare(rate, 64);
    }
};

// A request of 0 still comes out one sample late. The impulses at 0 and 5 therefore appear at 1
// and 6, and the slot read for sample 0 is still empty.
TEST(PredelayLine, ZeroDelayIsOneSample)
{
    LineFixture f(44100);
    std::vector<double> in(16, 0.0), delay(16, 0.0), out(16);
    in[0] = 1;
    in[5] = 0.5;
    f.line.process(in.data(), delay.data(), out.data(), 16);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], i == 1 ? 1.0 : (i == 6 ? 0.5 : 0.0)) << i;
}

TEST(PredelayLine, FractionalDelaysInterpolateAndRequestsAreClampedToTheMaximum)
{
    LineFixture f(44100);
    // The input is its own index, so an output value tells directly which place was read. Sample
    // 50 with a delay of 2.5 lies between 47 and 48 and gives 47.5.
    std::vector<double> in(30000), delay(30000, 2.5), out(30000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<double>(i);
    f.line.process(in.data(), delay.data(), out.data(), 100);
    EXPECT_DOUBLE_EQ(out[50], 47.5);
    VRB::FadingDelay& line = f.line;
    line.prepare(44100, 64);
    // A request of 1e9 is cut to the maximum of 22050 samples. The block of 30000 is longer than
    // that, so the last output reads a place this block has written: 29999 - 22050 = 7949.
    std::fill(delay.begin(), delay.end(), 1e9);
    line.process(in.data(), delay.data(), out.data(), 30000);
    EXPECT_EQ(out[29999], 29999.0 - 22050.0);
}

TEST(PredelayLine, AChangeWhileTheRampRunsGivesTwoCrossfades)
{
    // The predelay ramp moves the request from 0 to 441 samples over 50 ms.
    LineFixture f(44100);
    VRB::LineRamp ramp;
    ramp.reset(50, true);
    ramp.rampMessage(PRT::list{441.0}, 0, 0, 44100);
    // Both crossfades together take 8820 samples, so 17640 leave room to see the line settled
    // afterwards.
    const std::size_t n = 4 * 4410;
    std::vector<double> in(n, 1.0), delay(n), out(n);
    ramp.process(delay.data(), n, 0);
    std::vector<double> counters(n), currents(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Processed sample by sample, so that the counter and the current delay can be noted after
        // each one.
        f.line.process(&in[i], &delay[i], &out[i], 1);
        counters[i] = testsupport::FadingDelayPeer::counter(f.line);
        currents[i] = testsupport::FadingDelayPeer::currentDelay(f.line);
    }
    // First crossfade starts at the first changed request (sample 1) and runs 4410 samples.
    EXPECT_EQ(counters[0], 0);
    EXPECT_EQ(counters[1], 4409);
    // The ramp covers 441 samples of delay in 2205 steps, so the first changed request is 0.2. The
    // line holds on to it for the whole crossfade and ignores the requests that arrive meanwhile.
    EXPECT_NEAR(currents[1], 441.0 / 2205, 1e-12);
    EXPECT_EQ(counters[1 + 4409], 0);
    // The second starts at once with the final value and also runs 100 ms.
    EXPECT_EQ(counters[1 + 4410], 4409);
    EXPECT_EQ(currents[1 + 4410], 441.0);
    EXPECT_EQ(counters[1 + 2 * 4410], 0);
    EXPECT_EQ(currents.back(), 441.0);
}

TEST_F(TopLevel, ControlChangeThreeSetsBypassThenSize)
{
    top->prepareToProcess(44100, 64, false);
    // 176 and 191 are control changes on the first and the last of the 16 channels. The second
    // pass sends the same value again and still has to notify both parameters.
    for (std::uint8_t status : {std::uint8_t{176}, std::uint8_t{191}}) {
        engine.notifications.clear();
        const std::uint8_t message[] = {status, 3, 127};
        top->processMidiEvent(0, 0, message, 3);
        ASSERT_EQ(engine.notifications.size(), 2u);
        EXPECT_EQ(engine.notifications[0], (testsupport::RecordingEngine::Notification{prtmain::Bypass, 1.0}));
        EXPECT_EQ(engine.notifications[1].index, prtmain::Size_Std);
        // Size_Std gets 127 times the binding's factor, scaled to 100, which stays just below the
        // maximum. The check after it makes sure this is not rounded up, whereas Bypass arrives as
        // exactly 1.
        EXPECT_DOUBLE_EQ(engine.notifications[1].value, 99.9999999996);
        EXPECT_NE(engine.notifications[1].value, 100.0);
    }
    EXPECT_EQ(top->getParameterValue(prtmain::Bypass), 1.0);
    engine.notifications.clear();
    const std::uint8_t sphere[] = {0xB4, 1, 64};
    top->processMidiEvent(0, 0, sphere, 3);
    ASSERT_EQ(engine.notifications.size(), 2u);
    EXPECT_EQ(engine.notifications[0].index, prtmain::Sphere_Std);
    EXPECT_EQ(engine.notifications[1].index, prtmain::Sphere_Lite);
    engine.notifications.clear();
    // A note-on whose first data byte is 3 must not be taken for controller 3, and controller 40
    // has no binding.
    const std::uint8_t noteOn[] = {0x90, 3, 127};
    const std::uint8_t unbound[] = {0xB0, 40, 127};
    top->processMidiEvent(0, 0, noteOn, 3);
    top->processMidiEvent(0, 0, unbound, 3);
    EXPECT_TRUE(engine.notifications.empty());
    // The Bypass binding, first in the table, keeps the raw data byte it last received; the
    // messages sent since for other controllers have left it alone.
    EXPECT_EQ(TopLevelPeer::midiBindings(*top)[0].lastValue, 127);
}

TEST_F(TopLevel, StartupClocksAndBangsBringTheSmootherTimesAndValues)
{
    top->prepareToProcess(48000, 64, false);
    // The start-up clocks are fired first and the recorded parameter bangs follow, so the values
    // below are the result of both steps.
    for (const auto& clock : engine.clocks)
        if (clock.target == top.get())
            top->processClockEvent(clock.time, clock.clockId, false, 0);
    EXPECT_EQ(TopLevelPeer::lastSmootherRate(*top), 48000);
    for (PRT::ParameterIndex index : engine.parameterBangs)
        top->onParameterBang(index, 0);
    EXPECT_EQ(testsupport::SmootherPeer::target(TopLevelPeer::sizeSmoother(*top)), 0.5);
    EXPECT_NEAR(testsupport::SmootherPeer::target(TopLevelPeer::scaledSizeSmoother(*top)), 0.83, 1e-12);
    // Sphere_Lite is not among the start-up bangs and stays at 0.
    EXPECT_EQ(top->getParameterValue(prtmain::Sphere_Lite), 0);
    top->processClockEvent(0, 12345, false, 0); // not ours: ignored
}

TEST_F(TopLevel, AdvanceTimeRoundsHalfAwayAndClampsToTheBlock)
{
    top->prepareToProcess(1000, 64, false); // one sample per millisecond
    engine.now = 100;
    // The event lies 1.5 ms after the engine's time, which is 1.5 samples at this rate and rounds
    // to 2. The event at 90 lies 10 samples back and gives 0; the one at 1000 would give 900 and
    // is held at 63, the last sample of the block.
    top->onTempoEvent(101.5, 120); // equal tempo: only the time moves
    EXPECT_EQ(TopLevelPeer::sampleOffset(*top), 2u);
    top->onTempoEvent(90, 120);
    EXPECT_EQ(TopLevelPeer::sampleOffset(*top), 0u);
    top->onTempoEvent(1000, 120);
    EXPECT_EQ(TopLevelPeer::sampleOffset(*top), 63u);
}

TEST_F(TopLevel, TransportHistoriesGrowWithinABlockAndAreCutAtItsEnd)
{
    top->prepareToProcess(1000, 64, false);
    // A flat list of pairs, beat position and then time in milliseconds. The transport start and
    // the tempo change below add one pair each.
    EXPECT_EQ(TopLevelPeer::beatTimeHistory(*top), (PRT::list{0, 0}));
    top->onTempoEvent(0, 120); // unchanged: nothing appended
    EXPECT_EQ(TopLevelPeer::beatTimeHistory(*top).size(), 2u);
    top->onTransportEvent(0, 1);
    top->onTempoEvent(10, 60);
    EXPECT_EQ(TopLevelPeer::tempo(*top), 60);
    // 10 ms at 120 bpm from beat 0 is 0.02 beats.
    EXPECT_EQ(TopLevelPeer::beatTimeHistory(*top), (PRT::list{0, 0, 0, 0, 0.02, 10}));
    top->onBeatTimeEvent(20, 0.0300001); // within 0.001 of the running position
    // At 60 bpm the 10 ms since the last entry add 0.01 to 0.02. The reported position is so close
    // that the calculated 0.03 is kept; the tight tolerance would reject 0.0300001.
    EXPECT_NEAR(TopLevelPeer::beatTimeHistory(*top)[6], 0.03, 1e-12);
    top->onTimeSignatureEvent(20, 4, 4); // unchanged
    // This history holds triples of numerator, denominator and time, so one entry makes a size of
    // 3.
    EXPECT_EQ(TopLevelPeer::timeSignatureHistory(*top).size(), 3u);
    top->onTimeSignatureEvent(20, 3, 4);
    EXPECT_EQ(TopLevelPeer::timeSignatureHistory(*top).size(), 6u);
    // Processing a block cuts both histories to their latest entry. It also moves the engine's
    // time on by 64 ms, which the last check uses.
    run(64, 0, 0);
    EXPECT_EQ(TopLevelPeer::beatTimeHistory(*top).size(), 2u);
    EXPECT_EQ(TopLevelPeer::timeSignatureHistory(*top), (PRT::list{3, 4, 20}));
    top->onBarsBeatsUnitsEvent(engine.now, 2, 1, 0);
    // Bar 2, beat 1 in 3/4 lies 3 beats from the start. From this the running position is taken
    // away: the last beat entry plus the time since then, where 60 * 0.008 / 480 is 0.001 beats
    // per millisecond at 60 bpm.
    EXPECT_NEAR(TopLevelPeer::barsBeatsUnitsOffset(*top),
                3 - TopLevelPeer::beatTimeHistory(*top)[0] -
                    60 * (engine.now - TopLevelPeer::beatTimeHistory(*top)[1]) * 0.008 / 480 * 1,
                1e-9);
}

} // namespace

} // namespace top_level_test
