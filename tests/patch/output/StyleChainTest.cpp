// The Style chain: levels from the Style value, pre-warped shelves, the
// coefficients of the stage's pre-filters.
#include "testsupport/KernelPeers.h"
#include "testsupport/FilterResponse.h"
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <array>

namespace style_chain_test {

namespace {

using testsupport::OutputPeer;

struct Stage : testsupport::Bound<VRB::PRTSubpatcher_709> {
    explicit Stage(double rate) : Bound(rate)
    {
        // onStartup schedules the events and fireClocks delivers them. The pre-filter holds its
        // start-up design only after both, so the tests can read it as soon as the stage is built.
        block.onStartup();
        testsupport::fireClocks(engine);
    }
    VRB::BiquadCoefficients prefilter() const
    {
        // Only the left channel's five values are read, repacked in order for responseDb.
        const auto& k = OutputPeer::prefilterLeft(block);
        return {k[0], k[1], k[2], k[3], k[4]};
    }
};

void expectCoefficients(const std::array<double, 5>& got, const std::array<double, 5>& expected)
{
    // The expected values are rounded to at most 12 significant digits, which puts them up to
    // 5e-12 off. The tolerance of 1e-11 leaves room for that and little more.
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_NEAR(got[k], expected[k], 1e-11) << k;
}

// The sum of the first three values over 1 plus the last two is the gain at 0 Hz: 0.0020101 /
// 0.0028394 = 0.708, or -3 dB. With the signs of the second and fourth values flipped it is the
// gain at half the rate, 0.355 or -9 dB. The 44.1 kHz set gives the same two gains.
constexpr std::array<double, 5> kLoadmess48{0.36449455169, -0.662398547062, 0.299914127546, -1.86830572626,
                                            0.871145113422};
constexpr std::array<double, 5> kLoadmess441{0.365315749304, -0.65836505538, 0.295417521437, -1.85718950694,
                                             0.860534700055};

TEST(StyleChain, StartUpDesignsThePreFilterForTheRate)
{
    Stage at48(48000);
    expectCoefficients(OutputPeer::prefilterLeft(at48.block), kLoadmess48);
    expectCoefficients(OutputPeer::prefilterRight(at48.block), kLoadmess48);
    Stage at441(44100);
    expectCoefficients(OutputPeer::prefilterLeft(at441.block), kLoadmess441);
}

TEST(StyleChain, ARateChangeRecomputesFromTheLastLevels)
{
    Stage stage(44100);
    // No level is sent after the change, so the 48 kHz design has to come from levels kept since
    // start-up.
    stage.block.prepareToProcess(48000, 64, false);
    expectCoefficients(OutputPeer::prefilterLeft(stage.block), kLoadmess48);
}

// When `sendStyle` is false, `style` is ignored and the start-up design is measured. The last
// three fields are gains in dB at 20 Hz, 500 Hz and 10 kHz.
struct StyleCase {
    const char* name;
    bool sendStyle;
    double style;
    double at20, at500, at10k;
};

class StyleResponse : public ::testing::TestWithParam<StyleCase> {};

TEST_P(StyleResponse, TiltsThePreFilter)
{
    const StyleCase c = GetParam();
    Stage stage(48000);
    if (c.sendStyle)
        stage.block.set_style_input_list(PRT::list{c.style});
    const VRB::BiquadCoefficients k = stage.prefilter();
    // The table has two decimals, so its rounding takes up to half of the 0.01 dB allowed.
    EXPECT_NEAR(testsupport::responseDb(k, 20, 48000), c.at20, 0.01) << c.name;
    EXPECT_NEAR(testsupport::responseDb(k, 500, 48000), c.at500, 0.01) << c.name;
    EXPECT_NEAR(testsupport::responseDb(k, 10000, 48000), c.at10k, 0.01) << c.name;
}

// From 20 Hz to 10 kHz, Style -100 falls by 17.98 dB, Style 0 is nearly flat with 0.14 dB, and
// Style 25 rises by 5.81 dB. Start-up alone falls by 5.96 dB, so it is not the same as sending
// Style 0.
INSTANTIATE_TEST_SUITE_P(Values, StyleResponse,
                         ::testing::Values(StyleCase{"loadmess only", false, 0, -3.02, -6.00, -8.98},
                                           StyleCase{"Style 0", true, 0, -7.32, -7.39, -7.46},
                                           StyleCase{"Style -100", true, -100, 0.11, -8.88, -17.87},
                                           StyleCase{"Style 25 (not scaled)", true, 25, -11.72, -8.82, -5.91}));

TEST(StyleChain, OneStyleValueSendsThreeCoefficientLists)
{
    testsupport::Bound<VRB::PRTSubpatcher_668> chain(48000);
    struct Count {
        int lists = 0;
        std::size_t lastSize = 0;
    } count;
    // The lambda captures nothing and reaches `count` through the context pointer passed to bind.
    chain.block.coefficients.bind(&count, [](void* c, PRT::MillisecondsTime, const PRT::list& values) {
        ++static_cast<Count*>(c)->lists;
        static_cast<Count*>(c)->lastSize = values.size();
    });
    EXPECT_EQ(count.lists, 0); // the pre-warp at prepare had no levels yet
    chain.block.set_style_list(PRT::list{-50});
    EXPECT_EQ(count.lists, 3);
    EXPECT_EQ(count.lastSize, 5u);
    // An empty list still sends three coefficient lists, taking the total from 3 to 6.
    chain.block.set_style_list(PRT::list{});
    EXPECT_EQ(count.lists, 6);
}

TEST(StyleChain, PreFilterStateClearsOnARateChangeOnly)
{
    Stage stage(48000);
    const testsupport::Signals ones{testsupport::constant(8, 1.0), testsupport::constant(8, 1.0)};
    testsupport::runBlock(stage.block, ones);
    const double y1 = testsupport::BiquadSectionPeer::y1(OutputPeer::prefilterState(stage.block, 1));
    // The state must be non-zero first, or the checks for a cleared state would pass without any
    // clearing.
    EXPECT_NE(y1, 0);
    stage.block.prepareToProcess(48000, 64, false);
    EXPECT_EQ(testsupport::BiquadSectionPeer::y1(OutputPeer::prefilterState(stage.block, 1)), y1);
    // Forcing clears the state at an unchanged rate too. The unforced prepare above, with the same
    // rate and block size, kept it.
    stage.block.prepareToProcess(48000, 64, true);
    EXPECT_EQ(testsupport::BiquadSectionPeer::y1(OutputPeer::prefilterState(stage.block, 1)), 0);
    // The forced prepare emptied the state, so it is filled again before the rate change is tried.
    testsupport::runBlock(stage.block, ones);
    stage.block.prepareToProcess(44100, 64, false);
    EXPECT_EQ(testsupport::BiquadSectionPeer::y1(OutputPeer::prefilterState(stage.block, 0)), 0);
    EXPECT_EQ(testsupport::BiquadSectionPeer::x1(OutputPeer::prefilterState(stage.block, 0)), 0);
}

} // namespace

} // namespace style_chain_test
