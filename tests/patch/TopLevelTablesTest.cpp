// The top level's fixed tables, each checked against a hand-written copy:
// the start-up objects and their firing order, the MIDI controller bindings,
// the order in which a preset sets the parameters; and requests that carry a
// NaN.
#include "TopLevelPatch.h"
#include "testsupport/TopLevelPeer.h"
#include "patch/prtmain.h"

#include "runtime/PatcherState.h"

#include "testsupport/ParameterTable.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace top_level_tables_test {

namespace {

using testsupport::TopLevelPeer;

using PRT::tagHash;
using VRB::prtmain;

// The thirteen start-up objects in the order they are scheduled and fire.
const std::vector<std::string> kStartupOrder{
    "loadmess_obj-49",  "loadmess_obj-36",  "loadmess_obj-67", "loadmess_obj-111", "loadmess_obj-154",
    "loadmess_obj-199", "loadmess_obj-131", "loadmess_obj-97", "loadmess_obj-157", "loadmess_obj-156",
    "loadmess_obj-1",   "loadmess_obj-15",  "loadbang_obj-60"};

// Tells which start-up object fired by its effect. A test marks what the objects send, takes a
// snapshot of the thirteen destinations, triggers one object and lets changed() name the
// destinations that differ.
struct Startup : TopLevelFixture {
    // Every start-up value object sends 3, which none of their destinations
    // holds before start-up.
    void markStartupValues()
    {
        // Writes through references into the patch's own lists. Without the marker, an object that
        // sends what its destination already holds would fire without a visible change.
        for (PRT::list& l : TopLevelPeer::startupLists(*top))
            l = PRT::list{3};
    }

    // Finds a number box by its id and wraps its value in a list, so that boxes and list-valued
    // destinations can share one map.
    PRT::list box(const char* id) const
    {
        for (std::size_t k = 0; k < VRB::TopNumberBoxes::kNumberBoxCount; ++k) {
            const auto b = static_cast<VRB::TopNumberBoxes::Box>(k);
            if (std::string(TopLevelPeer::numberBoxId(b)) == id)
                return PRT::list{TopLevelPeer::numberBox(*top, b).value};
        }
        // Records a failure and goes on with an empty list, since the fatal ASSERT macros cannot
        // be used in a function that returns a value.
        ADD_FAILURE() << "no box " << id;
        return {};
    }

    // What each start-up object's destination holds, keyed by the object.
    std::map<std::string, PRT::list> destinations() const
    {
        return {
            {"loadmess_obj-49", box("number_obj-136")},
            {"loadmess_obj-36", PRT::list{TopLevelPeer::held(*top).predelayMs}},
            {"loadmess_obj-67", box("number_obj-137")},
            {"loadmess_obj-111", box("number_obj-143")},
            {"loadmess_obj-154", box("number_obj-5")},
            {"loadmess_obj-199", TopLevelPeer::lastStoreCommand(*top)},
            {"loadmess_obj-131", box("number_obj-144")},
            {"loadmess_obj-97", TopLevelPeer::tankRoutingList(*top)},
            {"loadmess_obj-157", TopLevelPeer::room2GainList(*top)},
            {"loadmess_obj-156", TopLevelPeer::room1GainList(*top)},
            {"loadmess_obj-1", TopLevelPeer::crosstalkList(*top)},
            {"loadmess_obj-15", box("number_obj-34")},
            {"loadbang_obj-60", box("number_obj-72")},
        };
    }

