// The top level's 28 parameters: table answers, conversions, constraining,
// the setters' notices and what each setter passes on.
#include "testsupport/KernelPeers.h"
#include "TopLevelPatch.h"
#include "testsupport/TopLevelPeer.h"
#include "patch/prtmain.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace top_level_parameters_test {

namespace {

using testsupport::TopLevelPeer;

using VRB::prtmain;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Parameters : TopLevelFixture {
    double value(PRT::ParameterIndex index) { return top->getParameterValue(index); }
};

TEST_F(Parameters, TwentyEightOwnedAndEverythingBeyondIsBogus)
{
    EXPECT_EQ(top->getNumParameters(), 28);
    // Indices run from 0 to 27, so 28 is the first one past the end.
    EXPECT_STREQ(top->getParameterName(28), "bogus");
    EXPECT_STREQ(top->getParameterId(28), "bogus");
    EXPECT_EQ(top->getParameterValue(28), 0.0);
    // The id has a hyphen, which a C++ name cannot contain, so ids and enumerators are not
    // interchangeable as text.
    EXPECT_STREQ(top->getParameterId(prtmain::Mid_freq_Std), "Mid-freq_Std");
    PRT::ParameterInfoRecord info;
    // A marker value: if the call past the end wrote anything to the minimum, -99 would be gone.
    info.min = -99;
    top->getParameterInfo(28, &info);
    EXPECT_EQ(info.min, -99);
    // Only the conversion from normalised changes its input past the end, clamping 7.5 to 1; the
    // other two hand it back.
    EXPECT_EQ(top->convertToNormalizedParameterValue(28, 7.5), 7.5);
    EXPECT_EQ(top->convertFromNormalizedParameterValue(28, 7.5), 1.0);
    EXPECT_EQ(top->constrainParameterValue(28, 7.5), 7.5);
}

TEST_F(Parameters, InfoRecordsLeaveTheEnumerationFieldOfOtherKindsAlone)
{
    // The address serves as a marker. Decay has no enumeration, so the caller's pointer must come
    // through unchanged; a record reused for several parameters can therefore still hold an
    // earlier one's list.
    const char* mine[] = {"x"};
    PRT::ParameterInfoRecord info;
    info.enumValues = mine;
    top->getParameterInfo(prtmain::Decay, &info);
    EXPECT_EQ(info.enumValues, mine);
    EXPECT_STREQ(info.unit, "%");
    top->getParameterInfo(prtmain::D_Sphere_debug, &info);
    EXPECT_STREQ(info.enumValues[0], "Pro");
    EXPECT_STREQ(info.enumValues[1], "Lite");
    // The flag does not follow the name: this parameter has "debug" in its name but is reported as
    // visible and not as debug.
    EXPECT_FALSE(info.debug);
    EXPECT_TRUE(info.visible);
}

// Conversion and constraint by kind.
struct ConversionCase {
    // Printed when a case fails, since the test body is shared by all of them.
    const char* what;
    PRT::ParameterIndex index;
    // Picks the method under test. Setter stores the value and reads it back, so it shows what the
    // parameter really holds afterwards.
    enum { Constrain, ToNormalised, FromNormalised, Setter } op;
    double input;
    double expected;
};

// GoogleTest builds a new fixture for each case, so a value set by one setter case cannot
// influence another.
class Conversions : public Parameters, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversions, GiveTheTableValue)
{
    const ConversionCase& c = GetParam();
    double got = 0;
    switch (c.op) {
    case ConversionCase::Constrain:
        got = top->constrainParameterValue(c.index, c.input);
        break;
    case ConversionCase::ToNormalised:
        got = top->convertToNormalizedParameterValue(c.index, c.input);
        break;
    case ConversionCase::FromNormalised:
        got = top->convertFromNormalizedParameterValue(c.index, c.input);
        break;
    case ConversionCase::Setter:
        top->setParameterValue(c.index, c.input, 0);
        got = value(c.index);
        break;
    }
    // Compared exactly, so an expected value in the table has to be the very double that the
    // conversion yields, as with 0.3333333333333333.
    EXPECT_EQ(got, c.expected) << c.what;
}

