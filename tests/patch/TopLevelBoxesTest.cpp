// The top level's number boxes, toggle and message boxes, the number, list
// and bang messages that reach them, and the start-up values.
#include "TopLevelPatch.h"
#include "testsupport/TopLevelPeer.h"
#include "patch/prtmain.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace top_level_boxes_test {

namespace {

using testsupport::TopLevelPeer;

using PRT::tagHash;
using VRB::prtmain;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sends messages to the top level by readable text. Tags and object ids are hashed here because
// the patch compares hashes, and each message carries time 0.
struct Boxes : TopLevelFixture {
    void number(const char* tag, const char* id, double value)
    {
        top->onNumberMessage(tagHash(tag), tagHash(id), 0, value);
    }
    void list(const char* tag, const char* id, const PRT::list& values)
    {
        top->onListMessage(tagHash(tag), tagHash(id), 0, values);
    }
    void bang(const char* tag, const char* id) { top->onBangMessage(tagHash(tag), tagHash(id), 0); }
    // Delivers the top level's own start-up clock events, as the engine does first.
    void fireStartupClocks()
    {
        // The engine's list can hold clocks of other targets, which are skipped. Each event is
        // delivered at engine.now, in list order, whatever time it was scheduled for.
        for (const auto& clock : engine.clocks)
            if (clock.target == top.get())
                top->processClockEvent(engine.now, clock.clockId, false, 0);
    }
};

TEST_F(Boxes, FormatsAfterSetUpAreIntegerForSevenBoxes)
{
    for (std::size_t k = 0; k < VRB::TopNumberBoxes::kNumberBoxCount; ++k) {
        const auto box = static_cast<VRB::TopNumberBoxes::Box>(k);
        const std::string id = TopLevelPeer::numberBoxId(box);
        // A format is the number of decimals kept. These seven boxes hold whole numbers, such as
        // menu indices, and get format 0; the remaining ones get 6, which lets ordinary fractions
        // through.
        const bool integer = id == "number_obj-266" || id == "number_obj-18" || id == "number_obj-264" ||
                             id == "number_obj-85" || id == "number_obj-70" || id == "number_obj-34" ||
                             id == "number_obj-166";
        EXPECT_EQ(TopLevelPeer::numberBox(*top, box).format, integer ? 0 : 6) << id;
        EXPECT_EQ(TopLevelPeer::numberBox(*top, box).value, 0) << id;
    }
    // The message boxes have contents before any message arrives; the 30 here is the ramp time
    // that Bypass uses until a listin replaces it.
    EXPECT_EQ(TopLevelPeer::bypassRampTimeBox(*top), PRT::list{30});
    EXPECT_EQ(TopLevelPeer::message89Box(*top), PRT::list{2});
}

TEST_F(Boxes, ValinArrivesAsFromTheFeederWithTheBoxFormatAndRange)
{
    // Format 0 truncates and does not round, so 7.9 selects index 7.
    number("valin", "number_obj-166", 7.9);
    EXPECT_EQ(TopLevelPeer::recalled(*top).contourIndex, 7);
    // This box has format 6, so the same 7.9 stays whole and goes on to every position.
    number("valin", "number_obj-6", 7.9);
    for (const auto& p : top->positions)
        EXPECT_EQ(testsupport::SourcePeer::azimuthOffset(p), 7.9);
    // Out-of-range input is clipped to the box's range and still passed on: 200 arrives as 180,
    // and below a width of 250 arrives as 200.
    number("valin", "number_obj-6", 200);
    EXPECT_EQ(testsupport::SourcePeer::azimuthOffset(top->positions[3]), 180);
    number("valin", "number_obj-5", 90); // the box's own range, without the parameter's clip
    EXPECT_EQ(testsupport::SourcePeer::elevationOffset(top->positions[0]), 90);
    number("valin", "number_obj-230", 250);
    EXPECT_EQ(testsupport::SourcePeer::width(top->positions[5]), 200);
    number("valin", "number_obj-18", 2.7);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 2);
    number("valin", "number_obj-26", 0.6); // enters the decay chain after the scale
    // The value is stored as sent. Coming through the Decay parameter it would first be scaled,
    // where 50 becomes 0.425.
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ScaledDecay).value, 0.6);
    // A toggle stores only 0 or 1, so any non-zero number, here a negative one, switches it on.
    number("valin", "toggle_obj-212", -3);
    EXPECT_EQ(TopLevelPeer::bypassToggle(*top), 1);
    // No parameter changes through a box.
    EXPECT_EQ(top->getParameterValue(prtmain::Azimuth), 0);
}

TEST_F(Boxes, ValinOfAValueThatIsNotFiniteLeavesTheBoxAlone)
{
    // A known value goes in first, so that the checks below can tell a refused message from one
    // that reset the box.
    number("valin", "number_obj-176", 100);
    number("valin", "number_obj-176", kNaN);
    number("valin", "number_obj-176", kInf);
    number("valin", "toggle_obj-212", kNaN);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::PredelayTime).value, 100);
    // The value held behind the box must stay as well, since later calculations read it rather
    // than the box.
    EXPECT_EQ(TopLevelPeer::held(*top).predelayMs, 100);
    EXPECT_EQ(TopLevelPeer::bypassToggle(*top), 0);
}

