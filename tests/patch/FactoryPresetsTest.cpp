/*
 * Checks the built-in preset list in two forms: the parsed JSON from VRB::factoryPresets() and the
 * text from VRB::factoryPresetsText(). Expected values come from one hand-written table,
 * kFactoryRows, whose row k stands for entry k + 1 because the default preset comes first and is
 * spelled out in its own test. The tests look presets up by name, flatten them to id and value
 * maps and compare those whole. Others walk the full list for grouping, ranges, number types and
 * key order. The last one sends the list through the named-preset parser and checks the resulting
 * trees.
 */
#include "patch/PatcherDescription.h"

#include "runtime/PatchStateJson.h"
#include "testsupport/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace factory_presets_test {

namespace {

using nlohmann::json;

// findPreset and the loops below keep pointers and references into this array, so it has to stay
// alive and unchanged while a test runs.
const json& presets() { return VRB::factoryPresets(); }

// Linear search by full name; the first match wins. The result points at the inner "preset"
// object, not at the whole entry, and is null for an unknown name, so callers assert on it before
// dereferencing.
const json* findPreset(std::string_view name)
{
    for (const json& entry : presets())
        if (entry.at("name") == name)
            return &entry.at("preset");
    return nullptr;
}

// Every preset but the first sets Azimuth, Elevation, Width, Decay and
// Sphere_Lite as below, and Bypass 0 and D-Sphere_debug 1.
struct FactoryRow {
    // Full path as stored in the list, compared exactly, including case and spaces.
    const char* name;
    // Held as doubles, the switch included, so that a row can be compared directly with the map
    // that valuesOf builds.
    double azimuth, elevation, width, decay, sphereLite;
};

// Row order matters: "Small Room Rear" is row 1 here, hence entry 2 of the list, and the last test
// relies on that index. A preset added to the list needs a row at the matching place, and the
// counts 37 and 38 and the bank sizes in the tests have to change with it.
const FactoryRow kFactoryRows[] = {
    {"Factory/Room/Small Room Front", 0, 0, 100, 0, 0},
    {"Factory/Room/Small Room Rear", -180, 0, 95, 0, 0},
    {"Factory/Room/Small Room Bottom Corner", -135, -55, 95, 0, 0},
    {"Factory/Room/Medium Room Front", 0, 0, 100, 10, 0},
    {"Factory/Room/Medium Room Rear", 180, 0, 100, 10, 0},
    {"Factory/Room/Medium Room Top", 0, 80, 100, 10, 0},
    {"Factory/Room/Medium Room Top Corner", 22, 44, 100, 10, 0},
    {"Factory/Room/Large Room Front", 0, 0, 35, 20, 1},
    {"Factory/Room/Large Room Side", -100, 0, 50, 20, 1},
    {"Factory/Room/Large Room Wide", 0, 0, 100, 20, 1},
    {"Factory/Room/Large Room Rear Corner", -145, 0, 30, 20, 1},
    {"Factory/Hall/Small Hall Front", 0, 0, 88, 30, 0},
    {"Factory/Hall/Small Hall Rear", 180, 0, 60, 30, 0},
    {"Factory/Hall/Medium Hall Front", 0, 15, 50, 50, 1},
    {"Factory/Hall/Medium Hall Wide", 0, 0, 100, 50, 1},
    {"Factory/Hall/Medium Hall Top", 0, 90, 20, 50, 1},
    {"Factory/Hall/Large Hall Front", 0, 20, 50, 75, 1},
    {"Factory/Hall/Large Hall Rear", 180, 0, 50, 75, 1},
    {"Factory/Hall/Large Hall Wide", 0, 0, 100, 75, 1},
    {"Factory/Special/Small Church Front", 0, 0, 100, 100, 1},
    {"Factory/Special/Small Church Rear", 180, 0, 100, 82, 1},
    {"Factory/Special/Small Church Top", 0, 78, 100, 82, 1},
    {"Factory/Special/Space Feel", 180, 0, 100, 100, 1},
    {"Factory/Special/Space Feel Bottom", 0, -70, 100, 100, 1},
    {"Factory/Instrument/Guitar Hall Front", 0, 0, 50, 78, 1},
    {"Factory/Instrument/Guitar Hall Rear", 180, 0, 30, 78, 1},
    {"Factory/Instrument/Guitar Hall Side", 90, 0, 30, 78, 1},
    {"Factory/Instrument/Sax Vibe Wide", 0, 0, 100, 44, 1},
    {"Factory/Instrument/Sax Vibe Front", 0, 0, 100, 44, 1},
    {"Factory/Instrument/Sax Vibe Rear", 180, 0, 44, 44, 1},
    {"Factory/Instrument/Sax Vibe Top Corner", -22, 33, 44, 44, 1},
    {"Factory/Instrument/Analog Strings Front", 0, 0, 44, 60, 1},
    {"Factory/Instrument/Analog Strings Back Bottom", 180, -60, 100, 60, 1},
    {"Factory/Instrument/Synth Space Wide", 0, 0, 100, 90, 1},
    {"Factory/Instrument/Synth Space Top Rear Corner", -145, 30, 33, 90, 1},
    {"Factory/Instrument/Vocal Classic Front", 0, 0, 100, 40, 0},
    {"Factory/Instrument/Vocal Classic Top", 0, 60, 100, 40, 0},
};

// Comparing the whole map makes a missing or extra parameter fail as well as a wrong value.
// Integers are converted to double, so 1 and 1.0 look alike here; the test on the text form tells
// them apart.
std::map<std::string, double> valuesOf(const json& preset)
{
    std::map<std::string, double> values;
    for (const auto& [id, member] : preset.items())
        values[id] = member.at("value").get<double>();
    return values;
}

TEST(FactoryPresets, ThirtyEightEntriesDefaultFirstThenTheTableInOrder)
{
    ASSERT_TRUE(presets().is_array());
    // Has to be an assertion that stops the test: the loop below indexes up to entry 37, and an
    // out-of-range index on a const json array is undefined.
    ASSERT_EQ(presets().size(), 38u);
    EXPECT_EQ(presets()[0].at("name"), "Factory/Default");
    ASSERT_EQ(std::size(kFactoryRows), 37u);
    for (std::size_t k = 0; k < std::size(kFactoryRows); ++k)
        EXPECT_EQ(presets()[k + 1].at("name"), kFactoryRows[k].name) << "entry " << k + 1;
}

// Run-length count of the banks in list order: each pair holds a bank name and how many
// consecutive entries share it.
TEST(FactoryPresets, BanksOfElevenEightFiveAndThirteenAfterTheDefault)
{
    std::vector<std::pair<std::string, int>> banks;
    for (const json& entry : presets()) {
        const std::string name = entry.at("name");
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // substr(8) below depends on it, 8 being the length of "Factory/".
        ASSERT_EQ(name.rfind("Factory/", 0), 0u) << name;
        const std::string rest = name.substr(8);
        const std::size_t slash = rest.find('/');
        // "Factory/Hall/Small Hall Front" leaves "Hall/Small Hall Front" and gives "Hall".
        // "Factory/Default" leaves no further slash, so it forms a group of its own.
        const std::string bank = slash == std::string::npos ? "" : rest.substr(0, slash);
        // Only the previous bank is looked at, so a bank whose entries were split by another one
        // would show up twice and fail the comparison.
        if (banks.empty() || banks.back().first != bank)
            banks.emplace_back(bank, 0);
        ++banks.back().second;
    }
    EXPECT_EQ(banks, (std::vector<std::pair<std::string, int>>{
                         {"", 1}, {"Room", 11}, {"Hall", 8}, {"Special", 5}, {"Instrument", 13}}));
}

TEST(FactoryPresets, DefaultSetsItsSixteenParameters)
{
    const json* preset = findPreset("Factory/Default");
    ASSERT_NE(preset, nullptr);
    // Exact comparison of doubles works because all these values are whole numbers, which a double
    // holds without rounding.
    EXPECT_EQ(valuesOf(*preset), (std::map<std::string, double>{{"Azimuth", 0},
                                                                {"Bypass", 0},
                                                                {"Contour_Std", 1},
                                                                {"D-Sphere_debug", 1},
                                                                {"Decay", 50},
                                                                {"Elevation", 0},
                                                                {"Highcut_Std", 20000},
                                                                {"Lowcut_Std", 20},
                                                                {"Mid-freq_Std", 2550},
                                                                {"Mid-gain_Std", 0},
                                                                {"Mod_Std", 1},
                                                                {"Predelay_Std", 0},
                                                                {"Size_Std", 50},
                                                                {"Sphere_Lite", 0},
                                                                {"Style_Std", 0},
                                                                {"Width", 100}}));
}

// The maps are compared whole, so an eighth parameter in a preset fails just as a wrong value
// does.
TEST(FactoryPresets, EveryOtherPresetSetsExactlyItsSevenValues)
{
    for (const FactoryRow& row : kFactoryRows) {
        SCOPED_TRACE(row.name);
        const json* preset = findPreset(row.name);
        // Ends the test at the first name that is not found; the trace above tells which row it
        // was.
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(valuesOf(*preset), (std::map<std::string, double>{{"Azimuth", row.azimuth},
                                                                    {"Bypass", 0},
                                                                    {"D-Sphere_debug", 1},
                                                                    {"Decay", row.decay},
                                                                    {"Elevation", row.elevation},
                                                                    {"Sphere_Lite", row.sphereLite},
                                                                    {"Width", row.width}}));
    }
}

// Spells its numbers out instead of reading kFactoryRows, which gives one preset a check that does
// not depend on the table.
TEST(FactoryPresets, SmallRoomRearMovesTheSourceAndLeavesToneAndShapeAlone)
{
    const json* preset = findPreset("Factory/Room/Small Room Rear");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->at("Azimuth").at("value"), -180.0);
    EXPECT_EQ(preset->at("Width").at("value"), 95.0);
    EXPECT_EQ(preset->at("Decay").at("value"), 0.0);
    // A parameter the preset leaves alone must be absent from it, not present with a default
    // value.
    for (const char* untouched :
         {"Contour_Std", "Size_Std", "Lowcut_Std", "Highcut_Std", "Mid-freq_Std", "Mid-gain_Std", "Amount", "Volume"})
        EXPECT_FALSE(preset->contains(untouched)) << untouched;
}