// Sphere_Std has the steps 0 to 3: normalised 0.5 is 1.5 and rounds to 2, 0.16 is 0.48 and rounds
// to 0. Contour 1.4 goes to step 1 first and then to 1/3. Continuous ranges scale linearly: Style
// from 0.25 is -50 + 0.25 * 100 = -25. Bypass differs by method: the conversions turn 0.001 and
// 0.3 into 1, while constraining and setting round, so 0.49 gives 0 and 0.5 gives 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversions,
    ::testing::Values(
        ConversionCase{"Sphere_Std 2.5", prtmain::Sphere_Std, ConversionCase::Setter, 2.5, 3},
        ConversionCase{"Sphere_Std 7", prtmain::Sphere_Std, ConversionCase::Setter, 7, 3},
        ConversionCase{"Sphere_Std -1", prtmain::Sphere_Std, ConversionCase::Setter, -1, 0},
        ConversionCase{"Bypass 0.49", prtmain::Bypass, ConversionCase::Setter, 0.49, 0},
        ConversionCase{"Bypass 0.5", prtmain::Bypass, ConversionCase::Setter, 0.5, 1},
        ConversionCase{"Volume 30", prtmain::Volume, ConversionCase::Setter, 30, 18},
        ConversionCase{"Elevation 90", prtmain::Elevation, ConversionCase::Setter, 90, 90},
        ConversionCase{"Bypass from 0.001", prtmain::Bypass, ConversionCase::FromNormalised, 0.001, 1},
        ConversionCase{"Bypass constrain 0.001", prtmain::Bypass, ConversionCase::Constrain, 0.001, 0},
        ConversionCase{"Bypass to 0.3", prtmain::Bypass, ConversionCase::ToNormalised, 0.3, 1},
        ConversionCase{"Predelay from 0.5", prtmain::Predelay_Std, ConversionCase::FromNormalised, 0.5, 125},
        ConversionCase{"Predelay to 125", prtmain::Predelay_Std, ConversionCase::ToNormalised, 125, 0.5},
        ConversionCase{"Lowcut from 0", prtmain::Lowcut_Std, ConversionCase::FromNormalised, 0, 20},
        ConversionCase{"Highcut to 300", prtmain::Highcut_Std, ConversionCase::ToNormalised, 300, 0},
        ConversionCase{"Sphere_Std from 0.5", prtmain::Sphere_Std, ConversionCase::FromNormalised, 0.5, 2},
        ConversionCase{"Sphere_Std from 0.16", prtmain::Sphere_Std, ConversionCase::FromNormalised, 0.16, 0},
        ConversionCase{"Contour to 1.4", prtmain::Contour_Std, ConversionCase::ToNormalised, 1.4, 0.3333333333333333},
        ConversionCase{"Style from 0.25", prtmain::Style_Std, ConversionCase::FromNormalised, 0.25, -25},
        ConversionCase{"Azimuth from 1", prtmain::Azimuth, ConversionCase::FromNormalised, 1, 180},
        ConversionCase{"Decay to -5", prtmain::Decay, ConversionCase::ToNormalised, -5, 0},
        ConversionCase{"Mod_Std to 0.6", prtmain::Mod_Std, ConversionCase::ToNormalised, 0.6, 1},
        ConversionCase{"D-RILK_debug from 0.5", prtmain::D_RILK_debug, ConversionCase::FromNormalised, 0.5, 1},
        ConversionCase{"Lowcut constrain 5", prtmain::Lowcut_Std, ConversionCase::Constrain, 5, 20},
        ConversionCase{"Width constrain 12.25", prtmain::Width, ConversionCase::Constrain, 12.25, 12.25}));

TEST_F(Parameters, ElevationIsStoredWholeButPassedOnClippedTo85)
{
    top->set_param_Elevation_value(90);
    // The parameter's own range reaches 90, so a host reads back what it set; the clip to 85
    // either way is applied on the path to the box. A valin sent straight to the box bypasses that
    // clip.
    EXPECT_EQ(value(prtmain::Elevation), 90);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ElevationOffset).value, 85);
    for (const auto& p : top->positions)
        EXPECT_EQ(testsupport::SourcePeer::elevationOffset(p), 85);
    top->set_param_Elevation_value(-90);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ElevationOffset).value, -85);
}

