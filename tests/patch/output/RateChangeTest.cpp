// A stage moved to a new sample rate works as one started at that rate.
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

namespace rate_change_test {

namespace {

using testsupport::LimiterCorePeer;
using testsupport::TonePeer;

struct Stage {
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_709 out;

    explicit Stage(double rate)
    {
        // Set-up, start-up events and settings run in the same order for both stages under test,
        // so the constructor's rate is the only difference between them.
        testsupport::setUpBlock(out, engine, rate, 512);
        out.onStartup();
        testsupport::fireClocks(engine);
        out.set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 2});
        out.set_tone_list(PRT::list{20, 20000, 2550, 3});
        for (VRB::EqBandCore* band :
             {static_cast<VRB::EqBandCore*>(&out.equaliser.band3), static_cast<VRB::EqBandCore*>(&out.equaliser.band2),
              static_cast<VRB::EqBandCore*>(&out.equaliser.band1)})
            for (int twice = 0; twice < 2; ++twice) {
                // Each band gets the list on both routes, and the loop repeats the pair, so the
                // second round arrives with the same settings already in place.
                const PRT::list settings{3, 2, 1, 5, 80, 4, 0.7, 6, 9000, -4, 1};
                band->set_routeA_list(settings);
                band->set_routeB_list(settings);
            }
    }
};

void expectSame(const VRB::BiquadCoefficients& a, const VRB::BiquadCoefficients& b, const char* what)
{
    // The comparison is exact because both stages should do the same arithmetic from the same
    // settings at the same rate. A rounding difference already means that the move took another
    // path.
    EXPECT_EQ(a.a0, b.a0) << what;
    EXPECT_EQ(a.a1, b.a1) << what;
    EXPECT_EQ(a.a2, b.a2) << what;
    EXPECT_EQ(a.b1, b.b1) << what;
    EXPECT_EQ(a.b2, b.b2) << what;
}

TEST(OutputStageRateChange, MovedFrom441To96kHzMatchesAStageStartedAt96kHz)
{
    Stage moved(44100);
    // The prepare is not forced, so the change of rate alone has to bring about the new designs.
    // No setting is sent again.
    moved.out.prepareToProcess(96000, 512, false);
    Stage started(96000);

    expectSame(TonePeer::lowCutCoefficients(moved.out.tone), TonePeer::lowCutCoefficients(started.out.tone), "low cut");
    expectSame(TonePeer::highCutCoefficients(moved.out.tone), TonePeer::highCutCoefficients(started.out.tone),
               "high cut");
    expectSame(TonePeer::midCoefficients(moved.out.tone), TonePeer::midCoefficients(started.out.tone), "mid");
    using Band = testsupport::EqBandPeer<VRB::PRTSubpatcher_657>;
    for (int k : {1, 2})
        expectSame(Band::coefficients(moved.out.equaliser.band3, k), Band::coefficients(started.out.equaliser.band3, k),
                   "band 3");
    expectSame(Band::coefficients(moved.out.equaliser.band1, 2), Band::coefficients(started.out.equaliser.band1, 2),
               "band 1");
    const auto& m = moved.out.limiter.lim;
    const auto& s = started.out.limiter.lim;
    // 5 ms is 480 samples at 96 kHz but only about 220 at 44.1 kHz, so a length kept from the old
    // rate fails here.
    EXPECT_EQ(LimiterCorePeer::lookahead(m), 480); // 5 ms
    EXPECT_EQ(LimiterCorePeer::lookahead(m), LimiterCorePeer::lookahead(s));
    EXPECT_EQ(LimiterCorePeer::attack(m), LimiterCorePeer::attack(s));
    EXPECT_EQ(LimiterCorePeer::release(m), LimiterCorePeer::release(s));
    EXPECT_EQ(testsupport::OutputPeer::prefilterLeft(moved.out), testsupport::OutputPeer::prefilterLeft(started.out));

    // The same input gives the same output from here on.
    testsupport::Signals in(2, std::vector<double>(512));
    for (std::size_t i = 0; i < 512; ++i)
        in[0][i] = in[1][i] = std::sin(0.05 * static_cast<double>(i));
    // The constructor sets neither of these gains, so both stages get them here with equal values.
    moved.out.set_gain2(1);
    moved.out.set_gain3(1);
    started.out.set_gain2(1);
    started.out.set_gain3(1);
    // Forcing the prepare clears filter state even though the rate stays the same. Both stages
    // then meet the input with equal histories.
    moved.out.prepareToProcess(96000, 512, true);
    started.out.prepareToProcess(96000, 512, true);
    // The same input is repeated while each stage keeps its state between blocks, so a small
    // difference in state has four blocks in which to appear.
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(testsupport::runBlock(moved.out, in), testsupport::runBlock(started.out, in)) << b;
}

} // namespace

} // namespace rate_change_test
