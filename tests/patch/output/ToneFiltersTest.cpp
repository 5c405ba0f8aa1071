// The tone filters: a low cut, a high cut and a mid peak per channel.
#include "testsupport/FilterResponse.h"
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/KernelPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tone_filters_test {

namespace {

using testsupport::TonePeer;
using VRB::BiquadCoefficients;

// Comparing with rounded constants needs the default tolerance. Callers pass 0 where the
// coefficients must be untouched or come from the same calculation, which makes the check exact.
void expectCoefficients(const BiquadCoefficients& k, const BiquadCoefficients& e, double tolerance = 1e-11)
{
    EXPECT_NEAR(k.a0, e.a0, tolerance);
    EXPECT_NEAR(k.a1, e.a1, tolerance);
    EXPECT_NEAR(k.a2, e.a2, tolerance);
    EXPECT_NEAR(k.b1, e.b1, tolerance);
    EXPECT_NEAR(k.b2, e.b2, tolerance);
}

// The first three values add up to 0 within rounding, so this filter blocks 0 Hz. For the high cut
// below, that sum equals 1 plus the last two values, both 2.749932, so it passes 0 Hz at unity
// gain.
const BiquadCoefficients kLowCut48{0.998131786584, -1.99626357317, 0.998131786584, -1.99626015262, 0.996266993715};
const BiquadCoefficients kHighCut48{0.6874830435, 1.374966087, 0.6874830435, 1.27624796347, 0.473684210526};
// At 0 dB the feedforward and feedback values are equal and cancel, so the mid filter leaves the
// signal as it is.
const BiquadCoefficients kMid48{1, -1.53126343902, 0.62071723053, -1.53126343902, 0.62071723053};
// The order is low cut frequency, high cut frequency, mid frequency, then mid gain in dB.
const PRT::list kDefaults{20, 20000, 2550, 0};

struct Tone : testsupport::Bound<VRB::PRTSubpatcher_666> {
    explicit Tone(double rate = 48000) : Bound(rate) {}
    void startupQs()
    {
        // The block's start-up is scheduled directly and its due events are fired at once. Tests
        // choose whether this happens before or after the first list, because the order decides
        // which Q is designed.
        block.scheduleStartup();
        testsupport::fireClocks(engine);
    }
};

TEST(ToneFilters, SilentUntilTheFirstToneList)
{
    Tone tone;
    tone.startupQs();
    // The start-up Qs have arrived but no list has, so a steady non-zero input must still come out
    // as exact zeros.
    const auto out = tone.run({testsupport::constant(16, 0.5), testsupport::constant(16, -0.5)});
    EXPECT_EQ(out, (testsupport::Signals{testsupport::constant(16, 0), testsupport::constant(16, 0)}));
}

TEST(ToneFilters, StartUpQsBeforeTheListDesignWithQ07)
{
    Tone tone;
    tone.startupQs();
    tone.block.set_tone_list(kDefaults);
    expectCoefficients(TonePeer::lowCutCoefficients(tone.block), kLowCut48);
    expectCoefficients(TonePeer::highCutCoefficients(tone.block), kHighCut48);
    expectCoefficients(TonePeer::midCoefficients(tone.block), kMid48);
}

TEST(ToneFilters, AListBeforeTheQsKeepsQ1UntilTheNextList)
{
    Tone tone;
    tone.block.set_tone_list(kDefaults);
    EXPECT_EQ(testsupport::DesignerPeer::designedQ(TonePeer::lowCut(tone.block)), 1);
    tone.startupQs();
    // The Qs that arrive late are kept but start no design. Only the next list puts them to use,
    // even when its values have not changed.
    EXPECT_EQ(testsupport::DesignerPeer::designedQ(TonePeer::lowCut(tone.block)), 1);
    EXPECT_NE(TonePeer::lowCutCoefficients(tone.block).a0, kLowCut48.a0);
    tone.block.set_tone_list(kDefaults); // the same list designs all three again
    expectCoefficients(TonePeer::lowCutCoefficients(tone.block), kLowCut48);
    expectCoefficients(TonePeer::highCutCoefficients(tone.block), kHighCut48);
    expectCoefficients(TonePeer::midCoefficients(tone.block), kMid48);
}

TEST(ToneFilters, ShortListsSetOnlyTheFiltersTheyReach)
{
    Tone tone;
    tone.startupQs();
    tone.block.set_tone_list(PRT::list{20, 20000, 2550, 6});
    // Three values move the mid to 1000 Hz but carry no gain, so the earlier 6 dB stays, stored as
    // the factor 10^(6/20) = 1.99526. The single value 80 sent later moves only the low cut,
    // leaving 10000 and 1000 in place.
    tone.block.set_tone_list(PRT::list{40, 10000, 1000});
    EXPECT_NEAR(testsupport::DesignerPeer::designedGain(TonePeer::mid(tone.block)), 1.99526231497,
                1e-11); // +6 dB stays
    EXPECT_EQ(testsupport::DesignerPeer::designedFrequency(TonePeer::mid(tone.block)), 1000);
    tone.block.set_tone_list(PRT::list{80});
    EXPECT_EQ(testsupport::DesignerPeer::designedFrequency(TonePeer::lowCut(tone.block)), 80);
    EXPECT_EQ(testsupport::DesignerPeer::designedFrequency(TonePeer::highCut(tone.block)), 10000);
    EXPECT_EQ(testsupport::DesignerPeer::designedFrequency(TonePeer::mid(tone.block)), 1000);
}

TEST(ToneFilters, AHighCutAboveHalfTheRateIsDesignedAtHalfTheRate)
{
    // Half of 32 kHz is 16 kHz, so the default high cut of 20 kHz lies above what this rate can
    // hold.
    Tone tone(32000);
    tone.startupQs();
    tone.block.set_tone_list(PRT::list{20, 20000, 2550, 0});
    // The reference is designed at exactly 16000 Hz with the start-up Q of 0.7. The test can then
    // ask for identical coefficients instead of a close match.
    const BiquadCoefficients atNyquist = [] {
        VRB::filtercoeff f(0);
        f.setQ(0.7);
        return f.frequency_set(16000, 32000);
    }();
    expectCoefficients(TonePeer::highCutCoefficients(tone.block), atNyquist, 0);
}

TEST(ToneFilters, TheMessageBoxTakesListsWithoutDesigning)
{
    Tone tone;
    tone.startupQs();
    tone.block.set_tone_list(kDefaults);
    // These are copies taken before the message, so the checks below compare the filters with
    // their earlier design.
    const BiquadCoefficients low = TonePeer::lowCutCoefficients(tone.block);
    const BiquadCoefficients mid = TonePeer::midCoefficients(tone.block);
    // A list addressed to the box replaces the stored list but does not pass through
    // set_tone_list, so the filters keep running with the old coefficients.
    tone.block.onListMessage(PRT::tagHash("listin"), PRT::tagHash("OUT/p_obj-71/message_obj-10"), 0,
                             PRT::list{100, 1000, 500, 12});
    EXPECT_EQ(TonePeer::toneList(tone.block), (PRT::list{100, 1000, 500, 12}));
    expectCoefficients(TonePeer::lowCutCoefficients(tone.block), low, 0);
    expectCoefficients(TonePeer::midCoefficients(tone.block), mid, 0);
}

TEST(ToneFilters, EachChannelRunsLowCutHighCutAndMidInSeries)
{
    Tone tone;
    tone.startupQs();
    tone.block.set_tone_list(PRT::list{100, 5000, 1000, 6});
    testsupport::Signals in(2, std::vector<double>(64));
    // A sine on the left and a single impulse on the right give each channel its own signal, so
    // crossed channels or shared state would not match.
    for (std::size_t i = 0; i < 64; ++i) {
        in[0][i] = std::sin(0.3 * static_cast<double>(i));
        in[1][i] = i == 0 ? 1.0 : 0.0;
    }
    const auto out = tone.run(in);
    for (std::size_t c = 0; c < 2; ++c) {
        // New sections for each channel start from zero state, like the block itself. They run in
        // place in the order low cut, high cut, mid. That order matters, because the exact
        // comparison would fail on the different rounding of another one.
        VRB::BiquadSection low, high, mid;
        std::vector<double> x = in[c];
        low.process(x.data(), x.data(), 64, TonePeer::lowCutCoefficients(tone.block));
        high.process(x.data(), x.data(), 64, TonePeer::highCutCoefficients(tone.block));
        mid.process(x.data(), x.data(), 64, TonePeer::midCoefficients(tone.block));
        EXPECT_EQ(out[c], x) << c;
    }
}

// A forced prepare at the same rate and block size clears the six sections:
// after it, silence in gives silence out. An unforced one keeps their state,
// and the filters ring on.
TEST(ToneFilters, AForcedPrepareClearsTheSectionsAtTheSameRate)
{
    for (const bool force : {true, false}) {
        Tone tone;
        tone.startupQs();
        tone.block.set_tone_list(PRT::list{100, 5000, 1000, 6});
        testsupport::Signals impulse(2, std::vector<double>(64, 0.0));
        // The impulse leaves energy in the sections. The next block's input is silent, so whatever
        // comes out of it can only be the remaining state.
        impulse[0][0] = impulse[1][0] = 1;
        tone.run(impulse);
        tone.block.prepareToProcess(48000, 64, force);
        const auto out = tone.run({testsupport::constant(64, 0), testsupport::constant(64, 0)});
        for (std::size_t c = 0; c < 2; ++c) {
            // The forced case must be exactly 0. In the other, a 100 Hz low cut has a period of
            // 480 samples, so it is still ringing well above 1e-3 during the next 64.
            const double loudest = testsupport::loudest(out[c]);
            if (force)
                EXPECT_EQ(loudest, 0) << c;
            else
                EXPECT_GT(loudest, 1e-3) << c;
        }
    }
}

} // namespace

} // namespace tone_filters_test
