// The three-band equaliser: band lists, selectors, mid/side and the designs.
#include "testsupport/FilterResponse.h"
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/KernelPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace equaliser_test {

namespace {

using testsupport::Signals;

constexpr double kRate = 48000;

struct Equaliser : testsupport::Bound<VRB::PRTSubpatcher_665> {
    Equaliser() : Bound(kRate, 480) {}
    // As the top level's `set_eq_list`: every band, route A then route B.
    void send(const PRT::list& values)
    {
        for (VRB::EqBandCore* band :
             {static_cast<VRB::EqBandCore*>(&block.band3), static_cast<VRB::EqBandCore*>(&block.band2),
              static_cast<VRB::EqBandCore*>(&block.band1)}) {
            band->set_routeA_list(values);
            band->set_routeB_list(values);
        }
    }
    std::vector<double> gainDb(double hz) { return testsupport::sineGainDb(block, kRate, hz); }
};

Signals ramps(std::size_t n)
{
    Signals in(2, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        in[0][i] = 0.25 + 0.01 * static_cast<double>(i);
        in[1][i] = -0.5 + 0.03 * static_cast<double>(i);
    }
    return in;
}

TEST(Equaliser, PassesItsInputUntilABandListArrives)
{
    Equaliser eq;
    const Signals in = ramps(32);
    EXPECT_EQ(testsupport::runBlock(eq.block, in), in);
}

TEST(Equaliser, AChangedTypeIsDesignedInByTheNextList)
{
    Equaliser eq;
    const PRT::list peaks{3, 2, 1, 4, 1000, 6, 0.7, 4, 1000, 6, 0.7};
    eq.send(peaks);
    // Switched on in left/right mode, but designed with the type held before: 15.
    const Signals in = ramps(32);
    EXPECT_EQ(testsupport::runBlock(eq.block, in), in);
    eq.send(peaks);
    const auto g = eq.gainDb(1000);
    EXPECT_NEAR(g[0], 6.00, 0.01);
    EXPECT_NEAR(g[1], 6.00, 0.01);
}

// A forced prepare at the same rate and block size clears the bands'
// sections: after it, silence in gives silence out. An unforced one keeps
// their state, and the peaks ring on.
TEST(Equaliser, AForcedPrepareClearsTheSectionsAtTheSameRate)
{
    for (const bool force : {true, false}) {
        Equaliser eq;
        const PRT::list peaks{1, 2, 1, 4, 1000, 6, 0.7, 4, 1000, 6, 0.7};
        eq.send(peaks);
        eq.send(peaks);
        Signals impulse(2, std::vector<double>(64, 0.0));
        impulse[0][0] = impulse[1][0] = 1;
        testsupport::runBlock(eq.block, impulse);
        eq.block.prepareToProcess(kRate, 480, force);
        const Signals out = testsupport::runBlock(eq.block, Signals(2, std::vector<double>(64, 0.0)));
        for (std::size_t c = 0; c < 2; ++c) {
            const double loudest = testsupport::loudest(out[c]);
            if (force)
                EXPECT_EQ(loudest, 0) << c;
            else
                EXPECT_GT(loudest, 0) << c;
        }
    }
}

TEST(Equaliser, LeftAndRightFiltersAreIndependent)
{
    Equaliser eq;
    const PRT::list settings{1, 2, 1, 4, 1000, 6, 0.7, 6, 8000, -6, 1};
    eq.send(settings);
    eq.send(settings);
    EXPECT_NEAR(eq.gainDb(1000)[0], 6.00, 0.01);
    EXPECT_NEAR(eq.gainDb(20)[1], 0.00, 0.01);
    EXPECT_NEAR(eq.gainDb(8000)[1], -3.00, 0.01);
    EXPECT_NEAR(eq.gainDb(20000)[1], -6.00, 0.01);
}

TEST(Equaliser, MidSideThroughPassThroughFiltersScalesBy0999698)
{
    Equaliser eq;
    eq.send(PRT::list{2, 2, 2, 15, 1000, 0, 1, 15, 1000, 0, 1});
    const Signals in = ramps(32);
    const Signals out = testsupport::runBlock(eq.block, in);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            EXPECT_NEAR(out[c][i], in[c][i] * 0.999698, 1e-15) << c << " " << i;
}

// Band lists and what they leave at each band's outputs, for inputs `ramps`.
struct ListCase {
    const char* name;
    std::vector<PRT::list> lists;
    // The expected outputs as a factor of the input per channel (0: silence).
    double left, right;
};

class EqualiserLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(EqualiserLists, SetSelectorsAndModes)
{
    const ListCase c = GetParam();
    Equaliser eq;
    for (const PRT::list& l : c.lists)
        eq.send(l);
    const Signals in = ramps(16);
    const Signals out = testsupport::runBlock(eq.block, in);
    for (std::size_t i = 0; i < in[0].size(); ++i) {
        EXPECT_NEAR(out[0][i], c.left * in[0][i], 1e-15) << c.name << " " << i;
        EXPECT_NEAR(out[1][i], c.right * in[1][i], 1e-15) << c.name << " " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EqualiserLists,
    ::testing::Values(
        ListCase{"on 0 silences", {{2, 0, 1}}, 0, 0}, ListCase{"on 3 silences", {{1, 3, 1}}, 0, 0},
        ListCase{"on 1 passes although the filters are silent", {{2, 1, 2}}, 1, 1},
        ListCase{"on 2 before any design: the sections are silent", {{3, 2, 1}}, 0, 0},
        ListCase{"mode 2.5 keeps the stages muted", {{3, 2, 2.5}}, 0, 0},
        ListCase{"other band numbers change nothing", {{4, 0, 1}, {0, 0, 1}, {2.5, 0, 1}}, 1, 1},
        ListCase{"[3, 2] sets only on", {{3, 0, 1, 15, 1000, 0, 1, 15, 1000, 0, 1}, {3, 2}}, 1, 1},
        ListCase{"[3, 2, 2] also mid/side", {{3, 1, 1, 15, 1000, 0, 1, 15, 1000, 0, 1}, {3, 2, 2}}, 0.999698, 0.999698},
        ListCase{"the number alone repeats the settings", {{1, 0, 1}, {3, 2, 1}, {1}}, 0, 0}));

TEST(Equaliser, ANumberAloneBeforeAnyListDoesNothing)
{
    Equaliser eq;
    eq.send(PRT::list{2});
    const Signals in = ramps(8);
    EXPECT_EQ(testsupport::runBlock(eq.block, in), in);
}

TEST(Equaliser, TypesAreTruncatedAndClamped)
{
    struct Row {
        double element;
        std::int64_t type;
    };
    for (const Row r : {Row{17.9, 15}, Row{-3, 0}, Row{4.9, 4}, Row{15.99, 15}, Row{0.5, 0}}) {
        Equaliser eq;
        eq.send(PRT::list{3, 2, 1, r.element, 1000, 0, 1, r.element, 1000, 0, 1});
        using Peer = testsupport::EqBandPeer<decltype(eq.block.band3)>;
        EXPECT_EQ(testsupport::DesignerPeer::type(Peer::designer(eq.block.band3, 1)), r.type) << r.element;
        EXPECT_EQ(testsupport::DesignerPeer::type(Peer::designer(eq.block.band3, 2)), r.type) << r.element;
    }
}

TEST(Equaliser, FilterTwoIsDesignedBeforeFilterOne)
{
    // Each filter designs from its own four values; the shorter list sets
    // only what it holds: [band, on, mode, type 1, Hz 1, dB 1] leaves Q 1 and
    // filter 2 as they were.
    Equaliser eq;
    const PRT::list full{2, 2, 1, 4, 1000, 6, 0.7, 1, 200, 0, 2};
    eq.send(full);
    eq.send(full);
    using Peer = testsupport::EqBandPeer<decltype(eq.block.band2)>;
    EXPECT_EQ(testsupport::DesignerPeer::designedFrequency(Peer::designer(eq.block.band2, 1)), 1000);
    EXPECT_EQ(testsupport::DesignerPeer::designedFrequency(Peer::designer(eq.block.band2, 2)), 200);
    EXPECT_EQ(testsupport::DesignerPeer::designedQ(Peer::designer(eq.block.band2, 2)), 2);
    eq.send(PRT::list{2, 2, 1, 4, 500, 3});
    EXPECT_EQ(testsupport::DesignerPeer::designedFrequency(Peer::designer(eq.block.band2, 1)), 500);
    EXPECT_EQ(testsupport::DesignerPeer::designedQ(Peer::designer(eq.block.band2, 1)), 0.7);
    EXPECT_EQ(testsupport::DesignerPeer::designedFrequency(Peer::designer(eq.block.band2, 2)), 200);
    EXPECT_NEAR(testsupport::responseDb(Peer::coefficients(eq.block.band2, 1), 500, kRate), 3.0, 1e-9);
}

} // namespace

namespace {

Signals impulses(std::size_t n)
{
    Signals in(2, std::vector<double>(n, 0.0));
    in[0][0] = in[1][0] = 1;
    return in;
}

bool silent(const Signals& s)
{
    for (const auto& c : s)
        for (double v : c)
            if (v != 0)
                return false;
    return true;
}

// The bands run in series in the order band 1 ("EQ[2]"), band 2 ("EQ[1]"),
// band 3 ("EQ"). One band rings (a 200 Hz low-pass on both channels) from
// an impulse; then another band is switched to on = 0. Its silence ends the
// chain's output when it runs after the ringing band; when it runs before,
// the ringing band still sounds into the output.
TEST(Equaliser, BandOneRunsBeforeBandTwoBeforeBandThree)
{
    struct Row {
        double ringing, silenced;
        bool silentAfter;
    };
    for (const Row r :
         {Row{1, 2, true}, Row{2, 3, true}, Row{1, 3, true}, Row{2, 1, false}, Row{3, 2, false}, Row{3, 1, false}}) {
        Equaliser eq;
        const PRT::list lowPass{r.ringing, 2, 1, 0, 200, 0, 0.7, 0, 200, 0, 0.7};
        eq.send(lowPass);
        eq.send(lowPass); // the type is designed in by the second list
        const Signals first = testsupport::runBlock(eq.block, impulses(480));
        ASSERT_FALSE(silent(first)) << r.ringing;
        eq.send(PRT::list{r.silenced, 0});
        const Signals second = testsupport::runBlock(eq.block, Signals(2, std::vector<double>(480, 0.0)));
        EXPECT_EQ(silent(second), r.silentAfter) << "ringing " << r.ringing << ", silenced " << r.silenced;
    }
}

// "ST" runs only in mode 2: a mode of 2.5 after mode 2 mutes it again, so
// the filters, fed from its outputs, see silence and keep no state from the
// input; back in mode 1 they have nothing to ring with.
TEST(Equaliser, AModeOtherThanTwoMutesTheMidSideEncoderAgain)
{
    Equaliser eq;
    const PRT::list lowPass{3, 2, 1, 0, 200, 0, 0.7, 0, 200, 0, 0.7};
    eq.send(lowPass);
    eq.send(lowPass);
    eq.send(PRT::list{3, 2, 2});
    eq.send(PRT::list{3, 2, 2.5});
    EXPECT_TRUE(eq.block.band3.st.muted());
    EXPECT_TRUE(eq.block.band3.ms.muted());
    EXPECT_TRUE(silent(testsupport::runBlock(eq.block, impulses(480))));
    eq.send(PRT::list{3, 2, 1});
    EXPECT_TRUE(silent(testsupport::runBlock(eq.block, Signals(2, std::vector<double>(480, 0.0)))));
    // The same steps with mode 2 in place of 2.5 leave the filters ringing.
    Equaliser running;
    running.send(lowPass);
    running.send(lowPass);
    running.send(PRT::list{3, 2, 2});
    testsupport::runBlock(running.block, impulses(480));
    running.send(PRT::list{3, 2, 1});
    EXPECT_FALSE(silent(testsupport::runBlock(running.block, Signals(2, std::vector<double>(480, 0.0)))));
}

} // namespace

} // namespace equaliser_test
