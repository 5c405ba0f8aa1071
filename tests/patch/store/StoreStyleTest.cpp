// The Style branches of "STORE": range scaling, the six branches behind the
// Style inlet, the depth factor, the number boxes and the deliveries to the
// top level and the output stage.
#include "../TopLevelPatch.h"
#include "testsupport/BlockRunner.h"
#include "patch/store/RangeScaler.h"
#include "testsupport/TopLevelPeer.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace store_style_test {

namespace {

using testsupport::OutputPeer;
using testsupport::StorePeer;
using testsupport::TopLevelPeer;
using VRB::PRTSubpatcher_719;

// The last target a ramp was given (its value when nothing is queued).
double target(const PRTSubpatcher_719& s, int ramp)
{
    const PRT::list& q = StorePeer::ramp(s, ramp).segments();
    return q.empty() ? StorePeer::ramp(s, ramp).value() : q[q.size() - 3];
}

// ---- through the whole patch, with the start-up ranges ----

struct StyleRow {
    double style;
    double depth, tap, cutoff;
    double outputDb, outputGain;
    double roomDb, roomGain;
    double chain;
};

class StyleThroughThePatch : public ::testing::TestWithParam<StyleRow>, public TopLevelPatch {
protected:
    void SetUp() override
    {
        setUp();
        top->prepareToProcess(48000, 512, false);
        for (const auto& clock : engine.clocks)
            clock.target->processClockEvent(engine.now, clock.clockId, false, 0);
        for (PRT::ParameterIndex index : engine.parameterBangs)
            top->onParameterBang(index, engine.now);
    }
};

TEST_P(StyleThroughThePatch, SetsTheRampTargetsGainsAndStyleChainAndTheSignalsReachThem)
{
    const StyleRow& row = GetParam();
    top->set_param_Style_Std_value(row.style);
    const auto& s = top->store;
    EXPECT_NEAR(target(s, 1), row.depth, 1e-9);
    EXPECT_NEAR(target(s, 2), row.tap, 1e-9);
    EXPECT_NEAR(target(s, 3), row.cutoff, 1e-9);
    EXPECT_NEAR(StorePeer::numberBox(s, PRTSubpatcher_719::Box80).value, row.outputDb, 1e-9);
    EXPECT_NEAR(StorePeer::numberBox(s, PRTSubpatcher_719::Box78).value, row.roomDb, 1e-9);
    for (double g : OutputPeer::gain2(top->out))
        EXPECT_NEAR(g, row.outputGain, 1e-9);
    ASSERT_EQ(OutputPeer::gainBox(top->out).size(), 1u);
    EXPECT_NEAR(OutputPeer::gainBox(top->out)[0], row.outputGain, 1e-9);
    for (double g :
         {TopLevelPeer::room2TrimLeft(*top), TopLevelPeer::room2TrimRight(*top), TopLevelPeer::room2TrimHeld(*top)})
        EXPECT_NEAR(g, row.roomGain, 1e-9);
    ASSERT_EQ(OutputPeer::styleList(top->out).size(), 1u);
    EXPECT_NEAR(OutputPeer::styleList(top->out)[0], row.chain, 1e-9);

    run(512, 0, 0);
    EXPECT_NE(StorePeer::ramp(s, 3).value(), row.cutoff); // on its way
    for (int block = 0; block < 4; ++block)               // 50 ms = 2400 samples
        run(512, 0, 0);
    EXPECT_NEAR(StorePeer::ramp(s, 1).value(), row.depth, 1e-9);
    EXPECT_NEAR(StorePeer::ramp(s, 2).value(), row.tap, 1e-9);
    EXPECT_NEAR(StorePeer::ramp(s, 3).value(), row.cutoff, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(StartupRanges, StyleThroughThePatch,
                         ::testing::Values(StyleRow{-50, 75, 1, 800, 9, 2.8183829312644537, -24, 0.063095734448019325,
                                                    55},
                                           StyleRow{0, 50.63242810931294, 0.575, 4760.946380136675, 4.5,
                                                    1.6788040181225603, -12, 0.25118864315095796, 27.5},
                                           StyleRow{50, 15, 0.15, 20000, 0, 1, 0, 1, 0}));

struct ModulationOff : StyleThroughThePatch {};

TEST_F(ModulationOff, ScalesTheDepthByThreeTenths)
{
    top->set_param_Mod_Std_value(0);
    top->set_param_Style_Std_value(-50);
    EXPECT_NEAR(target(top->store, 1), 22.5, 1e-9);
    top->set_param_Style_Std_value(50);
    EXPECT_NEAR(target(top->store, 1), 4.5, 1e-9);
    top->set_param_Mod_Std_value(1); // the factor re-sends the last depth value at once
    EXPECT_NEAR(target(top->store, 1), 15, 1e-9);
}

TEST_F(ModulationOff, SwitchingModOffMovesTheTanksDepthAtOnceWithoutANewStyleValue)
{
    // Style 0 after the start-up recall: x = 0.5 through the power step (1.3)
    // and the range [0.75, 0.15] of "t[4]" gives the depth value d; the tank's
    // depth signal ("STORE" output 0, its input 8) ramps to d x factor x 100.
    top->set_param_Style_Std_value(0);
    const double d = 0.75 - 0.6 * std::pow(0.5, 1.3);
    const auto& depth = StorePeer::ramp(top->store, 1);
    for (int block = 0; block < 5; ++block) // 50 ms = 2400 samples
        run(512, 0, 0);
    ASSERT_NEAR(depth.value(), d * 100, 1e-9);

    top->set_param_Mod_Std_value(0); // "OFF": factor 0.3, the target moves now
    EXPECT_NEAR(target(top->store, 1), 0.3 * d * 100, 1e-9);
    run(512, 0, 0);
    EXPECT_LT(depth.value(), d * 100); // on its way down
    for (int block = 0; block < 4; ++block)
        run(512, 0, 0);
    EXPECT_NEAR(depth.value(), 0.3 * d * 100, 1e-9);

    top->set_param_Mod_Std_value(1); // "ON": back to the full depth
    EXPECT_NEAR(target(top->store, 1), d * 100, 1e-9);
}

// ---- one container on its own ----

class StyleStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::setUpBlock(store, engine, 48000, 512, testsupport::SetUpSteps::InitializeOnly);
        store.roomGain.bind(&log, [](void* l, PRT::MillisecondsTime, double g) {
            static_cast<std::vector<std::string>*>(l)->push_back("room " + std::to_string(g));
        });
        store.outputGain.bind(&log, [](void* l, PRT::MillisecondsTime, double g) {
            static_cast<std::vector<std::string>*>(l)->push_back("output " + std::to_string(g));
        });
        store.styleChain.bind(&log, [](void* l, PRT::MillisecondsTime, const PRT::list& v) {
            static_cast<std::vector<std::string>*>(l)->push_back("style " + std::to_string(v[0]));
        });
    }
    void message(const char* tag, const char* box, double value)
    {
        store.onNumberMessage(PRT::tagHash(tag), PRT::tagHash(box), engine.now, value);
    }

    testsupport::RecordingEngine engine;
    PRTSubpatcher_719 store;
    std::vector<std::string> log;
};

TEST_F(StyleStore, DefaultRangesMapHalfIntoTheirMiddles)
{
    store.set_store_style_value(0.5);
    EXPECT_EQ(target(store, 1), 50);
    EXPECT_EQ(target(store, 2), 0.5);
    EXPECT_NEAR(target(store, 3), 20000 - 19200 * std::pow(0.5, 0.333333), 1e-9);
    EXPECT_EQ(StorePeer::numberBox(store, PRTSubpatcher_719::Box80).value, 0.5);
    EXPECT_EQ(StorePeer::numberBox(store, PRTSubpatcher_719::Box78).value, 0.5);
    // Style chain first, then room gain before output gain.
    EXPECT_EQ(log, (std::vector<std::string>{"style 50.000000", "room " + std::to_string(std::pow(10, 0.025)),
                                             "output " + std::to_string(std::pow(10, 0.025))}));
}

TEST_F(StyleStore, ARepeatedValueRunsAllSixBranchesAgain)
{
    store.set_store_style_value(0.25);
    double* none[] = {nullptr, nullptr, nullptr};
    for (int block = 0; block < 5; ++block)
        store.process(nullptr, 0, none, 0, 512);
    for (int ramp = 1; ramp <= 3; ++ramp)
        ASSERT_TRUE(StorePeer::ramp(store, ramp).segments().empty()) << ramp;
    const double reached = StorePeer::ramp(store, 3).value();
    store.set_store_style_value(0.25);
    EXPECT_EQ(log.size(), 6u);
    for (int ramp = 1; ramp <= 3; ++ramp)
        EXPECT_FALSE(StorePeer::ramp(store, ramp).segments().empty()) << ramp; // restarted
    std::vector<double> cutoff(512);
    double* outs[] = {nullptr, nullptr, cutoff.data()};
    store.process(nullptr, 0, outs, 3, 512);
    EXPECT_EQ(cutoff, std::vector<double>(512, reached)); // towards the same target: no movement
}

TEST_F(StyleStore, ValuesOutsideTheInputRangeAreNotClamped)
{
    store.setStyleRange(2, PRT::list{100, 15});
    store.set_store_style_value(1.2);
    EXPECT_NEAR(target(store, 2), -0.02, 1e-12);
}

TEST_F(StyleStore, TheDepthFactorResendsTheLastDepthValue)
{
    store.set_store_depth_factor_value(0.3); // no Style value yet: the stored input is 0
    ASSERT_FALSE(StorePeer::ramp(store, 1).segments().empty());
    EXPECT_EQ(target(store, 1), 0);
    store.set_store_style_value(1);
    EXPECT_NEAR(target(store, 1), 30, 1e-12);
    store.set_store_depth_factor_value(1);
    EXPECT_NEAR(target(store, 1), 100, 1e-12);
}

TEST_F(StyleStore, ANewDepthFactorMultipliesTheLastDepthValueAtOnce)
{
    // Default ranges: x = 0.5 passes the power step (exponent 1) and scaler 6
    // (0..1) unchanged, so the last depth value is 0.5 and the target 50.
    store.set_store_style_value(0.5);
    ASSERT_EQ(target(store, 1), 50);
    store.set_store_depth_factor_value(0.3); // 0.5 x 0.3 x 100, without a new Style value
    EXPECT_NEAR(target(store, 1), 15, 1e-12);
    store.set_store_depth_factor_value(0.7);
    EXPECT_NEAR(target(store, 1), 35, 1e-12);
    EXPECT_EQ(log.size(), 3u) << "the factor moves only the depth ramp";
}

TEST_F(StyleStore, ADepthPowerThatIsNotFiniteOrTooLargeCountsAsZero)
{
    // With the range [0.75, 0.15] the power result y gives the depth target
    // 100 x (0.75 - 0.6 y); a dropped power counts as y = 0, the target 75.
    struct Case {
        double x, exponent, y;
    };
    const Case cases[] = {
        {1, 1.3, 1},    // 1^1.3
        {2, 10, 1024},  // kept
        {-0.5, 1.3, 0}, // a negative base to a fractional power: NaN
        {2, 1100, 0},   // infinite
        {2, 1023, 0},   // finite, but not below 2^1023
        {-2, 1023, 0},  // its magnitude is not below 2^1023 either
    };
    for (const Case& c : cases) {
        store.setStyleRange(6, PRT::list{0.75, 0.15, c.exponent});
        store.set_store_style_value(c.x);
        EXPECT_NEAR(target(store, 1), 100 * (0.75 - 0.6 * c.y), 1e-9) << c.x << "^" << c.exponent;
    }
}

TEST_F(StyleStore, RangeListsOnlyStoreAndAThirdValueSetsTheExponent)
{
    store.setStyleRange(6, PRT::list{0.75, 0.15, 1.3});
    EXPECT_EQ(StorePeer::styleExponent(store), 1.3);
    EXPECT_EQ(StorePeer::numberBox(store, PRTSubpatcher_719::Box98).value, 0.75);
    store.setStyleRange(6, PRT::list{1, 2});
    EXPECT_EQ(StorePeer::styleExponent(store), 1.3);
    store.setStyleRange(3, PRT::list{-10});
    EXPECT_EQ(StorePeer::styleRange(store, 3).outLow, -10);
    EXPECT_EQ(StorePeer::styleRange(store, 3).outHigh, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(StorePeer::ramp(store, 1).segments().empty());
}

TEST_F(StyleStore, NumberBoxFormatsAndValin)
{
    message("format", "STORE/number_obj-24", 7.9);
    message("format", "STORE/number_obj-80", -3);
    message("format", "STORE/number_obj-19", 2.7);
    EXPECT_EQ(StorePeer::numberBox(store, PRTSubpatcher_719::Box24).format, 6);
    EXPECT_EQ(StorePeer::numberBox(store, PRTSubpatcher_719::Box80).format, 0);
    EXPECT_EQ(StorePeer::numberBox(store, PRTSubpatcher_719::Box19).format, 2);
    message("valin", "STORE/number_obj-19", 4.9);
    EXPECT_EQ(StorePeer::numberBox(store, PRTSubpatcher_719::Box19).value, 4);
    EXPECT_EQ(target(store, 2), 4); // passed on to the tap scale ramp
    message("valin", "STORE/number_obj-80", -2.5);
    EXPECT_EQ(log, (std::vector<std::string>{"output " + std::to_string(std::pow(10, -0.1))}));
    message("valin", "STORE/number_obj-98", 4.9); // shows the value, sends nothing
    EXPECT_EQ(StorePeer::numberBox(store, PRTSubpatcher_719::Box98).value, 4.9);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(StyleStore, TheLimiterListArrivesBeforeTheFirstGain)
{
    std::vector<std::string> sent;
    store.limiterSettings.bind(&sent, [](void* l, PRT::MillisecondsTime, const PRT::list& v) {
        static_cast<std::vector<std::string>*>(l)->push_back("limiter " + std::to_string(v.size()));
    });
    store.firstGain.bind(&sent, [](void* l, PRT::MillisecondsTime, const PRT::list& v) {
        static_cast<std::vector<std::string>*>(l)->push_back("gain " + std::to_string(v[0]));
    });
    store.setUpObjects();
    store.onStartup();
    for (const auto& clock : engine.clocks)
        clock.target->processClockEvent(clock.time, clock.clockId, false, 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"limiter 8", "gain 3.758374"}));
}

// A message box of "STORE" that "listin" emptied sends nothing, by a
// "listin" bang, its start-up bang or its start-up clock: an empty limiter
// list would set both of the limiter's selectors to 0 and silence it.
TEST_F(StyleStore, AnEmptiedMessageBoxSendsNothing)
{
    std::vector<std::string> sent;
    store.limiterSettings.bind(&sent, [](void* l, PRT::MillisecondsTime, const PRT::list& v) {
        static_cast<std::vector<std::string>*>(l)->push_back("limiter " + std::to_string(v.size()));
    });
    store.firstGain.bind(&sent, [](void* l, PRT::MillisecondsTime, const PRT::list& v) {
        static_cast<std::vector<std::string>*>(l)->push_back("gain " + std::to_string(v.size()));
    });
    store.setUpObjects();
    const struct {
        const char* box;
        const char* loadbang;
        PRT::ClockId clock;
    } boxes[] = {
        {"STORE/message_obj-207", "STORE/loadbang_obj-208", PRTSubpatcher_719::kLimiterStartupClock},
        {"STORE/message_obj-5", "STORE/loadbang_obj-34", PRTSubpatcher_719::kGainStartupClock},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.box);
        store.onListMessage(PRT::tagHash("listin"), PRT::tagHash(b.box), engine.now, PRT::list{});
        store.onBangMessage(PRT::tagHash("listin"), PRT::tagHash(b.box), engine.now);
        store.onBangMessage(PRT::tagHash("startupbang"), PRT::tagHash(b.loadbang), engine.now);
        store.processClockEvent(engine.now, b.clock, false, 0);
        EXPECT_EQ(sent, std::vector<std::string>{});
    }
    // Filled again, the same bang sends the list.
    store.onListMessage(PRT::tagHash("listin"), PRT::tagHash("STORE/message_obj-207"), engine.now, PRT::list{0, 2});
    store.onBangMessage(PRT::tagHash("listin"), PRT::tagHash("STORE/message_obj-207"), engine.now);
    EXPECT_EQ(sent, std::vector<std::string>{"limiter 2"});
}