TEST_F(Parameters, TheSameValueTwiceNotifiesTwiceAndTouchesThePresetOnce)
{
    // Setting up the fixture may already have caused notices and touches, so both records are
    // reset before counting.
    engine.notifications.clear();
    engine.presetTouches = 0;
    top->setParameterValue(prtmain::Width, 40, 0);
    top->setParameterValue(prtmain::Width, 40, 0);
    ASSERT_EQ(engine.notifications.size(), 2u);
    EXPECT_EQ(engine.notifications[0], (testsupport::RecordingEngine::Notification{prtmain::Width, 40}));
    EXPECT_EQ(engine.notifications[1], (testsupport::RecordingEngine::Notification{prtmain::Width, 40}));
    // Every set sends a notice, but the preset is touched only when the stored value changes; the
    // step to 41 below is the second touch.
    EXPECT_EQ(engine.presetTouches, 1);
    top->setParameterValue(prtmain::Width, 41, 0);
    EXPECT_EQ(engine.presetTouches, 2);
}

TEST_F(Parameters, ValuesThatAreNotFiniteAreRefusedAndTheCurrentValueStays)
{
    top->setParameterValue(prtmain::Predelay_Std, 100, 0);
    top->setParameterValue(prtmain::Bypass, 0, 0);
    // Taken after the two valid sets, so any growth from here on would come from a refused value.
    const std::size_t notified = engine.notifications.size();
    const int touched = engine.presetTouches;
    for (double bad : {kNaN, kInf, -kInf}) {
        top->setParameterValue(prtmain::Predelay_Std, bad, 0);
        top->setParameterValue(prtmain::Bypass, bad, 0);
        // The named setter is tried as well, as it can be called without going through
        // setParameterValue.
        top->set_param_Volume_value(bad);
    }
    EXPECT_EQ(value(prtmain::Predelay_Std), 100);
    EXPECT_EQ(value(prtmain::Bypass), 0);
    EXPECT_EQ(value(prtmain::Volume), 0);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::PredelayTime).value, 100);
    EXPECT_EQ(TopLevelPeer::bypassToggle(*top), 0);
    // A refusal has to happen before the notice and the preset touch, not merely before the store.
    EXPECT_EQ(engine.notifications.size(), notified);
    EXPECT_EQ(engine.presetTouches, touched);
    // A normalised NaN from a host clamps to nothing either.
    top->setNormalisedParameter(prtmain::Width, kNaN, 0);
    // Only finiteness is demanded here; which finite value Width ends up with is left open.
    EXPECT_TRUE(std::isfinite(value(prtmain::Width)));
}

using Setter = void (prtmain::*)(double);
// Ordered by parameter index: entry k must be the setter of index k, because the test below looks
// setters up by position. When a parameter is added, its setter belongs at the matching place; a
// missing last entry would still compile, but as a null member pointer that must not be called.
constexpr Setter kSetters[prtmain::kParameterCount] = {
    &prtmain::set_param_Sphere_Std_value,
    &prtmain::set_param_Sphere_Lite_value,
    &prtmain::set_param_Contour_Std_value,
    &prtmain::set_param_Decay_value,
    &prtmain::set_param_Style_Std_value,
    &prtmain::set_param_Size_Std_value,
    &prtmain::set_param_Predelay_Std_value,
    &prtmain::set_param_Amount_value,
    &prtmain::set_param_Azimuth_value,
    &prtmain::set_param_Elevation_value,
    &prtmain::set_param_Width_value,
    &prtmain::set_param_Volume_value,
    &prtmain::set_param_Mod_Std_value,
    &prtmain::set_param_Lowcut_Std_value,
    &prtmain::set_param_Highcut_Std_value,
    &prtmain::set_param_Mid_freq_Std_value,
    &prtmain::set_param_Mid_gain_Std_value,
    &prtmain::set_param_D_room1_debug_value,
    &prtmain::set_param_D_room1to2_debug_value,
    &prtmain::set_param_D_room2_debug_value,
    &prtmain::set_param_D_RILK_A_debug_value,
    &prtmain::set_param_D_RILK_B_debug_value,
    &prtmain::set_param_D_RILK_C_debug_value,
    &prtmain::set_param_D_countour_debug_value,
    &prtmain::set_param_D_RILK_debug_value,
    &prtmain::set_param_D_Crosstalk_debug_value,
    &prtmain::set_param_D_Sphere_debug_value,
    &prtmain::set_param_Bypass_value,
};