    // Both maps come from destinations() and so have the same keys, which at() depends on: it
    // throws for a missing one. The names come out in the map's key order, not in firing order.
    static std::vector<std::string> changed(const std::map<std::string, PRT::list>& before,
                                            const std::map<std::string, PRT::list>& after)
    {
        std::vector<std::string> names;
        for (const auto& [name, value] : after)
            if (before.at(name) != value)
                names.push_back(name);
        return names;
    }
};

TEST_F(Startup, EachStartupClockFiresTheNextObjectInTheStartupOrder)
{
    markStartupValues();
    std::vector<PRT::ClockId> ours;
    // The children schedule clocks on the same engine, so only those aimed at the top level are
    // kept, in the order they were scheduled.
    for (const auto& clock : engine.clocks)
        if (clock.target == top.get())
            ours.push_back(clock.clockId);
    ASSERT_EQ(ours.size(), kStartupOrder.size());
    for (std::size_t k = 0; k < ours.size(); ++k) {
        // The snapshot is taken anew for each clock, so the changes made by earlier objects do not
        // count. An object that had already fired would find its 3 in place and give an empty
        // result.
        const auto before = destinations();
        top->processClockEvent(0, ours[k], false, 0);
        EXPECT_EQ(changed(before, destinations()), std::vector<std::string>{kStartupOrder[k]}) << k;
    }
}

TEST_F(Startup, AStartupBangFiresExactlyTheObjectItNames)
{
    markStartupValues();
    for (const std::string& name : kStartupOrder) {
        const auto before = destinations();
        // The bang is addressed by the hash of the object's name and needs no clock. As before,
        // exactly one destination may change, so a name that set off a neighbour as well would
        // fail.
        top->onBangMessage(tagHash("startupbang"), tagHash(name.c_str()), 0);
        EXPECT_EQ(changed(before, destinations()), std::vector<std::string>{name}) << name;
    }
}

// ---- MIDI controller bindings ----

// The bindings in the order a control change reaches them, with the
// controller each listens to.
struct BindingRow {
    // The parameter id as the patcher spells it, hyphens included; indexOf turns it into an index.
    const char* id;
    int controller;
};
// Order matters where a controller occurs twice. Controller 3 drives Bypass and then Size_Std, and
// controller 1 drives Sphere_Std and then Sphere_Lite, so the 17 bindings cover the 15 controllers
// from 1 to 15.
const std::array<BindingRow, 17> kBindings{{{"Bypass", 3},
                                            {"Azimuth", 9},
                                            {"Predelay_Std", 6},
                                            {"Lowcut_Std", 12},
                                            {"Highcut_Std", 13},
                                            {"Mid-freq_Std", 14},
                                            {"Elevation", 10},
                                            {"Amount", 7},
                                            {"Mid-gain_Std", 15},
                                            {"Volume", 8},
                                            {"Width", 11},
                                            {"Decay", 4},
                                            {"Sphere_Std", 1},
                                            {"Sphere_Lite", 1},
                                            {"Size_Std", 3},
                                            {"Style_Std", 5},
                                            {"Contour_Std", 2}}};

// Gives -1 for an unknown id after recording a failure, so the caller's comparison goes on and
// also fails.
PRT::ParameterIndex indexOf(const char* id)
{
    const testsupport::ExpectedParameter* row = testsupport::findExpectedParameter(id);
    EXPECT_NE(row, nullptr) << id;
    return row != nullptr ? static_cast<PRT::ParameterIndex>(row->index) : -1;
}

struct Midi : TopLevelFixture {};

TEST_F(Midi, BindingsListenToTheControllerOfTheirParameterOnAnyChannel)
{
    const auto& bindings = TopLevelPeer::midiBindings(*top);
    ASSERT_EQ(bindings.size(), kBindings.size());
    // Counts the parameters whose row has a controller other than -1, the mark for none. Together
    // with the loop below this catches a parameter that gained a controller but no binding.
    std::size_t bound = 0;
    for (const testsupport::ExpectedParameter& row : testsupport::expectedParameters())
        bound += row.controller != -1 ? 1 : 0;
    EXPECT_EQ(bound, kBindings.size()); // every parameter with a controller has one binding
    for (std::size_t k = 0; k < kBindings.size(); ++k) {
        const testsupport::ExpectedParameter* row = testsupport::findExpectedParameter(kBindings[k].id);
        ASSERT_NE(row, nullptr) << kBindings[k].id;
        EXPECT_EQ(row->controller, kBindings[k].controller) << kBindings[k].id;
        EXPECT_EQ(bindings[k].parameter, static_cast<PRT::ParameterIndex>(row->index)) << k;
        EXPECT_EQ(bindings[k].controller, row->controller) << kBindings[k].id;
        // A channel of -1 accepts messages on any channel; the next test sends on the sixth.
        EXPECT_EQ(bindings[k].channel, -1) << kBindings[k].id;
        // 127 times this factor is 0.999999999996 and not 1, so a full controller value stops just
        // short of the top of a continuous range.
        EXPECT_EQ(bindings[k].factor, 0.007874015748) << kBindings[k].id;
    }
}

TEST_F(Midi, EachControllerSetsItsParametersInBindingOrder)
{
    top->prepareToProcess(44100, 64, false);
    // All 128 controller numbers are tried. For one without a binding the expected list is empty,
    // so a stray reaction to it fails as well.
    for (int controller = 0; controller < 128; ++controller) {
        std::vector<PRT::ParameterIndex> expected;
        for (const BindingRow& b : kBindings)
            if (b.controller == controller)
                expected.push_back(indexOf(b.id));
        engine.notifications.clear();
        // 0xB5 is a control change on the sixth channel, followed by the controller number and the
        // highest value, 127.
        const std::uint8_t message[] = {0xB5, static_cast<std::uint8_t>(controller), 127};
        top->processMidiEvent(0, 0, message, 3);
        std::vector<PRT::ParameterIndex> got;
        for (const auto& n : engine.notifications)
            got.push_back(n.index);
        EXPECT_EQ(got, expected) << "controller " << controller;
    }
}

// ---- preset application order ----

// Ascending order value, ties in declaration order.
const std::vector<const char*> kPresetApplicationOrder{
    // -2147483647
    "D-Sphere_debug",
    // 0
    "Bypass", "Azimuth", "Lowcut_Std", "Highcut_Std", "Mid-freq_Std", "Elevation", "Mid-gain_Std", "D-room1to2_debug",
    "D-RILK-C_debug", "D-RILK-B_debug", "D-RILK-A_debug", "D-room2_debug", "D-room1_debug", "Volume", "Width",
    "D-Crosstalk_debug", "D-RILK_debug", "D-countour_debug",
    // 3
    "Predelay_Std", "Sphere_Std", "Sphere_Lite", "Mod_Std", "Size_Std", "Contour_Std",
    // 4
    "Decay", "Style_Std",
    // 6
    "Amount"};

struct PresetOrder : TopLevelFixture {};

// Checks the order against the hand-written list above, whereas the preset test in
// TopLevelPresetsTest.cpp derives it from the description. An error made in both the description
// and the patcher would still show here.
TEST_F(PresetOrder, APresetSetsItsParametersInTheApplicationOrder)
{
    ASSERT_EQ(kPresetApplicationOrder.size(), static_cast<std::size_t>(prtmain::kParameterCount));
    std::vector<PRT::ParameterIndex> expected;
    for (const char* id : kPresetApplicationOrder)
        expected.push_back(indexOf(id));
    // A full tree with every value changed, so that every setter notifies.
    PRT::PatcherState tree;
    // Takes the maximum, or the minimum where the parameter already starts at its maximum. Decay,
    // for example, starts at 50 and gets 100. The temporary string lives until the end of the
    // whole expression, so the pointer stays valid during the call.
    for (const testsupport::ExpectedParameter& row : testsupport::expectedParameters())
        tree.getSubState(std::string(row.id).c_str())
            ->addDouble("value", row.initialValue == row.maximum ? row.minimum : row.maximum);
    // Drops whatever was notified before, so that the list holds just what the preset sets.
    engine.notifications.clear();
    top->applyPreset(0, tree);
    std::vector<PRT::ParameterIndex> got;
    for (const auto& n : engine.notifications)
        got.push_back(n.index);
    EXPECT_EQ(got, expected);
}

// ---- NaN requests ----

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct NaNRequests : TopLevelFixture {};

// A NaN delay request reads as a request of 0: once the line has been
// written, that is the previous input; before, the (zeroed) slot at the write
// index. Both lines, the same way.
TEST_F(NaNRequests, ANaNPredelayRequestReadsAsZero)
{
    top->prepareToProcess(44100, 64, false);
    constexpr std::size_t n = 64;
    std::vector<double> in(n), delay(n, kNaN), out(n, -7);
    // The input counts from 1 to 64, so that no sample is 0 and each is different: the 0 at out[0]
    // can only come from the empty line, and a wrong shift cannot go unnoticed.
    for (std::size_t s = 0; s < n; ++s)
        in[s] = static_cast<double>(s + 1);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        // The line is driven directly, without the rest of the patch. With the request read as 0,
        // out[1] is in[0], which is 1, and out[63] is 63.
        TopLevelPeer::predelayLine(*top, ch).process(in.data(), delay.data(), out.data(), n);
        EXPECT_EQ(out[0], 0) << ch;
        for (std::size_t s = 1; s < n; ++s)
            EXPECT_DOUBLE_EQ(out[s], in[s - 1]) << ch << " sample " << s;
    }
}

TEST_F(NaNRequests, InstanceMuteWithANaNChangesNothing)
{
    // Each request is an instance number followed by a mute state. NaN stands in either place and
    // in both, with instance 0, two single instances and the states 0 and 1 as partners.
    const PRT::list nanRequests[] = {
        {0, kNaN}, {3, kNaN}, {kNaN, 0}, {kNaN, 1}, {kNaN, kNaN}, {6, kNaN},
    };
    // Both starting states are needed. If NaN were taken as 0 it would go unnoticed while nothing
    // is muted, and if it were taken as 1, while everything is.
    for (const double state : {0.0, 1.0}) {
        // Instance 0 addresses all six positions, although the message goes to the first one; the
        // loop below finds each of them in this state.
        top->positions[0].instanceMute(0, PRT::list{0, state});
        for (const PRT::list& request : nanRequests) {
            top->positions[0].instanceMute(0, request);
            for (std::size_t k = 0; k < top->positions.size(); ++k)
                EXPECT_EQ(top->positions[k].muted(), state != 0) << "instance " << k + 1 << " state " << state;
        }
    }
}

} // namespace

} // namespace top_level_tables_test
