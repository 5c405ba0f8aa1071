// The top level's presets, the compiled-in description checked against the
// patcher's own parameter records, and the factory presets applied.
#include "patch/PatcherDescription.h"
#include "TopLevelPatch.h"
#include "testsupport/TopLevelPeer.h"
#include "patch/prtmain.h"

#include "runtime/PatchStateJson.h"
#include "runtime/PatcherState.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace top_level_presets_test {

namespace {

using testsupport::TopLevelPeer;

using nlohmann::json;
using VRB::prtmain;

// Common ground for the preset tests: a snapshot of the parameter values, a way to apply JSON
// through the same tree that applyPreset takes, and a lookup of factory presets by name. The base
// fixture has initialised the patch before a test body runs, so a test starts from the state that
// initialize leaves.
struct Presets : TopLevelFixture {
    std::vector<double> values()
    {
        // The position in the vector is the parameter index, so tests can copy a snapshot,
        // overwrite expected[prtmain::Decay] and compare whole vectors; a change in some other
        // parameter then fails too.
        std::vector<double> v;
        for (PRT::ParameterIndex i = 0; i < prtmain::kParameterCount; ++i)
            v.push_back(top->getParameterValue(i));
        return v;
    }
    void apply(const json& preset)
    {
        PRT::PatcherState tree;
        PRT::jsonToPatcherState(preset, tree);
        // The preset is applied at the engine's current time, which moves on only when run()
        // processes a block.
        top->applyPreset(engine.now, tree);
    }
    // Returns a reference into the factory list, so no copy is made. An unknown name throws, which
    // fails the calling test at once instead of applying an empty preset.
    static const json& factory(const std::string& name)
    {
        for (const json& entry : VRB::factoryPresets())
            if (entry.at("name") == name)
                return entry.at("preset");
        throw std::runtime_error("no factory preset " + name);
    }
};

double initialValue(const prtmain& top, PRT::ParameterIndex index)
{
    // The value is read from the patcher's own record and not from the compiled-in description, so
    // the fill test does not depend on the two agreeing.
    PRT::ParameterInfoRecord info;
    top.getParameterInfo(index, &info);
    return info.initialValue;
}

TEST_F(Presets, AFreshFillHoldsTheIdTheInitialValuesAndThirtyChildKeys)
{
    PRT::PatcherState tree;
    top->fillPreset(tree);
    EXPECT_STREQ(tree.getString("__presetid"), "prt");
    for (PRT::ParameterIndex i = 0; i < prtmain::kParameterCount; ++i) {
        auto* sub = tree.getSubState(top->getParameterId(i));
        EXPECT_EQ(sub->getDouble("value"), initialValue(*top, i)) << top->getParameterId(i);
    }
    // The cast reaches the concrete class, whose size() and findValue() are used below. It yields
    // null for any other type, and the assertion then stops the test before the pointer is used.
    const auto* sps = dynamic_cast<PRT::PatcherState*>(tree.getSubState("__sps"));
    ASSERT_NE(sps, nullptr);
    // children() lists 35 children, but the six positions share one key, "p_obj-226", which holds
    // a list of six states: 29 single entries and one list make 30.
    EXPECT_EQ(sps->size(), 30u);
    const PRT::ValueHolder* positions = sps->findValue("p_obj-226");
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(positions->getType(), PRT::ValueType::StateList);
    EXPECT_EQ(positions->getStateListSize(), 6u);
    for (const auto& child : top->children())
        EXPECT_NE(sps->findValue(child.key), nullptr) << child.key;
    // 28 parameters, the id and "__sps": nothing else.
    EXPECT_EQ(tree.size(), 30u);
}

TEST_F(Presets, FillThenApplyChangesNothing)
{
    // The four values are moved away from the fresh state first, one of them negative, so a preset
    // that brought back initial values would show in the comparison.
    top->set_param_Decay_value(12);
    top->set_param_D_Sphere_debug_value(1);
    top->set_param_Sphere_Lite_value(1);
    top->set_param_Azimuth_value(-45);
    const std::vector<double> before = values();
    PRT::PatcherState tree;
    top->fillPreset(tree);
    // The setters above notified the engine as well. Clearing here makes the count of 28 below
    // belong to applyPreset alone, and shows that setting a parameter to the value it already has
    // still notifies.
    engine.notifications.clear();
    top->applyPreset(0, tree);
    EXPECT_EQ(values(), before);
    EXPECT_EQ(engine.notifications.size(), 28u); // every parameter was set again
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 2);
}