TEST_F(Parameters, EachNamedSetterSetsItsOwnIndex)
{
    for (PRT::ParameterIndex index = 0; index < prtmain::kParameterCount; ++index) {
        engine.notifications.clear();
        PRT::ParameterInfoRecord info;
        // The reported maximum is in range, so it should come back unclamped, which lets one loop
        // serve every kind of parameter.
        top->getParameterInfo(index, &info);
        (top.get()->*kSetters[index])(info.max);
        // Exactly one notice, so a setter that also set a second parameter would fail here even if
        // its own index were right.
        ASSERT_EQ(engine.notifications.size(), 1u) << index;
        EXPECT_EQ(engine.notifications[0].index, index);
        EXPECT_EQ(value(index), info.max) << index;
    }
}

// Every setter is safe before the first prepare (a preset is applied at
// construction) and on an object that was never initialised; the patch then
// prepares and runs with finite output.
TEST(ParameterSetters, AreSafeBeforePrepareAndBeforeInitialisation)
{
    // Covers huge values outside every range, fractions for the stepped parameters, and numbers
    // that are not finite.
    const double values[] = {-1e300, -1, 0, 0.5, 1, 2.5, 99, 1e300, kNaN, kInf};
    {
        // Neither an engine nor initialize() here, so the setters have to manage without anything
        // that those two provide.
        prtmain bare;
        for (Setter setter : kSetters)
            for (double v : values)
                (bare.*setter)(v);
    }
    // Declared before the patch so that it is destroyed after it; the patch is bound to its
    // address.
    testsupport::RecordingEngine engine;
    prtmain top;
    top.setEngineAndPatcher(&engine, nullptr);
    top.initialize();
    for (Setter setter : kSetters)
        for (double v : values)
            (top.*setter)(v);
    // The setters have already run, so this prepare has to build the processing state from
    // whatever values they left behind.
    top.prepareToProcess(44100, 64, false);
    std::vector<double> in(64, 0.25);
    std::vector<std::vector<double>> outs(4, std::vector<double>(64));
    const double* ins[] = {in.data(), in.data()};
    double* o[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
    for (int block = 0; block < 8; ++block) {
        top.process(ins, 2, o, 4, 64);
        // Moves the clock on by one block, 64 * 1000 / 44100 or about 1.45 ms, so that engine time
        // keeps pace with the audio.
        engine.now += 64 * 1000.0 / 44100;
    }
    for (const auto& channel : outs)
        for (double s : channel)
            ASSERT_TRUE(std::isfinite(s));
}

// What a setter passes on, read where it lands.
TEST_F(Parameters, DecayAndSizeGoThroughTheirScales)
{
    struct Case {
        double decay, decayBox, size, scaledBox, sizeBox;
    };
    // Both inputs are divided by 100 first. Decay then maps to 0.05 + 0.75 * d, so 50 gives 0.425.
    // Size takes two paths: scaled it is 0.06 + 1.54 * s, so 50 gives 0.83, and clipped it stays
    // within 0.4 to 0.8, so 10 gives 0.4 and 100 gives 0.8.
    for (const Case& c :
         {Case{50, 0.425, 50, 0.83, 0.5}, Case{0, 0.05, 10, 0.214, 0.4}, Case{100, 0.8, 100, 1.6, 0.8}}) {
        top->set_param_Decay_value(c.decay);
        top->set_param_Size_Std_value(c.size);
        // Compared with a few units of rounding allowed, because the scales multiply and add
        // fractions that have no exact double.
        EXPECT_DOUBLE_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ScaledDecay).value, c.decayBox) << c.decay;
        EXPECT_DOUBLE_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ScaledSize).value, c.scaledBox) << c.size;
        EXPECT_DOUBLE_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ClippedSize).value, c.sizeBox) << c.size;
        // The smoother moves towards its value over time, so the target is read and not the
        // current output.
        EXPECT_DOUBLE_EQ(testsupport::SmootherPeer::target(TopLevelPeer::sizeSmoother(*top)), c.sizeBox);
        EXPECT_DOUBLE_EQ(testsupport::SmootherPeer::target(TopLevelPeer::scaledSizeSmoother(*top)), c.scaledBox);
        // Checked with ASSERT because the next line reads element 0.
        ASSERT_EQ(TopLevelPeer::decayInputList(*top).size(), 1u);
        EXPECT_DOUBLE_EQ(TopLevelPeer::decayInputList(*top)[0], c.decay / 100);
        EXPECT_DOUBLE_EQ(TopLevelPeer::decayScaledList(*top)[0], c.decayBox);
        EXPECT_DOUBLE_EQ(TopLevelPeer::sizeScaledList(*top)[0], c.scaledBox);
    }
}

