// The six source position subpatchers with the top level's position collector.
#include "patch/binaural/PositionCollector.h"
#include "patch/binaural/SourcePosition.h"
#include "rilk/RendererShell.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace source_position_test {

namespace {

// A triple compared value by value, within a few units in the last place
// where the scale stage rounds.
void expectNear(const PRT::list& actual, std::initializer_list<double> expected)
{
    // The assertion leaves this helper on a wrong size, before the loop could index past the end
    // of the list.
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
    // The constructor binds the outlets to this object's address and keeps the instances by
    // reference, so it must stay in place and the array must outlive its use. A triple is recorded
    // before it is passed on, so the record holds what the instance sent and not what the
    // collector made of it.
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

// Joins six instances, the collector and a renderer without the rest of the patch. A position list
// goes to an instance, which picks its own pair, scales it by the width, adds the offsets, wraps
// the sums and sends source number, azimuth and elevation to the collector. The collector member
// comes last because it takes references to the renderer and the instances. Its outlets are bound
// before SetUp initializes the instances, and each test still has to start the instances it needs.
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
            // Voice numbers count from 1 while the array counts from 0; the number becomes the
            // source number at the head of each triple.
            instances[i].setVoiceIndex(static_cast<std::int64_t>(i + 1));
            instances[i].setUpObjects();
        }
    }
    void start(std::size_t k)
    {
        auto& p = instances[k - 1];
        // Start-up has two stages, and the test delivers the clock event by hand instead of
        // waiting for it. Afterwards the instance is unmuted and its entry selectors hold its
        // source number; before that, lists pass it by.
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
    EXPECT_EQ(testsupport::SourcePeer::azimuthEntrySelector(instances[2]), 3);
    EXPECT_EQ(testsupport::SourcePeer::elevationEntrySelector(instances[2]), 3);
    EXPECT_TRUE(collector.triples.empty()); // start-up sends no triple
}

TEST_F(SourcePositions, WidthScalesThePair)
{
    startAll();
    auto& p = instances[0];
    p.set_position_list(PRT::list{-30, 5});
    EXPECT_EQ(collector.triples.back(), (PRT::list{1, -30, 5}));
    // The width is a percentage applied to both angles: at 50 the pair -30, 5 becomes -15, 2.5,
    // and at 0 both collapse to the front.
    p.set_number_obj_147_value(50);
    EXPECT_EQ(collector.triples.back(), (PRT::list{1, -15, 2.5}));
    p.set_number_obj_147_value(0);
    EXPECT_EQ(collector.triples.back(), (PRT::list{1, 0, 0}));
    p.set_azimuth_offset_number(90);
    // Sending the last scaled azimuth through the adder again forms the sum with the new offset, 0
    // + 90. The offset comes after the scaling, so a width of 0 does not cancel it.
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
    // The elevation is rescaled first and sends a triple at once, still with the old azimuth -30.
    // The azimuth follows with the second triple, so a receiver briefly sees a mixed pair.
    EXPECT_EQ(collector.triples[0], (PRT::list{1, -30, 2.5}));
    EXPECT_EQ(collector.triples[1], (PRT::list{1, -15, 2.5}));
}

TEST_F(SourcePositions, OffsetsWrapThroughModulo)
{
    startAll();
    auto& p = instances[3];
    // Instance 4 reads the seventh and eighth values, 30 and 5. With the offset of 90 the
    // elevation sum is 95, which folds to 85 and turns the azimuth to -150.
    p.set_position_list(PRT::list{0, 0, 0, 0, 0, 0, 30, 5});
    p.set_elevation_offset_number(90);
    p.add_elevation_in1_set(p.lastScaledElevation());
    EXPECT_EQ(collector.triples.back(), (PRT::list{4, -150, 85}));
    // The elevation offset has to be taken back and added again, or its 90 would still be in the
    // sums of the azimuth cases below.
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
    // Each instance compares its new pair with the last one and stays quiet when nothing changed,
    // so the count must not move for any of the six.
    sendToAll(positions);
    EXPECT_EQ(collector.triples.size(), count);
}

TEST_F(SourcePositions, BothValuesChangingSendsTwoTriples)
{
    startAll();
    auto& p = instances[1];
    p.set_position_list(PRT::list{0, 0, -30, 5});
    collector.triples.clear();
    // The elevation goes through first, so the triple in between joins the old azimuth -30 to the
    // new elevation -5.
    p.set_position_list(PRT::list{0, 0, 30, -5});
    ASSERT_EQ(collector.triples.size(), 2u);
    expectNear(collector.triples[0], {2, -30, -5});
    expectNear(collector.triples[1], {2, 30, -5});
}