TEST(FactoryPresets, NoPresetHoldsAPreservedStdOrDiagnosticValueBeyondTheDefault)
{
    for (const json& entry : presets()) {
        const std::string name = entry.at("name");
        SCOPED_TRACE(name);
        for (const auto& [id, member] : entry.at("preset").items()) {
            EXPECT_NE(id, "Amount");
            EXPECT_NE(id, "Volume");
            // Holds for the default preset too, although that one may carry other ids ending in
            // _Std.
            EXPECT_NE(id, "Sphere_Std");
            // The size check comes first because size() - 6 is unsigned and would wrap for a
            // shorter id, making compare throw. "D-Sphere_debug" has 14 characters, so the
            // comparison starts at 8 and matches.
            const bool diagnostic = id.size() > 6 && id.compare(id.size() - 6, 6, "_debug") == 0;
            if (diagnostic) {
                EXPECT_EQ(id, "D-Sphere_debug");
            }
            if (name != "Factory/Default") {
                EXPECT_EQ(id.find("_Std"), std::string::npos) << id;
            }
        }
    }
}

TEST(FactoryPresets, EveryValueIsAConstrainedValueOfItsParameter)
{
    // Ids must be parameter ids and values already inside the range (and on
    // a step for the switches), so applying a preset changes nothing by clamping.
    for (const json& entry : presets()) {
        SCOPED_TRACE(entry.at("name").get<std::string>());
        for (const auto& [id, member] : entry.at("preset").items()) {
            const testsupport::ExpectedParameter* row = testsupport::findExpectedParameter(id);
            // An id unknown to the parameter table stops the test here, before row is dereferenced
            // for the range.
            ASSERT_NE(row, nullptr) << id;
            const double value = member.at("value").get<double>();
            EXPECT_GE(value, row->minimum) << id;
            EXPECT_LE(value, row->maximum) << id;
            // A stepped parameter has to hold a whole number: 1 passes, while 0.5 would round to 1
            // and fail. Parameters without steps may hold fractions.
            if (row->steps > 0) {
                EXPECT_EQ(value, std::round(value)) << id;
            }
        }
    }
}

