// The renderer's bypass switches, the direction wrap and the six source
// position subpatchers with the top level's position collector.
#include "patch/binaural/PositionCollector.h"
#include "patch/binaural/BypassSwitch.h"
#include "rilk/RendererShell.h"
#include "patch/binaural/SourcePosition.h"

#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// ---- bypass switch block ----

class BypassSwitches : public ::testing::Test {
protected:
    static constexpr PRT::Index n = 8;
    void SetUp() override
    {
        block.bindTo(&engine, nullptr);
        block.initialize();
        block.prepareToProcess(1000, n, false); // 1 ms = 1 sample
        for (std::size_t k = 0; k < 6; ++k)
            for (PRT::Index i = 0; i < n; ++i)
                inputs[k][i] = static_cast<double>(k + 1) * 0.1 + static_cast<double>(i) * 0.01;
    }
    void run()
    {
        std::array<const double*, 6> in{};
        std::array<double*, 12> out{};
        for (std::size_t k = 0; k < 6; ++k)
            in[k] = inputs[k].data();
        for (std::size_t k = 0; k < 12; ++k) {
            outputs[k].assign(n, 99.0);
            out[k] = outputs[k].data();
        }
        block.process(in.data(), 6, out.data(), 12, n);
    }

    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_698 block;
    std::array<std::vector<double>, 6> inputs{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
                                              std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    std::array<std::vector<double>, 12> outputs{};
};

TEST_F(BypassSwitches, SelectorRoutesEachInputToOneOfItsTwoOutputs)
{
    const std::vector<double> silence(n, 0.0);
    run(); // selector 0 after initialize: all twelve outputs silent
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(outputs[k], silence) << k;
    block.set_selector_number(1);
    run();
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(outputs[2 * k], inputs[k]) << k;
        EXPECT_EQ(outputs[2 * k + 1], silence) << k;
    }
    block.set_selector_number(2);
    run();
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(outputs[2 * k], silence) << k;
        EXPECT_EQ(outputs[2 * k + 1], inputs[k]) << k;
    }
    block.set_selector_number(3);
    run();
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(outputs[k], silence) << k;
}