TEST_F(SourcePositions, FirstResultAlwaysPassesEvenAtTheOrigin)
{
    startAll();
    // An elevation of 0 equals what a zeroed store would hold, yet the first result has to go out,
    // otherwise a source placed at the origin would never be reported.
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
    // Instance 6 owns the eleventh and twelfth values, so the length of a list decides whether it
    // gets both, only the azimuth or nothing.
    p6.set_position_list(PRT::list{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -50, 4});
    const auto before = testsupport::SourcePeer::resultPair(p6);
    p6.set_position_list(PRT::list{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); // ten values
    EXPECT_EQ(testsupport::SourcePeer::resultPair(p6), before);
    p6.set_position_list(PRT::list{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 60}); // eleven: new azimuth only
    EXPECT_NEAR(testsupport::SourcePeer::resultPair(p6)[0], 60, 1e-12);
    EXPECT_EQ(testsupport::SourcePeer::resultPair(p6)[1], before[1]);
    const std::size_t count = collector.triples.size();
    p6.set_position_list(PRT::list{});
    EXPECT_EQ(collector.triples.size(), count);
}

TEST_F(SourcePositions, NotExactForMinusSixtyFive)
{
    startAll();
    instances[0].set_position_list(PRT::list{-65, 7});
    const double az = collector.triples.back()[1];
    // The scale stage rounds, and this pins the rounding: arithmetic that gave exactly -65 would
    // fail here, although the next line allows only a tiny distance.
    EXPECT_NE(az, -65);
    EXPECT_NEAR(az, -65, 1e-12);
}

TEST_F(SourcePositions, RendererBoxHoldsSevenValuesAfterInstanceTwoTwelveAfterAll)
{
    startAll();
    // Instance 2 takes the second pair, 11 and -3. With no other source reported yet, the box has
    // seven values with this pair at indexes 1 and 2.
    instances[1].set_position_list(PRT::list{-11, -3, 11, -3});
    const PRT::list& box = testsupport::RendererPeer::positions(renderer);
    ASSERT_EQ(box.size(), 7u);
    const std::vector<double> afterTwo{0, 11, -3, 0, 0, 0, 0};
    for (std::uint64_t i = 0; i < 7; ++i)
        EXPECT_NEAR(box[i], afterTwo[i], 1e-12) << i;
    const PRT::list all{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5};
    // Instance 2 already sent this pair and does not send it again, but once the others have
    // reported, its values stand at indexes 2 and 3 like the rest of the list.
    sendToAll(all);
    ASSERT_EQ(testsupport::RendererPeer::positions(renderer).size(), 12u);
    for (std::uint64_t i = 0; i < 12; ++i)
        EXPECT_NEAR(testsupport::RendererPeer::positions(renderer)[i], all[i], 1e-12) << i;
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
    // The message does the work of the start-up clock, so this test needs no call to start().
    p.onBangMessage(PRT::tagHash("startupbang"), PRT::tagHash("p_obj-226/loadbang_obj-2"), 0);
    EXPECT_FALSE(p.muted());
    p.onNumberMessage(PRT::tagHash("format"), PRT::tagHash("p_obj-226/number_obj-147"), 0, 9); // clamped to 6
    p.onNumberMessage(valin, PRT::tagHash("p_obj-226/number_obj-147"), 0, 250);                // clamped to 200
    EXPECT_EQ(testsupport::SourcePeer::width(p), 200);
    // Format 0 makes the box keep whole numbers and cut off the fraction, so 50.7 becomes 50 and
    // is not rounded to 51.
    p.onNumberMessage(PRT::tagHash("format"), PRT::tagHash("p_obj-226/number_obj-147"), 0, 0);
    p.onNumberMessage(valin, PRT::tagHash("p_obj-226/number_obj-147"), 0, 50.7); // whole numbers only
    EXPECT_EQ(testsupport::SourcePeer::width(p), 50);
    p.onNumberMessage(valin, PRT::tagHash("p_obj-226/number_obj-60"), 0, 4); // scaled by the width 50
    ASSERT_EQ(collector.triples.back().size(), 3u);
    EXPECT_EQ(collector.triples.back()[1], 0);
    EXPECT_NEAR(collector.triples.back()[2], 2, 1e-12);
    // This box is added after the width stage: at the present width of 50 a scaled 12 would arrive
    // as 6, but 12 comes out.
    p.onNumberMessage(valin, PRT::tagHash("p_obj-226/number_obj-164"), 0, 12);
    EXPECT_EQ(collector.triples.back()[1], 12);
    EXPECT_EQ(p.tagToString(PRT::tagHash("valout")), std::string("valout"));
}

TEST_F(SourcePositions, MutedInstanceSkipsItsBlock)
{
    auto& p = instances[0];
    p.prepareToProcess(48000, 32, false);
    // The engine time serves as a marker: the inner patcher takes it over only when its block
    // runs, so a 0 after the first call shows that it was skipped, and a 6 after the second that
    // it ran.
    engine.now = 5;
    p.process(nullptr, 0, nullptr, 0, 32);
    EXPECT_EQ(p.modulo.currentPatcherTime(), 0); // modulo not run while muted
    start(1);
    engine.now = 6;
    p.process(nullptr, 0, nullptr, 0, 32);
    EXPECT_EQ(p.modulo.currentPatcherTime(), 6);
}

} // namespace

} // namespace source_position_test