TEST_F(Parameters, AmountVolumeModulationAndStyleReachTheirBoxes)
{
    top->set_param_Amount_value(100);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::WetAmount).value, 1);
    top->set_param_Amount_value(0);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::WetAmount).value, 0);
    top->set_param_Volume_value(-6);
    // Volume is in decibels: 10^(-6/20) is about 0.50119, and both channels get the same gain.
    EXPECT_NEAR(testsupport::OutputPeer::gain3(top->out)[0], 0.50119, 1e-5);
    EXPECT_EQ(testsupport::OutputPeer::gain3(top->out)[1], testsupport::OutputPeer::gain3(top->out)[0]);
    top->set_param_Mod_Std_value(0);
    // The depth does not fall to zero with the switch off: 0 maps to 0.3 and 1 to 1.
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ModulationDepth).value, 0.3);
    top->set_param_Mod_Std_value(1);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ModulationDepth).value, 1);
    top->set_param_Style_Std_value(25);
    // The range of -50 to 50 becomes 0 to 1, so 25 gives (25 + 50) / 100 = 0.75.
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::Style).value, 0.75);
}

TEST_F(Parameters, TheEqualiserListCarriesAllFourAndGoesToTheOutputStage)
{
    top->set_param_Lowcut_Std_value(40);
    top->set_param_Highcut_Std_value(12000);
    top->set_param_Mid_freq_Std_value(1000);
    top->set_param_Mid_gain_Std_value(6);
    // The order is fixed: low cut, high cut, mid frequency, mid gain. Each setter changes its own
    // slot and keeps the others, so after four calls the list holds all four new values.
    const PRT::list expected{40, 12000, 1000, 6};
    EXPECT_EQ(TopLevelPeer::equaliserList(*top), expected);
    EXPECT_EQ(testsupport::OutputPeer::toneList(top->out), expected);
    // Followed down to the tone child, as the output stage could hold the list without passing it
    // on.
    EXPECT_EQ(testsupport::TonePeer::toneList(top->out.tone), expected);
}