TEST_F(BypassSwitches, RampCrossesOverLinearly)
{
    block.setRampTime(4);
    for (auto& in : inputs)
        in.assign(n, 1.0);
    block.set_selector_number(1);
    run();
    EXPECT_EQ(outputs[4], (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
    block.set_selector_number(2);
    run();
    EXPECT_EQ(outputs[4], (std::vector<double>{1, 0.75, 0.5, 0.25, 0, 0, 0, 0}));
    EXPECT_EQ(outputs[5], (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
}

// ---- direction wrap ----

struct WrapCase {
    double azimuthSum, elevationSum, azimuth, elevation;
};

class DirectionWrap : public ::testing::TestWithParam<WrapCase> {};

// Records what "modulo" hands back: elevations and azimuths in call order.
struct WrapResults {
    std::vector<char> order;
    std::vector<double> elevations, azimuths;
};

void bindResults(VRB::PRTSubpatcher_695& modulo, WrapResults& r)
{
    modulo.elevationOut.bind(&r, [](void* t, PRT::MillisecondsTime, double e) {
        static_cast<WrapResults*>(t)->order.push_back('e');
        static_cast<WrapResults*>(t)->elevations.push_back(e);
    });
    modulo.azimuthOut.bind(&r, [](void* t, PRT::MillisecondsTime, double a) {
        static_cast<WrapResults*>(t)->order.push_back('a');
        static_cast<WrapResults*>(t)->azimuths.push_back(a);
    });
}

TEST_P(DirectionWrap, GivenPairs)
{
    const WrapCase c = GetParam();
    VRB::PRTSubpatcher_695 modulo;
    modulo.initialize();
    WrapResults r;
    bindResults(modulo, r);
    modulo.azimuth_in1_set(c.azimuthSum);
    modulo.elevation_in1_set(c.elevationSum);
    // The elevation comes first and is always followed by an azimuth.
    ASSERT_EQ(r.order, (std::vector<char>{'a', 'e', 'a'}));
    EXPECT_EQ(r.azimuths.back(), c.azimuth);
    EXPECT_EQ(r.elevations.back(), c.elevation);
}

INSTANTIATE_TEST_SUITE_P(Table, DirectionWrap,
                         ::testing::Values(WrapCase{190, 0, -170, 0}, WrapCase{180, 0, -180, 0},
                                           WrapCase{-540, 0, 180, 0}, WrapCase{30, 90, 30, 90},
                                           WrapCase{30, 95, -150, 85}, WrapCase{30, 270, -150, -90},
                                           WrapCase{30, 300, 30, -60}, WrapCase{30, 5, 30, 5},
                                           WrapCase{-180, 0, -180, 0}, WrapCase{-181, 0, 179, 0},
                                           WrapCase{30.5, 0, 30.5, 0}, WrapCase{390, 0, 30, 0},
                                           WrapCase{700, 0, -20, 0}, WrapCase{-700, 0, 20, 0}, WrapCase{-360, 0, 0, 0},
                                           WrapCase{0, -97, -180, -83}, WrapCase{0, 600, 0, 180}));

TEST(DirectionWrapAlone, ElevationChangeReusesTheStoredAzimuth)
{
    VRB::PRTSubpatcher_695 modulo;
    modulo.initialize();
    WrapResults r;
    bindResults(modulo, r);
    modulo.azimuth_in1_set(30);
    modulo.elevation_in1_set(5);
    modulo.elevation_in1_set(95);
    EXPECT_EQ(r.azimuths.back(), -150);
    EXPECT_EQ(r.elevations.back(), 85);
    EXPECT_EQ(modulo.turn(), -180);
}

TEST(DirectionWrapAlone, FractionalSumsBeyondTwoTurnsWrapLikeWholeOnes)
{
    VRB::PRTSubpatcher_695 modulo;
    modulo.initialize();
    WrapResults r;
    bindResults(modulo, r);
    modulo.azimuth_in1_set(1000.5); // 1180.5 after the half-turn shift: general remainder path
    EXPECT_NEAR(r.azimuths.back(), 1000.5 - 1080, 1e-9);
    EXPECT_EQ(VRB::safeRemainder(7, 0), 0);
    EXPECT_EQ(VRB::safeRemainder(-7, 3), -1);
}

// ---- source position subpatchers with a position collector ----

// A triple compared value by value, within a few units in the last place
// where the scale stage rounds.
void expectNear(const PRT::list& actual, std::initializer_list<double> expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    std::uint64_t i = 0;
    for (double v : expected) {
        EXPECT_NEAR(actual[i], v, 1e-12) << i;
        ++i;
    }
}

// The top level's position collector between the six instances and the
// renderer, with every triple the instances send recorded on the way.
class RecordingCollector {
public:
    RecordingCollector(std::array<VRB::PRTSubpatcher_720, 6>& instances, VRB::PRTSubpatcher_RILK& renderer)
        : instances_(instances), collector_(renderer)
    {
        collector_.reset();
        for (auto& p : instances_) {
            p.routePositions.bind(this, [](void* self, PRT::MillisecondsTime time, const PRT::list& triple) {
                auto& c = *static_cast<RecordingCollector*>(self);
                c.triples.push_back(triple);
                c.collector_.route_positions(time, triple);
            });
            p.instanceMute.bind(this, [](void* self, PRT::MillisecondsTime, const PRT::list& nm) {
                auto& c = *static_cast<RecordingCollector*>(self);
                VRB::PositionCollector::set_instance_mute(nm, c.instances_);
            });
        }
    }

    std::vector<PRT::list> triples;

private:
    std::array<VRB::PRTSubpatcher_720, 6>& instances_;
    VRB::PositionCollector collector_;
};

class SourcePositions : public ::testing::Test {
protected:
    void SetUp() override
    {
        renderer.bindTo(&engine, nullptr);
        renderer.initialize();
        renderer.setUpObjects();
        for (std::size_t i = 0; i < 6; ++i) {
            instances[i].bindTo(&engine, nullptr);
            instances[i].initialize();
            instances[i].setVoiceIndex(static_cast<std::int64_t>(i + 1));
            instances[i].setUpObjects();
        }
    }
    void start(std::size_t k)
    {
        auto& p = instances[k - 1];
        p.onStartup();
        p.processClockEvent(engine.now, VRB::kPositionStartupClock, false, 0);
    }
    void startAll()
    {
        for (std::size_t k = 1; k <= 6; ++k)
            start(k);
    }
    void sendToAll(const PRT::list& positions)
    {
        for (auto& p : instances)
            p.set_position_list(positions);
    }

    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_RILK renderer;
    std::array<VRB::PRTSubpatcher_720, 6> instances;
    RecordingCollector collector{instances, renderer};
};

TEST_F(SourcePositions, StartupUnmutesAndTakesTheSourceNumber)
{
    EXPECT_TRUE(instances[2].muted());
    start(3);
    EXPECT_FALSE(instances[2].muted());
    EXPECT_TRUE(instances[1].muted());
    EXPECT_EQ(instances[2].azimuthEntrySelector(), 3);
    EXPECT_EQ(instances[2].elevationEntrySelector(), 3);
    EXPECT_TRUE(collector.triples.empty()); // start-up sends no triple
}

TEST_F(SourcePositions, WidthScalesThePair)
{
    startAll();
    auto& p = instances[0];
    p.set_position_list(PRT::list{-30, 5});
    EXPECT_EQ(collector.triples.back(), (PRT::list{1, -30, 5}));
    p.set_number_obj_147_value(50);
    EXPECT_EQ(collector.triples.back(), (PRT::list{1, -15, 2.5}));
    p.set_number_obj_147_value(0);
    EXPECT_EQ(collector.triples.back(), (PRT::list{1, 0, 0}));
    p.set_azimuth_offset_number(90);
    p.add_azimuth_in1_set(p.lastScaledAzimuth());
    EXPECT_EQ(collector.triples.back(), (PRT::list{1, 90, 0}));
}

TEST_F(SourcePositions, WidthChangeSendsElevationFirstThenBoth)
{
    startAll();
    auto& p = instances[0];
    p.set_position_list(PRT::list{-30, 5});
    collector.triples.clear();
    p.set_number_obj_147_value(50);
    ASSERT_EQ(collector.triples.size(), 2u);
    EXPECT_EQ(collector.triples[0], (PRT::list{1, -30, 2.5}));
    EXPECT_EQ(collector.triples[1], (PRT::list{1, -15, 2.5}));
}

TEST_F(SourcePositions, OffsetsWrapThroughModulo)
{
    startAll();
    auto& p = instances[3];
    p.set_position_list(PRT::list{0, 0, 0, 0, 0, 0, 30, 5});
    p.set_elevation_offset_number(90);
    p.add_elevation_in1_set(p.lastScaledElevation());
    EXPECT_EQ(collector.triples.back(), (PRT::list{4, -150, 85}));
    p.set_elevation_offset_number(0);
    p.add_elevation_in1_set(p.lastScaledElevation());
    for (double offset : {180.0, -180.0}) {
        p.set_position_list(PRT::list{0, 0, 0, 0, 0, 0, 0, 0});
        p.set_azimuth_offset_number(offset);
        p.add_azimuth_in1_set(p.lastScaledAzimuth());
        EXPECT_EQ(collector.triples.back(), (PRT::list{4, -180, 0})) << offset;
    }
}

TEST_F(SourcePositions, SameListTwiceSendsNoSecondTriple)
{
    startAll();
    const PRT::list positions{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5};
    sendToAll(positions);
    const std::size_t count = collector.triples.size();
    sendToAll(positions);
    EXPECT_EQ(collector.triples.size(), count);
}

TEST_F(SourcePositions, BothValuesChangingSendsTwoTriples)
{
    startAll();
    auto& p = instances[1];
    p.set_position_list(PRT::list{0, 0, -30, 5});
    collector.triples.clear();
    p.set_position_list(PRT::list{0, 0, 30, -5});
    ASSERT_EQ(collector.triples.size(), 2u);
    expectNear(collector.triples[0], {2, -30, -5});
    expectNear(collector.triples[1], {2, 30, -5});
}

TEST_F(SourcePositions, FirstResultAlwaysPassesEvenAtTheOrigin)
{
    startAll();
    instances[4].set_number_obj_60_value(0);
    ASSERT_EQ(collector.triples.size(), 1u);
    EXPECT_EQ(collector.triples[0], (PRT::list{5, -180, 0})); // the wrap of an azimuth sum of 0 gives -180
    instances[4].set_number_obj_59_value(0);
    EXPECT_EQ(collector.triples.back(), (PRT::list{5, 0, 0}));
}

TEST_F(SourcePositions, ShortListsLeaveMissingEntriesUnchanged)
{
    startAll();
    auto& p6 = instances[5];
    p6.set_position_list(PRT::list{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -50, 4});
    const auto before = p6.resultPair();
    p6.set_position_list(PRT::list{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); // ten values
    EXPECT_EQ(p6.resultPair(), before);
    p6.set_position_list(PRT::list{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 60}); // eleven: new azimuth only
    EXPECT_NEAR(p6.resultPair()[0], 60, 1e-12);
    EXPECT_EQ(p6.resultPair()[1], before[1]);
    const std::size_t count = collector.triples.size();
    p6.set_position_list(PRT::list{});
    EXPECT_EQ(collector.triples.size(), count);
}

TEST_F(SourcePositions, NotExactForMinusSixtyFive)
{
    startAll();
    instances[0].set_position_list(PRT::list{-65, 7});
    const double az = collector.triples.back()[1];
    EXPECT_NE(az, -65);
    EXPECT_NEAR(az, -65, 1e-12);
}

TEST_F(SourcePositions, RendererBoxHoldsSevenValuesAfterInstanceTwoTwelveAfterAll)
{
    startAll();
    instances[1].set_position_list(PRT::list{-11, -3, 11, -3});
    const PRT::list& box = renderer.positions();
    ASSERT_EQ(box.size(), 7u);
    const std::vector<double> afterTwo{0, 11, -3, 0, 0, 0, 0};
    for (std::uint64_t i = 0; i < 7; ++i)
        EXPECT_NEAR(box[i], afterTwo[i], 1e-12) << i;
    const PRT::list all{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5};
    sendToAll(all);
    ASSERT_EQ(renderer.positions().size(), 12u);
    for (std::uint64_t i = 0; i < 12; ++i)
        EXPECT_NEAR(renderer.positions()[i], all[i], 1e-12) << i;
}

TEST_F(SourcePositions, PairBeforeStartupHasNoSourceNumber)
{
    // Before start-up the entry selectors are 0: a list reaches no entry, but
    // a direct base value still produces a pair without its number in front.
    instances[0].set_position_list(PRT::list{-30, 5});
    EXPECT_TRUE(collector.triples.empty());
    instances[0].set_number_obj_60_value(0);
    ASSERT_EQ(collector.triples.size(), 1u);
    EXPECT_EQ(collector.triples[0], (PRT::list{-180, 0}));
}

TEST_F(SourcePositions, MessagesReachTheBoxesAndTheStartupBang)
{
    auto& p = instances[2];
    const auto valin = PRT::tagHash("valin");
    p.onBangMessage(PRT::tagHash("startupbang"), PRT::tagHash("p_obj-226/loadbang_obj-2"), 0);
    EXPECT_FALSE(p.muted());
    p.onNumberMessage(PRT::tagHash("format"), PRT::tagHash("p_obj-226/number_obj-147"), 0, 9); // clamped to 6
    p.onNumberMessage(valin, PRT::tagHash("p_obj-226/number_obj-147"), 0, 250);                // clamped to 200
    EXPECT_EQ(p.width(), 200);
    p.onNumberMessage(PRT::tagHash("format"), PRT::tagHash("p_obj-226/number_obj-147"), 0, 0);
    p.onNumberMessage(valin, PRT::tagHash("p_obj-226/number_obj-147"), 0, 50.7); // whole numbers only
    EXPECT_EQ(p.width(), 50);
    p.onNumberMessage(valin, PRT::tagHash("p_obj-226/number_obj-60"), 0, 4); // scaled by the width 50
    ASSERT_EQ(collector.triples.back().size(), 3u);
    EXPECT_EQ(collector.triples.back()[1], 0);
    EXPECT_NEAR(collector.triples.back()[2], 2, 1e-12);
    p.onNumberMessage(valin, PRT::tagHash("p_obj-226/number_obj-164"), 0, 12);
    EXPECT_EQ(collector.triples.back()[1], 12);
    EXPECT_EQ(p.tagToString(PRT::tagHash("valout")), std::string("valout"));
}

TEST_F(SourcePositions, MutedInstanceSkipsItsBlock)
{
    auto& p = instances[0];
    p.prepareToProcess(48000, 32, false);
    engine.now = 5;
    p.process(nullptr, 0, nullptr, 0, 32);
    EXPECT_EQ(p.modulo.currentPatcherTime(), 0); // modulo not run while muted
    start(1);
    engine.now = 6;
    p.process(nullptr, 0, nullptr, 0, 32);
    EXPECT_EQ(p.modulo.currentPatcherTime(), 6);
}

} // namespace