TEST_F(Boxes, FormatIsClampedTruncatedAndSafeForAnyNumber)
{
    struct Case {
        double in;
        std::int64_t format;
    };
    // The limits are 0 and 6 and fractions are cut off, so 3.7 gives 3. Clamping has to come
    // before the conversion to an integer, because converting a double such as 1e300 directly is
    // undefined in C++. Infinities count as numbers here and land on the nearest limit, whereas
    // valin refuses them.
    for (const Case& c :
         {Case{9, 6}, Case{-2, 0}, Case{3.7, 3}, Case{1e300, 6}, Case{-kInf, 0}, Case{kInf, 6}, Case{5, 5}}) {
        number("format", "number_obj-22", c.in);
        EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::Amount).format, c.format) << c.in;
    }
    number("format", "number_obj-22", kNaN); // names no format: the default, 6
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::Amount).format, 6);
    // The stored value stays; later values are stored by the new format.
    number("format", "number_obj-6", 0);
    // The box now has format 0, so 12.8 is stored as 12.
    number("valin", "number_obj-6", 12.8);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::AzimuthOffset).value, 12);
}

TEST_F(Boxes, AFormatThatIsNotANumberGivesTheDefaultFormatInEveryOwner)
{
    // A box of the top level, one of "STORE" and one of the output stage's
    // cross-feed delay: each first set to format 0, so it truncates; NaN
    // then gives format 6 back, and a fraction passes unchanged.
    number("format", "number_obj-166", 0);
    number("format", "STORE/number_obj-19", 0);
    number("format", "OUT/EXT/del/number_obj-13", 0);
    // These assertions make sure that format 0 took hold in all three owners; otherwise a 6 found
    // later might just be the starting format.
    ASSERT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ContourSelect).format, 0);
    ASSERT_EQ(testsupport::StorePeer::numberBox(top->store, VRB::PRTSubpatcher_719::Box19).format, 0);
    ASSERT_EQ(testsupport::CrossDelayPeer::format(top->out.ext.del, 0), 0);

    for (const char* id : {"number_obj-166", "STORE/number_obj-19", "OUT/EXT/del/number_obj-13"})
        number("format", id, kNaN);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ContourSelect).format, 6);
    EXPECT_EQ(testsupport::StorePeer::numberBox(top->store, VRB::PRTSubpatcher_719::Box19).format, 6);
    EXPECT_EQ(testsupport::CrossDelayPeer::format(top->out.ext.del, 0), 6);

    // Under format 0 this would be stored as 0 and the delay time below as 20, so the surviving
    // fractions show that the restored format is really applied.
    number("valin", "STORE/number_obj-19", 0.25);
    EXPECT_EQ(testsupport::StorePeer::numberBox(top->store, VRB::PRTSubpatcher_719::Box19).value, 0.25);
    number("valin", "OUT/EXT/del/number_obj-13", 20.7);
    EXPECT_EQ(testsupport::CrossDelayPeer::timeBoxes(top->out.ext.del)[0], 20.7);
}

TEST_F(Boxes, ListinSetsTheBypassRampTime)
{
    // A number message replaces the whole contents with a one-element list.
    number("listin", "message_obj-211", 12);
    EXPECT_EQ(TopLevelPeer::bypassRampTimeBox(*top), PRT::list{12});
    // The box only stores the time; the ramp picks it up when the toggle next sends a value.
    top->set_param_Bypass_value(1);
    EXPECT_EQ(TopLevelPeer::bypassRamp(*top).rampTime(), 12);

    // Both elements may be stored, but the ramp takes its time from the first, 20.
    list("listin", "message_obj-211", PRT::list{20, 5});
    top->set_param_Bypass_value(0);
    EXPECT_EQ(TopLevelPeer::bypassRamp(*top).rampTime(), 20);

    // An empty list does not clear the ramp time: after the bang it is still 20.
    list("listin", "message_obj-211", PRT::list{});
    bang("listin", "message_obj-211");
    EXPECT_EQ(TopLevelPeer::bypassRamp(*top).rampTime(), 20);
    list("listin", "message_obj-211", PRT::list{7});
    // The bang makes the ramp take the stored 7 without any change of the Bypass parameter.
    bang("listin", "message_obj-211");
    EXPECT_EQ(TopLevelPeer::bypassRamp(*top).rampTime(), 7);

    number("listin", "message_obj-89", 4);
    EXPECT_EQ(TopLevelPeer::message89Box(*top), PRT::list{4});
}

