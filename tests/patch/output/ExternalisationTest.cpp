// "EXT": the wet mix of the externalisation block and its 30 ms crossfade.
#include "StageHarness.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <limits>

namespace externalisation_test {

namespace {

using testsupport::ExtPeer;
using testsupport::Signals;

struct Ext : testsupport::Bound<VRB::PRTSubpatcher_667> {
    explicit Ext(double rate = 44100) : Bound(rate, 512)
    {
        block.onStartup();
        testsupport::fireClocks(engine); // the start-up list [1]: the ramp holds 1
    }
    // A block of n samples with a message delivered `offset` samples into it.
    void messageAt(std::size_t offset, const PRT::list& targets)
    {
        block.advanceTime(engine.now + static_cast<double>(offset) * 1000.0 / block.currentSampleRate());
        block.set_line_segments(targets);
    }
};

Signals inputs(std::size_t n, double left, double right)
{
    Signals in(2, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        in[0][i] = left * (1 + 0.01 * static_cast<double>(i));
        in[1][i] = right * (1 - 0.02 * static_cast<double>(i));
    }
    return in;
}

TEST(Externalisation, SilentBeforeAnySettingsList)
{
    Ext ext;
    const Signals out = ext.run(inputs(64, 0.7, -0.4));
    EXPECT_EQ(out, (Signals{testsupport::constant(64, 0), testsupport::constant(64, 0)}));
}

TEST(Externalisation, WithTheChildrenMutedTheWetMixIsK7TimesK1TimesTheInput)
{
    Ext ext;
    ext.block.set_ext_list(PRT::list{1, 1, 2000, 0.17, 20, 0.5, 3000, 0.8});
    const Signals in = inputs(64, 0.7, -0.4);
    const Signals out = ext.run(in);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_EQ(out[c][i], 0.8 * (1 * in[c][i])) << c << " " << i;
}

TEST(Externalisation, SettingsAreTruncatedWhereTheyAreWholeNumbers)
{
    struct Row {
        const char* name;
        PRT::list list;
        bool muted;
        double k1;
    };
    const Row rows[] = {
        {"0.7 leaves the children running", {0.7, 1.9}, false, 1},
        {"-1 mutes them", {-1, -2.5}, true, -2},
        {"[1] mutes and changes nothing else", {1}, true, 0},
    };
    for (const Row& r : rows) {
        Ext ext;
        ext.block.set_ext_list(r.list);
        EXPECT_EQ(ext.block.del.muted(), r.muted) << r.name;
        EXPECT_EQ(ext.block.blur.muted(), r.muted) << r.name;
        EXPECT_EQ(ExtPeer::directGain(ext.block)[0], r.k1) << r.name;
        EXPECT_EQ(ExtPeer::returnGain(ext.block)[1], 0.17) << r.name;
    }
    // "valin" to the toggle is not truncated.
    Ext ext;
    ext.block.onNumberMessage(PRT::tagHash("valin"), PRT::tagHash("OUT/EXT/toggle_obj-40"), 0, 0.5);
    EXPECT_TRUE(ext.block.del.muted());
}

TEST(Externalisation, ListsApplyFromTheLastElementDown)
{
    Ext ext;
    ext.block.set_ext_list(PRT::list{0, 1, 2000, 0.3, 20, 0.5, 3000, 0.8, 99});
    EXPECT_EQ(ExtPeer::wetGain(ext.block)[1], 0.8);
    EXPECT_EQ(testsupport::CrossDelayPeer::crossLowpass(ext.block.del)[0], 3000);
    EXPECT_EQ(testsupport::CrossDelayPeer::crossMix(ext.block.del)[1], 0.5);
    EXPECT_EQ(testsupport::CrossDelayPeer::timeBoxes(ext.block.del), (std::array<double, 2>{20, 20}));
    EXPECT_EQ(ExtPeer::returnGain(ext.block)[0], 0.3);
    EXPECT_EQ(testsupport::BlurPeer::dampingCutoffs(ext.block.blur), (std::array<double, 4>{2000, 2000, 2000, 2000}));
    EXPECT_FALSE(ext.block.del.muted());
}

// With k7 = 0 and an input of 1 the output is 1 − c, c the crossfade position.
TEST(Externalisation, ATargetOfZeroRampsOver1323SamplesAt441kHz)
{
    Ext ext;
    ext.block.set_ext_list(PRT::list{1, 0, 0, 0, 0, 0, 0, 0});
    constexpr std::size_t offset = 100;
    ext.messageAt(offset, PRT::list{0});
    std::vector<double> c;
    for (int b = 0; b < 4; ++b) {
        const Signals out = ext.run({testsupport::constant(512, 1), testsupport::constant(512, 1)});
        for (std::size_t i = 0; i < 512; ++i) {
            c.push_back(1 - out[0][i]);
            EXPECT_EQ(out[1][i], out[0][i]);
        }
    }
    for (std::size_t i = 0; i <= offset; ++i)
        EXPECT_EQ(c[i], 1) << i;
    for (std::size_t k = 1; k < 1323; ++k)
        EXPECT_NEAR(c[offset + k], 1 - static_cast<double>(k) / 1323, 1e-12) << k;
    for (std::size_t i = offset + 1323; i < c.size(); ++i)
        EXPECT_EQ(c[i], 0) << i;
    // At 0 the outputs are the inputs exactly.
    const Signals in = inputs(64, 0.7, -0.4);
    EXPECT_EQ(ext.run(in), in);
}

// A ramp time of 0 ms or less, or NaN, is one sample: the sample at the
// message's offset still has the old value, the next one the target. With
// k1 = 1, k7 = 2 and the children muted the wet mix is twice the input, so
// an input of 1 gives 1 + c.
TEST(Externalisation, ARampTimeOfZeroOrLessOrNaNTakesOneSample)
{
    for (const double ms : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        Ext ext;
        ext.block.set_ext_list(PRT::list{1, 1, 0, 0, 0, 0, 0, 2});
        constexpr std::size_t offset = 100;
        ext.messageAt(offset, PRT::list{0, ms});
        const Signals out = ext.run({testsupport::constant(512, 1), testsupport::constant(512, 1)});
        for (std::size_t i = 0; i <= offset; ++i)
            ASSERT_EQ(out[0][i], 2) << ms << " " << i;
        for (std::size_t i = offset + 1; i < 512; ++i)
            ASSERT_EQ(out[0][i], 1) << ms << " " << i;
        EXPECT_EQ(out[1], out[0]) << ms;
    }
}

TEST(Externalisation, ANewTargetMidRampStartsFromTheValueReached)
{
    Ext ext;
    ext.block.set_ext_list(PRT::list{1, 0, 0, 0, 0, 0, 0, 0});
    ext.messageAt(0, PRT::list{0});
    ext.run({testsupport::constant(500, 1), testsupport::constant(500, 1)});
    const double reached = 1 - 500.0 / 1323;
    ext.messageAt(12, PRT::list{1});
    const Signals out = ext.run({testsupport::constant(512, 1), testsupport::constant(512, 1)});
    const double atMessage = reached - 12.0 / 1323;
    EXPECT_NEAR(1 - out[0][12], atMessage, 1e-12);
    EXPECT_NEAR(1 - out[0][13], atMessage + (1 - atMessage) / 1323, 1e-12);
}

} // namespace

} // namespace externalisation_test