TEST(FactoryPresets, TextFormValuesHaveFractionsButTheSelectorAndMembersAreSorted)
{
    // ordered_json keeps members in the order of the text. Plain json sorts its keys, so the order
    // checks below would pass on it whatever the text looked like.
    const auto ordered = nlohmann::ordered_json::parse(VRB::factoryPresetsText());
    ASSERT_EQ(ordered.size(), 38u);
    for (const auto& entry : ordered) {
        SCOPED_TRACE(entry.at("name").get<std::string>());
        std::vector<std::string> entryKeys;
        for (const auto& member : entry.items())
            entryKeys.push_back(member.key());
        EXPECT_EQ(entryKeys, (std::vector<std::string>{"name", "preset"}));
        std::string previous;
        for (const auto& [id, member] : entry.at("preset").items()) {
            // Order is by character code, so "D-Sphere_debug" comes before "Decay" because '-' is
            // below the letters.
            EXPECT_LT(previous, id);
            previous = id;
            EXPECT_EQ(member.size(), 1u) << id;
            const auto& value = member.at("value");
            // The parser picks the number type from the spelling: 1 becomes an integer and 1.0 a
            // float. This pins how the text is written, which a comparison of values cannot see.
            if (id == "D-Sphere_debug") {
                EXPECT_TRUE(value.is_number_integer()) << id;
            } else {
                EXPECT_TRUE(value.is_number_float()) << id;
            }
            EXPECT_FALSE(id == "__presetid" || id == "__sps");
        }
    }
}