TEST_F(Boxes, VersionAddsItsOperandsIntoTheEmptySubpatcher)
{
    // The sink adds a left and a right operand. The right one starts at 1, so 2 gives 3.
    number("version", "anything", 2);
    EXPECT_EQ(testsupport::VersionPeer::value(top->versionSink), 3);
    // A two-element list sets both operands, 1 + 3 = 4, and the 3 is kept for later messages.
    list("version", "anything", PRT::list{1, 3});
    EXPECT_EQ(testsupport::VersionPeer::value(top->versionSink), 4);
    // One element replaces only the left operand: 5 + 3 = 8. The bang that follows leaves the sum
    // as it is.
    list("version", "anything", PRT::list{5});
    EXPECT_EQ(testsupport::VersionPeer::value(top->versionSink), 8);
    bang("version", "anything");
    EXPECT_EQ(testsupport::VersionPeer::value(top->versionSink), 8);
    number("version", "anything", 2.5);
    // The right operand is still 3, so the sum is 5.5 and its integer part 5.
    EXPECT_EQ(testsupport::VersionPeer::integerPart(top->versionSink), 5);
}

TEST_F(Boxes, MessagesForUnknownIdsStillReachTheChildren)
{
    // The top level has no box with this id and hands the message on. The path prefix decides
    // which child reacts, so crosstalkB stays at 0.
    number("valin", "p_obj-73/toggle_obj-2", 1);
    EXPECT_EQ(testsupport::CrosstalkPeer::toggle(top->crosstalkA), 1);
    EXPECT_EQ(testsupport::CrosstalkPeer::toggle(top->crosstalkB), 0);
    list("listin", "p_obj-65/message_obj-3", PRT::list{4, 5});
    EXPECT_EQ(testsupport::CrosstalkPeer::messageBox(top->crosstalkB), (PRT::list{4, 5}));
}

TEST_F(Boxes, StartupValuesStandUntilTheParametersArrive)
{
    // The clocks go first, as a later parameter value must be able to overwrite what the start-up
    // objects send.
    fireStartupClocks();
    EXPECT_EQ(TopLevelPeer::equaliserList(*top), (PRT::list{20, 20000, 800, 0}));
    EXPECT_EQ(testsupport::OutputPeer::toneList(top->out), (PRT::list{20, 20000, 800, 0}));
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::MidFrequency).value, 800);
    EXPECT_EQ(TopLevelPeer::tankRoutingList(*top), PRT::list{1});
    EXPECT_EQ(testsupport::RoomMixerPeer::lastList(top->tank.mixer288), PRT::list{1});
    EXPECT_EQ(TopLevelPeer::room1GainList(*top), PRT::list{1});
    EXPECT_EQ(TopLevelPeer::room2GainList(*top), PRT::list{1});
    EXPECT_EQ(TopLevelPeer::crosstalkList(*top), PRT::list{0});
    EXPECT_EQ(TopLevelPeer::lastStoreCommand(*top), PRT::list{0});
    EXPECT_EQ(TopLevelPeer::recalled(*top).rangeIndex, 0);
    // Times are shown in samples: 0.2 s at 44100 Hz is 8820 and 0.05 s is 2205.
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::FallTimeDisplay).value, 44100 * 0.2);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::RiseTimeDisplay).value, 44100 * 0.05);

    // The parameters' re-send follows: the mid frequency becomes 2550.
    for (PRT::ParameterIndex index : engine.parameterBangs)
        top->onParameterBang(index, engine.now);
    EXPECT_EQ(TopLevelPeer::equaliserList(*top), (PRT::list{20, 20000, 2550, 0}));
    // The selector has left its initial 0, which is what lets the held standard sphere choice
    // through as index 1.
    EXPECT_EQ(TopLevelPeer::held(*top).proLiteSelector, 1);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 1);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::WetAmount).value, 1);
}

TEST_F(Boxes, StartupBangFiresTheNamedStartupObject)
{
    // Moved away from 800 first, so that the value brought back by the start-up object is visible.
    top->set_param_Mid_freq_Std_value(2550);
    bang("startupbang", "loadmess_obj-111");
    EXPECT_EQ(TopLevelPeer::equaliserList(*top)[2], 800);
    top->prepareToProcess(48000, 64, false);
    // The display was computed for the earlier rate; firing the object again recomputes it as
    // 48000 * 0.2 = 9600 samples.
    bang("startupbang", "loadbang_obj-60");
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::FallTimeDisplay).value, 48000 * 0.2);
}

TEST_F(Boxes, TagsOfTheTopLevelAndItsChildrenTurnBackIntoText)
{
    // A hash cannot be reversed, so text is found by lookup. Message names, the top level's own
    // ids and the path of a child's object are all answered by the one call.
    EXPECT_STREQ(top->tagToString(tagHash("valin")), "valin");
    EXPECT_STREQ(top->tagToString(tagHash("number_obj-18")), "number_obj-18");
    EXPECT_STREQ(top->tagToString(tagHash("meter~_obj-245")), "meter~_obj-245");
    EXPECT_STREQ(top->tagToString(tagHash("loadmess_obj-199")), "loadmess_obj-199");
    EXPECT_STREQ(top->tagToString(tagHash("p_obj-73/toggle_obj-2")), "p_obj-73/toggle_obj-2");
    EXPECT_STREQ(top->tagToString(tagHash("no object has this id")), "");
    EXPECT_STREQ(top->tagToString(0), "");
}

} // namespace

} // namespace top_level_boxes_test