// A parameter that the tree does not mention keeps its value: applyPreset does not fall back to
// initial values and sends no notification for it.
TEST_F(Presets, AnEmptyTreeChangesNothing)
{
    const std::vector<double> before = values();
    engine.notifications.clear();
    PRT::PatcherState tree;
    top->applyPreset(0, tree);
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(engine.notifications.empty());
}

// Decay asks for 120 and ends at its maximum of 100. The expected vector differs from the snapshot
// in that one slot, so the other 27 parameters are checked as well.
TEST_F(Presets, DecayAloneIsClampedAndTheOthersStay)
{
    const std::vector<double> before = values();
    apply(json{{"Decay", {{"value", 120.0}}}});
    std::vector<double> expected = before;
    expected[prtmain::Decay] = 100;
    EXPECT_EQ(values(), expected);
}

TEST_F(Presets, TheSelectorIsAppliedBeforeTheSphereChoices)
{
    engine.notifications.clear();
    apply(json{{"Sphere_Lite", {{"value", 1.0}}}, {"D-Sphere_debug", {{"value", 1.0}}}});
    // Only the two named parameters notify. The count is asserted because the lines below index
    // into the list.
    ASSERT_EQ(engine.notifications.size(), 2u);
    EXPECT_EQ(engine.notifications[0].index, prtmain::D_Sphere_debug);
    EXPECT_EQ(engine.notifications[1].index, prtmain::Sphere_Lite);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 2); // the lite choice reached the sphere select
}

TEST_F(Presets, ApplicationFollowsTheOrderInTheDescriptionWithTiesInDeclarationOrder)
{
    // Application order from the description: ascending "order", ties kept
    // in the declaration order.
    const auto& declaration = TopLevelPeer::declarationOrder();
    // Starts from the declaration order and not from 0, 1, 2 and so on, because ties are later
    // resolved by the position an index has here.
    std::vector<PRT::ParameterIndex> expected(declaration.begin(), declaration.end());
    const json& entries = VRB::patcherDescription().at("parameters");
    // The sort has to be stable: many parameters share an order value such as 0, and std::sort
    // would be free to swap them. Looking an entry up by parameter index relies on the description
    // being listed in index order, which DescriptionEntriesAgreeWithTheParameterRecords checks.
    std::stable_sort(expected.begin(), expected.end(), [&](PRT::ParameterIndex a, PRT::ParameterIndex b) {
        return entries.at(static_cast<std::size_t>(a)).at("order").get<std::int64_t>() <
               entries.at(static_cast<std::size_t>(b)).at("order").get<std::int64_t>();
    });
    const auto& order = TopLevelPeer::presetApplicationOrder();
    EXPECT_EQ(std::vector<PRT::ParameterIndex>(order.begin(), order.end()), expected);

    // And the patcher applies in that order.
    PRT::PatcherState tree;
    // A filled tree names every parameter, so the notifications give the complete order and not
    // just a part of it.
    top->fillPreset(tree);
    engine.notifications.clear();
    top->applyPreset(0, tree);
    ASSERT_EQ(engine.notifications.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(engine.notifications[k].index, expected[k]) << k;
}

TEST_F(Presets, DeclarationOrderHoldsEveryParameterOnce)
{
    // A copy, since it is sorted in place. Sorted, it has to equal 0 to 27; an index that occurred
    // twice would push another one out and break the match.
    auto sorted = TopLevelPeer::declarationOrder();
    std::sort(sorted.begin(), sorted.end());
    std::array<PRT::ParameterIndex, prtmain::kParameterCount> all{};
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all);
}