TEST(FactoryPresets, ReadAsANamedPresetListGivesThirtyEightTrees)
{
    // The processor writes the value out and reads it back as a named list.
    PRT::NamedPresetList list;
    // dump() turns the parsed list back into text, so this covers writing and reading together.
    PRT::parseNamedPresets(presets().dump(), list);
    ASSERT_EQ(list.size(), 38u);
    for (std::size_t k = 0; k < list.size(); ++k) {
        ASSERT_NE(list[k], nullptr);
        ASSERT_NE(list[k]->preset, nullptr);
        EXPECT_EQ(list[k]->name, presets()[k].at("name"));
        // Each parameter id must become one member of the tree, so the counts agree: 16 for the
        // default and 7 for the others.
        EXPECT_EQ(list[k]->preset->size(), presets()[k].at("preset").size()) << list[k]->name;
    }
    EXPECT_EQ(list[0]->preset->size(), 16u);

    // Index 2 is the second table row, as the default takes index 0. The reference points into
    // list, which has to outlive it.
    const PRT::PatcherState& rear = *list[2]->preset;
    ASSERT_EQ(list[2]->name, "Factory/Room/Small Room Rear");
    EXPECT_EQ(rear.getSubState("Azimuth")->getDouble("value"), -180.0);
    EXPECT_EQ(rear.getSubState("Width")->getDouble("value"), 95.0);
    EXPECT_EQ(rear.getSubState("Decay")->getDouble("value"), 0.0);
    EXPECT_EQ(rear.getSubState("D-Sphere_debug")->getDouble("value"), 1.0);
    EXPECT_FALSE(rear.containsValue("Contour_Std"));
    EXPECT_FALSE(rear.containsValue("Size_Std"));

    // The compiled-in text reads the same way.
    PRT::NamedPresetList fromText;
    PRT::parseNamedPresets(std::string(VRB::factoryPresetsText()), fromText);
    // Compares only the number of entries; names and values were checked above on the dumped form.
    EXPECT_EQ(fromText.size(), 38u);
}

} // namespace

} // namespace factory_presets_test