TEST_F(Parameters, DiagnosticSwitchesReachTheirBlocks)
{
    // A switch value of 1 sets every selector to 2 and a value of 0 sets them back to 1; selectors
    // count from 1 here.
    top->set_param_D_RILK_debug_value(1);
    for (double s : testsupport::BypassSwitchPeer::selectors(top->rilkBypass))
        EXPECT_EQ(s, 2);
    top->set_param_D_RILK_debug_value(0);
    EXPECT_EQ(testsupport::BypassSwitchPeer::selectors(top->rilkBypass)[5], 1);

    // This switch works the other way round: 1 sends 0 to the externalisation box and its line,
    // and 0 sends 1.
    top->set_param_D_countour_debug_value(1);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::Externalisation).value, 0);
    EXPECT_EQ(testsupport::ExtPeer::lineSegments(top->out.ext), PRT::list{0});
    top->set_param_D_countour_debug_value(0);
    EXPECT_EQ(testsupport::ExtPeer::lineSegments(top->out.ext), PRT::list{1});

    // One parameter feeds all three crosstalk blocks, each checked through a different instance.
    top->set_param_D_Crosstalk_debug_value(1);
    EXPECT_EQ(testsupport::CrosstalkPeer::bypassNumber(top->crosstalkA), 1);
    EXPECT_EQ(testsupport::CrosstalkPeer::toggle(top->crosstalkB), 1);
    EXPECT_EQ(testsupport::CrosstalkPeer::toggle(top->crosstalkC), 1);

    top->set_param_D_room1to2_debug_value(0);
    EXPECT_EQ(testsupport::RoomMixerPeer::lastNumber(top->tank.mixer287), 0);
    // The value is also held at the top level, so the mixer and the held copy must agree.
    EXPECT_EQ(TopLevelPeer::held(*top).room1to2, 0);

    top->set_param_D_room1_debug_value(0);
    top->set_param_D_room2_debug_value(0);
    EXPECT_EQ(TopLevelPeer::room1GainLeft(*top), 0);
    EXPECT_EQ(TopLevelPeer::room2GainRight(*top), 0);

    // Branch B has a left and a right fader, and both must follow the switch; its held value is at
    // index 1.
    top->set_param_D_RILK_B_debug_value(0);
    EXPECT_EQ(testsupport::FaderPeer::switchValue(top->faderBLeft), 0);
    EXPECT_EQ(testsupport::FaderPeer::switchValue(top->faderBRight), 0);
    top->set_param_D_RILK_B_debug_value(1);
    EXPECT_EQ(testsupport::FaderPeer::switchValue(top->faderBRight), 1);
    EXPECT_EQ(TopLevelPeer::held(*top).branchSwitch[1], 1);
}

TEST_F(Parameters, AzimuthAndWidthReachEveryPosition)
{
    top->set_param_Azimuth_value(30);
    top->set_param_Width_value(100);
    // Checked on each instance, because the position blocks keep their own copies of the offsets.
    for (const auto& p : top->positions) {
        EXPECT_EQ(testsupport::SourcePeer::azimuthOffset(p), 30);
        EXPECT_EQ(testsupport::SourcePeer::width(p), 100);
    }
}

// The Pro/Lite selector decides which sphere choice reaches the sphere box.
TEST_F(Parameters, TheSelectorLetsOnlyTheChosenSphereThrough)
{
    // Starts at 0, which matches neither choice, so at first nothing passes to the sphere box.
    EXPECT_EQ(TopLevelPeer::held(*top).proLiteSelector, 0);
    top->set_param_Sphere_Std_value(2);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::StandardSphere).value, 2);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::SphereSelect).value, 0); // no selector yet

    top->set_param_D_Sphere_debug_value(1); // Lite
    // Lite is parameter value 1 but selector 2, and Pro is 0 but selector 1: the selector is the
    // parameter plus one.
    EXPECT_EQ(TopLevelPeer::held(*top).proLiteSelector, 2);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 0); // the held lite choice is still 0

    top->set_param_Sphere_Lite_value(1);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::LiteSphereDisplay).value, 1);
    // The lite choice is shifted by one as well, so parameter value 1 recalls sphere 2, and 0
    // recalls sphere 1.
    EXPECT_EQ(TopLevelPeer::held(*top).sphereLiteChoice, 2);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 2);
    top->set_param_Sphere_Lite_value(0);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 1);

    top->set_param_Sphere_Std_value(3);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 1); // stops at its box
    // The value is still held in its own box while blocked, which is what lets it arrive when the
    // selector returns to Pro.
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::StandardSphere).value, 3);

    top->set_param_D_Sphere_debug_value(0); // Pro: the held standard choice arrives at once
    EXPECT_EQ(TopLevelPeer::held(*top).proLiteSelector, 1);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 3);
}

TEST_F(Parameters, BypassTogglesTheRampWithTheMessageBoxTime)
{
    top->set_param_Bypass_value(1);
    EXPECT_EQ(TopLevelPeer::bypassToggle(*top), 1);
    // The 30 comes from the message box's starting contents, as no listin has replaced them.
    EXPECT_EQ(TopLevelPeer::bypassRamp(*top).rampTime(), 30);
    top->set_param_Bypass_value(0);
    EXPECT_EQ(TopLevelPeer::bypassToggle(*top), 0);
}

} // namespace

} // namespace top_level_parameters_test