// ---- the scaler ----

TEST(RangeScaler, PowerCurvesKeepTheSignAndDropOverflows)
{
    const VRB::RangeScaler damping{0, 100, 20000, 800, 0.333333};
    EXPECT_EQ(VRB::signedPower(-0.125, 0.333333), -std::pow(0.125, 0.333333));
    EXPECT_EQ(damping(-12.5), 20000 + 19200 * std::pow(0.125, 0.333333));
    EXPECT_EQ(damping(50), 20000 - 19200 * std::pow(0.5, 0.333333));
    EXPECT_EQ(VRB::boundedPower(2, 1023), 0); // 2^1023 itself is dropped
    EXPECT_EQ(VRB::boundedPower(2, 1022), std::ldexp(1.0, 1022));
    EXPECT_EQ(VRB::boundedPower(1e300, 2), 0);
    EXPECT_EQ(VRB::boundedPower(-1, 0.5), 0); // NaN
    EXPECT_EQ(VRB::signedPower(2, 1023), 0);
    EXPECT_FALSE(std::signbit(VRB::signedPower(2, 1023)));
    EXPECT_EQ(VRB::signedPower(-2, 1023), 0);
    EXPECT_TRUE(std::signbit(VRB::signedPower(-2, 1023)));
    EXPECT_EQ((VRB::RangeScaler{3, 3, 7, 9, 1}(100)), 7); // equal input bounds: the output low
}

TEST(RangeScaler, TheContainersDampingScaleUsesTheDecimalExponent)
{
    PRTSubpatcher_719 store;
    store.initialize();
    const VRB::RangeScaler& damping = StorePeer::dampingScale(store);
    EXPECT_EQ(damping.exponent, 0.333333);
    EXPECT_EQ(damping.inHigh, 100);
    EXPECT_EQ(damping.outLow, 20000);
    EXPECT_EQ(damping.outHigh, 800);
}

} // namespace

} // namespace store_style_test