// A preset is outside input: entries without a number under "value" are
// skipped, the others still apply, and nothing is thrown.
TEST_F(Presets, ParametersWithoutANumberAreSkipped)
{
    PRT::PatcherState tree;
    // getSubState on the empty tree creates the entry. The lines down to Style_Std each give a
    // different kind of unusable entry: text, a number under another key, a list, NaN, infinity
    // and a nested state.
    tree.getSubState("Width")->addString("value", "wide");
    tree.getSubState("Azimuth")->addDouble("other", 3);
    tree.getSubState("Elevation")->addList("value", PRT::list{1, 2});
    tree.getSubState("Volume")->addDouble("value", std::numeric_limits<double>::quiet_NaN());
    tree.getSubState("Amount")->addDouble("value", std::numeric_limits<double>::infinity());
    tree.getSubState("Style_Std")->getSubState("value")->addDouble("value", 1);
    tree.getSubState("Decay")->addDouble("value", 20);
    // A float counts as a number just as a double does. 30 is exact in both types, so the
    // comparison below can be exact.
    tree.getSubState("Size_Std")->addFloat("value", 30.0f);
    tree.addDouble("Predelay_Std", 5); // not a sub-state
    const std::vector<double> before = values();
    EXPECT_NO_THROW(top->applyPreset(0, tree));
    std::vector<double> expected = before;
    expected[prtmain::Decay] = 20;
    expected[prtmain::Size_Std] = 30;
    EXPECT_EQ(values(), expected);
}

TEST_F(Presets, AJsonStateWithMalformedValuesIsSkippedToo)
{
    // The same rule by way of the JSON conversion, which has to let text, null and an empty object
    // through without throwing. Width and Decay keep the 100 and 50 they had, while Azimuth,
    // between the bad entries, still becomes 30.
    apply(json{{"Width", {{"value", "wide"}}},
               {"Decay", {{"value", nullptr}}},
               {"Azimuth", {{"value", 30.0}}},
               {"Elevation", json::object()}});
    EXPECT_EQ(top->getParameterValue(prtmain::Width), 100);
    EXPECT_EQ(top->getParameterValue(prtmain::Decay), 50);
    EXPECT_EQ(top->getParameterValue(prtmain::Azimuth), 30);
}

// Every member the description shares with the patcher's parameter records
// agrees, so a transcription error on either side shows.
TEST_F(Presets, DescriptionEntriesAgreeWithTheParameterRecords)
{
    const json& entries = VRB::patcherDescription().at("parameters");
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(top->getNumParameters()));
    for (PRT::ParameterIndex k = 0; k < top->getNumParameters(); ++k) {
        const json& e = entries.at(static_cast<std::size_t>(k));
        SCOPED_TRACE(top->getParameterId(k));
        PRT::ParameterInfoRecord info;
        // The fields are set to marker values before the call, so that one which getParameterInfo
        // left unwritten would not match by chance or be read uninitialised.
        info.type = -1;
        info.ioType = -1;
        info.signalIndex = 0;
        info.debug = true;
        info.visible = false;
        top->getParameterInfo(k, &info);
        EXPECT_EQ(e.at("index"), k);
        EXPECT_EQ(e.at("name"), top->getParameterName(k));
        EXPECT_EQ(e.at("paramId"), top->getParameterId(k));
        EXPECT_EQ(e.at("type"), "ParameterTypeNumber");
        EXPECT_EQ(info.type, PRT::ParameterTypeNumber);
        EXPECT_EQ(e.at("ioType"), "IOTypeUndefined");
        EXPECT_EQ(info.ioType, PRT::IOTypeUndefined);
        EXPECT_EQ(e.at("minimum").get<double>(), info.min);
        EXPECT_EQ(e.at("maximum").get<double>(), info.max);
        EXPECT_EQ(e.at("initialValue").get<double>(), info.initialValue);
        EXPECT_EQ(e.at("exponent").get<double>(), info.exponent);
        EXPECT_EQ(e.at("steps").get<int>(), info.steps);
        EXPECT_EQ(e.at("displayName"), info.displayName);
        EXPECT_EQ(e.at("unit"), info.unit);
        EXPECT_EQ(e.at("debug").get<bool>(), info.debug);
        EXPECT_EQ(e.at("visible").get<bool>(), info.visible);
        EXPECT_TRUE(e.at("signalIndex").is_null());
        EXPECT_EQ(info.signalIndex, PRT::INVALID_SIGNAL_INDEX);
        const json& enums = e.at("enumValues");
        // A parameter is an enumeration exactly when it has value names. For the others the
        // record's enumValues pointer is not looked at.
        EXPECT_EQ(e.at("isEnum").get<bool>(), !enums.empty());
        if (enums.empty())
            continue;
        ASSERT_NE(info.enumValues, nullptr);
        // An enumeration has one name per step. The raw array in the record carries no length of
        // its own, so this has to hold before the loop indexes it.
        ASSERT_EQ(enums.size(), static_cast<std::size_t>(info.steps));
        for (std::size_t i = 0; i < enums.size(); ++i)
            EXPECT_EQ(enums[i], info.enumValues[i]) << i;
    }
}

