// Edges of the switch faders and of the wet/dry crossfade "Mix~": a switch
// value that is not a number, positions just past full wet.
#include "patch/reverb/SwitchFader.h"
#include "patch/reverb/WetDryCrossfade.h"
#include "testsupport/BlockRunner.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace fader_and_crossfade_edge_test {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One block of `x` through a fader.
std::vector<double> fade(VRB::SwitchFader& fader, const std::vector<double>& x)
{
    std::vector<double> y(x.size(), 9.0);
    const double* in[] = {x.data()};
    double* out[] = {y.data()};
    fader.process(in, 1, out, 1, x.size());
    return y;
}

TEST(SwitchFader, ANotANumberSwitchValueTurnsTheFaderOff)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_714 fader;
    testsupport::setUpBlock(fader, engine, 48000, 6, testsupport::SetUpSteps::InitializeOnly);
    const std::vector<double> x{0.5, -1, 2, 3, -4, 5};
    fader.set_switch_value(1);
    EXPECT_EQ(fade(fader, x), x);
    fader.set_switch_value(kNaN);
    EXPECT_EQ(fade(fader, x), std::vector<double>(6, 0.0));
    EXPECT_EQ(fade(fader, x), std::vector<double>(6, 0.0));
    fader.set_switch_value(1);
    EXPECT_EQ(fade(fader, x), x);
}

TEST(SwitchFader, ANotANumberSwitchValueDiffersAtEverySample)
{
    // With a ramp (4 ms = 4 samples at 1 kHz) a NaN is a new value at every
    // sample, so each sample sets the increment again to -g / 4 from the
    // gain it finds: the gain falls as 0.75^i instead of along a line.
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_699 fader;
    constexpr PRT::Index n = 8;
    testsupport::setUpBlock(fader, engine, 1000, n, testsupport::SetUpSteps::InitializeOnly);
    testsupport::FaderPeer::setRampTime(fader, 4);
    const std::vector<double> ones(n, 1.0);
    fader.set_switch_value(1);
    fade(fader, ones);
    ASSERT_EQ(testsupport::FaderPeer::gain(fader), 1);
    fader.set_switch_value(kNaN);
    EXPECT_EQ(fade(fader, ones), (std::vector<double>{1, 0.75, 0.5625, 0.421875, 0.31640625, 0.2373046875,
                                                      0.177978515625, 0.13348388671875}));
}

TEST(Crossfade, PositionsBetweenOneAndOneAndAHalfAreFullWet)
{
    // q := 1 for any position above 1: gA = w(1) = 0 and gB = w(0) = 1.
    for (double p : {1 + 0x1p-52, 1.01, 1.2, 1.25, 1.4999}) {
        const auto g = VRB::PRTSubpatcher_705::gainsFor(p);
        EXPECT_EQ(g.a, 0.0) << p;
        EXPECT_EQ(g.b, 1.0) << p;
    }

    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_705 mix;
    constexpr PRT::Index n = 6;
    testsupport::setUpBlock(mix, engine, 48000, n, testsupport::SetUpSteps::InitializeOnly);
    const std::vector<double> dryL{1, 2, 3, 4, 5, 6}, dryR{-1, -2, -3, -4, -5, -6}, wetL{0.1, 0.2, 0.3, 0.4, 0.5, 0.6},
        wetR{-0.7, 0.8, -0.9, 1.1, -1.2, 1.3}, position{1.000001, 1.1, 1.3, 1.45, 1.2, 1.0625};
    std::vector<double> outL(n), outR(n);
    const double* in[] = {dryL.data(), dryR.data(), wetL.data(), wetR.data(), position.data()};
    double* out[] = {outL.data(), outR.data()};
    mix.process(in, 5, out, 2, n);
    EXPECT_EQ(outL, wetL);
    EXPECT_EQ(outR, wetR);
}

} // namespace

} // namespace fader_and_crossfade_edge_test