TEST_F(Presets, SmallRoomRearAfterDefaultMovesTheSourceOnly)
{
    // Applied first to give known values, because a factory preset changes only what it names. The
    // six parameters in the loop below have to come through the second preset as this one left
    // them.
    apply(factory("Factory/Default"));
    const std::vector<double> afterDefault = values();
    EXPECT_EQ(afterDefault[prtmain::D_Sphere_debug], 1);
    apply(factory("Factory/Room/Small Room Rear"));
    EXPECT_EQ(top->getParameterValue(prtmain::Azimuth), -180);
    EXPECT_EQ(top->getParameterValue(prtmain::Width), 95);
    EXPECT_EQ(top->getParameterValue(prtmain::Decay), 0);
    for (PRT::ParameterIndex kept : {prtmain::Contour_Std, prtmain::Size_Std, prtmain::Lowcut_Std, prtmain::Highcut_Std,
                                     prtmain::Mid_freq_Std, prtmain::Mid_gain_Std})
        EXPECT_EQ(top->getParameterValue(kept), afterDefault[static_cast<std::size_t>(kept)]) << kept;
    // The last two checks look past the parameter values to what they drive: the first position
    // has the azimuth as its offset, and a Decay of 0 arrives in the scaled box as 0.05, not 0.
    EXPECT_EQ(testsupport::SourcePeer::azimuthOffset(top->positions[0]), -180);
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::ScaledDecay).value, 0.05);
}

TEST_F(Presets, NoFactoryPresetChangesAmountOrVolume)
{
    // 37 and -5 are set once, before the loop, and the presets follow each other without a reset,
    // so a single preset that touched either parameter would show from that entry on.
    top->set_param_Amount_value(37);
    top->set_param_Volume_value(-5);
    const json& list = VRB::factoryPresets();
    ASSERT_EQ(list.size(), 38u);
    for (const json& entry : list) {
        apply(entry.at("preset"));
        EXPECT_EQ(top->getParameterValue(prtmain::Amount), 37) << entry.at("name");
        EXPECT_EQ(top->getParameterValue(prtmain::Volume), -5) << entry.at("name");
    }
}

TEST_F(Presets, EveryFactoryPresetAppliesExactlyTheValuesItNames)
{
    for (const json& entry : VRB::factoryPresets()) {
        SCOPED_TRACE(entry.at("name").get<std::string>());
        // The presets build on one another here, so the snapshot is taken anew for each. What a
        // preset leaves out is expected to stay as its predecessor left it.
        const std::vector<double> before = values();
        apply(entry.at("preset"));
        std::vector<double> expected = before;
        // Finds the index for each id in the preset and puts the named number in its slot. The
        // comparison is exact, so a factory value outside its parameter's range would fail, as the
        // patcher would clamp it.
        for (const auto& [id, member] : entry.at("preset").items())
            for (PRT::ParameterIndex k = 0; k < prtmain::kParameterCount; ++k)
                if (id == top->getParameterId(k))
                    expected[static_cast<std::size_t>(k)] = member.at("value").get<double>();
        EXPECT_EQ(values(), expected);
    }
}

} // namespace

} // namespace top_level_presets_test
