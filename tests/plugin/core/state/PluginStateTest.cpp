/*
 * Checks what well-formed and slightly wrong input turns into, where a wrong member is dropped,
 * clamped or noted while the rest of the state survives. Blob tests go through readText into
 * readPluginStateBlob and look at the restore, its optional members and its notes. The later tests
 * follow a program's way into a patcher state: parseProgramValues turns text into name and number
 * pairs, baseParameterName gives the short names, and applyProgramValues merges the pairs with an
 * initial state. The fixture at the end supplies that state and the predicates that decide which
 * parameters take part.
 */
#include "plugin/core/state/PluginState.h"

#include "runtime/PatchStateJson.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace plugin_state_test {

namespace {

using nlohmann::json;

// Passes the string's full size and not a C string, so that the text after an embedded NUL reaches
// the reader.
QV::PluginStateReadResult readText(const std::string& text)
{
    return QV::readPluginStateBlob(text.data(), text.size());
}

// A blob as JUCE's multi-line writer lays it out: CR LF, two-space indents,
// "\a" for a BEL character and the bare word undefined for an undefined value.
const std::string juceBlob = "{\r\n"
                             "  \"prt\": \"{\\\"Decay\\\":{\\\"value\\\":2.5},\\\"__presetid\\\":\\\"prt\\\"}\",\r\n"
                             "  \"ui_w\": 900,\r\n"
                             "  \"ui_skin\": 2,\r\n"
                             "  \"state_ui\": {\r\n"
                             "    \"tab\": \"a\\ab\",\r\n"
                             "    \"path\": \"c:\\\\a\\\\b\"\r\n"
                             "  },\r\n"
                             "  \"state_plugin\": undefined,\r\n"
                             "  \"program\": {\r\n"
                             "    \"type\": 1,\r\n"
                             "    \"index\": -1,\r\n"
                             "    \"name\": \"User/Sub/Dark \\u00c4\",\r\n"
                             "    \"values\": {\r\n"
                             "      \"Decay\": 50.0,\r\n"
                             "      \"Width\": 20\r\n"
                             "    }\r\n"
                             "  }\r\n"
                             "}";

TEST(PluginStateBlob, ReadsEveryMemberOfAJuceWrittenBlob)
{
    // The tail would make the text invalid JSON if it were read, so success shows that reading
    // stops at the NUL.
    const std::string blob = juceBlob + std::string(1, '\0') + "bytes after the NUL {";
    const auto result = readText(blob);
    ASSERT_TRUE(result.restore) << result.error;
    const QV::PluginStateRestore& r = *result.restore;
    EXPECT_EQ(r.editorWidth, 900);
    EXPECT_EQ(r.skin, 2);
    ASSERT_TRUE(r.uiState);
    EXPECT_EQ(*r.uiState, nlohmann::ordered_json::parse(R"({"tab": "a\u0007b", "path": "c:\\a\\b"})"));
    // A member given as undefined is present with a null value, unlike a missing member, which
    // leaves the optional empty.
    ASSERT_TRUE(r.pluginState);
    EXPECT_TRUE(r.pluginState->is_null());
    ASSERT_TRUE(r.program);
    EXPECT_EQ(r.program->type, 1);
    EXPECT_EQ(r.program->index, -1);
    EXPECT_EQ(r.program->name, "User/Sub/Dark \xC3\x84");
    // The integer 20 is kept in the record, although parseProgramValues would drop it from a
    // program text.
    EXPECT_EQ(r.program->values, nlohmann::ordered_json::parse(R"({"Decay": 50.0, "Width": 20})"));
    ASSERT_NE(r.preset, nullptr);
    EXPECT_EQ(r.preset->getSubState("Decay")->getDouble("value"), 2.5);
    EXPECT_TRUE(r.notes.empty());
}

TEST(PluginStateBlob, OnlyThePatchStateLeavesTheOtherMembersAlone)
{
    const auto result = readText(R"({"prt": "{\"Decay\":{\"value\":1.0}}"})");
    ASSERT_TRUE(result.restore) << result.error;
    // A width or skin of 0 is also what a missing member gives, so 0 cannot be told apart from a
    // value stored as 0.
    EXPECT_EQ(result.restore->editorWidth, 0);
    EXPECT_EQ(result.restore->skin, 0);
    EXPECT_FALSE(result.restore->uiState);
    EXPECT_FALSE(result.restore->pluginState);
    EXPECT_FALSE(result.restore->program);
    EXPECT_NE(result.restore->preset, nullptr);

    // An empty patch state (what a save during a patcher swap writes) applies
    // no preset but the rest of the blob.
    for (const char* empty : {R"({"prt": "null", "ui_w": 817})", R"({"prt": "{}", "ui_w": 817})"}) {
        // The string "null" and an empty object both count as an empty patch state and give a null
        // preset. An empty string, by contrast, is refused with the whole blob.
        const auto emptyPreset = readText(empty);
        ASSERT_TRUE(emptyPreset.restore) << empty;
        EXPECT_EQ(emptyPreset.restore->preset, nullptr);
        EXPECT_EQ(emptyPreset.restore->editorWidth, 817);
    }
}

TEST(PluginStateBlob, EditorWidthAndSkinAreClamped)
{
    // Each value is read once as width and once as skin. Fractions are cut off before the limits
    // apply: 0.5 becomes width 0, while 100 is raised to 545 and 5000 lowered to 1308. The skin is
    // only kept between 0 and INT_MAX. Values that are not numbers give 0. Very large ones must be
    // bounded before the conversion, because turning 1e300 into an int is undefined in C++.
    const struct
    {
        const char* value;
        int width;
        int skin;
    } cases[] = {
        {"900", 900, 900},    {"1e300", 1308, INT_MAX},
        {"-1e300", 0, 0},     {"-5", 0, 0},
        {"0", 0, 0},          {"100", 545, 100},
        {"817.9", 817, 817},  {"0.5", 0, 0},
        {"\"900\"", 0, 0},    {"true", 0, 0},
        {"null", 0, 0},       {"[817]", 0, 0},
        {"5000", 1308, 5000}, {"18446744073709551615", 1308, INT_MAX},
    };
    for (const auto& c : cases) {
        const auto width = readText(std::string(R"({"prt": "null", "ui_w": )") + c.value + "}");
        ASSERT_TRUE(width.restore) << c.value;
        EXPECT_EQ(width.restore->editorWidth, c.width) << c.value;
        const auto skin = readText(std::string(R"({"prt": "null", "ui_skin": )") + c.value + "}");
        ASSERT_TRUE(skin.restore) << c.value;
        EXPECT_EQ(skin.restore->skin, c.skin) << c.value;
    }
    // Each value out of range leaves one note, and neither stops the restore.
    const auto noted = readText(R"({"prt": "null", "ui_w": 1e300, "ui_skin": -2})");
    EXPECT_EQ(noted.restore->notes.size(), 2u);
}

TEST(PluginStateBlob, ProgramRecordOfTheWrongShapeIsLeftAsItWas)
{
    const auto programOf = [](const std::string& program) {
        return readText(R"({"prt": "null", "program": )" + program + "}");
    };

    // An empty object is a valid record: missing members take the defaults 0, 0, an empty name and
    // null values.
    const auto missing = programOf("{}");
    ASSERT_TRUE(missing.restore && missing.restore->program);
    EXPECT_EQ(missing.restore->program->type, 0);
    EXPECT_EQ(missing.restore->program->index, 0);
    EXPECT_EQ(missing.restore->program->name, "");
    EXPECT_TRUE(missing.restore->program->values.is_null());

    // False is accepted in place of a values object and kept as it is; true is among the refused
    // records below.
    const auto factory = programOf(R"({"type": 0, "index": 3, "name": "Factory/Room/Small", "values": false})");
    ASSERT_TRUE(factory.restore && factory.restore->program);
    EXPECT_EQ(factory.restore->program->index, 3);
    EXPECT_EQ(factory.restore->program->values, nlohmann::ordered_json(false));

    // A wrong member inside "values" costs only that member and one note, while a wrong type for
    // "values" itself costs the whole record.
    const auto filtered =
        programOf(R"({"type": 1, "index": -1, "name": "User/A", "values": {"Decay": 1.5, "Bad": "x"}})");
    ASSERT_TRUE(filtered.restore && filtered.restore->program);
    EXPECT_EQ(filtered.restore->program->values, nlohmann::ordered_json::parse(R"({"Decay": 1.5})"));
    EXPECT_EQ(filtered.restore->notes.size(), 1u);

    // Marks the edges of what is accepted: index -1 is allowed but -2 is not, and 1e10 does not
    // fit an int. Type and index must be whole numbers, so 0.5 and 1.5 are refused and not cut off
    // as the width is.
    const char* refused[] = {
        "[1]",
        "\"Factory/Default\"",
        "5",
        "null",
        R"({"type": 7})",
        R"({"type": 0.5})",
        R"({"type": "0"})",
        R"({"index": -2})",
        R"({"index": 1e10})",
        R"({"index": 1.5})",
        R"({"name": 5})",
        R"({"values": "x"})",
        R"({"values": true})",
        R"({"values": [1.0]})",
    };
    for (const char* program : refused) {
        const auto result = programOf(program);
        ASSERT_TRUE(result.restore) << program; // the rest of the blob still restores
        EXPECT_FALSE(result.restore->program) << program;
        EXPECT_EQ(result.restore->notes.size(), 1u) << program;
    }
    // One byte over the limit drops the record.
    const auto longName = programOf(R"({"name": ")" + std::string(QV::maxProgramNameBytes + 1, 'n') + "\"}");
    EXPECT_FALSE(longName.restore->program);
}

TEST(OutsideJson, ReadsJuceFormsAndRefusesDepth)
{
    std::string error;
    // Only the bare word undefined becomes null and only an unescaped "\a" becomes BEL. The same
    // letters as string content, or after an escaped backslash, must come through unchanged, so
    // the reader has to know where strings and escapes begin.
    EXPECT_EQ(QV::parseOutsideJson(R"(["\a", "\\a", "undefined", undefined, {"undefined": undefined}])", error),
              json::parse(R"(["\u0007", "\\a", "undefined", null, {"undefined": null}])"));
    // The word must end where undefined ends; a longer word is not taken as null.
    EXPECT_FALSE(QV::parseOutsideJson("undefinedx", error));
    EXPECT_FALSE(QV::parseOutsideJson("[1] [2]", error));
    EXPECT_EQ(error, "not valid JSON");
    // The limit is inclusive: 64 levels read and 65 do not.
    EXPECT_TRUE(QV::parseOutsideJson(std::string(64, '[') + std::string(64, ']'), error));
    EXPECT_FALSE(QV::parseOutsideJson(std::string(65, '[') + std::string(65, ']'), error));
    EXPECT_EQ(error, "JSON nested deeper than 64 levels");
    // Brackets inside strings do not count.
    EXPECT_TRUE(QV::parseOutsideJson(std::string("\"").append(1000, '[').append("\""), error));
}

TEST(ProgramValues, OnlyFloatingPointMembersOfAnObject)
{
    std::string error;
    // The spelling decides, not the value: 20 is an integer and is dropped, while 2e1 has an
    // exponent, reads as floating point and is kept as 20.0. Text and null members are skipped
    // without refusing the program.
    const auto values = QV::parseProgramValues("{\r\n  \"Decay\": 50.0,\r\n  \"Width\": 20,\r\n  \"Size\": 2e1,\r\n"
                                               "  \"Name\": \"x\",\r\n  \"Amount\": null\r\n}",
                                               error);
    ASSERT_TRUE(values);
    const std::map<std::string, double> found(values->begin(), values->end());
    const std::map<std::string, double> expected = {{"Decay", 50.0}, {"Size", 20.0}};
    EXPECT_EQ(found, expected);

    // An object without members is still a program, just one that sets nothing; the texts below
    // are not objects or do not parse.
    EXPECT_TRUE(QV::parseProgramValues("{}", error));
    const char* refused[] = {"", "not json", "[50.0]", "50.0", "\"x\"", "null", "{\"Decay\": 50.0", "\xFF"};
    for (const char* text : refused)
        EXPECT_FALSE(QV::parseProgramValues(text, error)) << text;
}

TEST(ProgramValues, BaseNames)
{
    // The name is cut at the first underscore, so "a_b_c" gives "a". An underscore at the very
    // start does not count, otherwise "_hidden" would become empty.
    EXPECT_EQ(QV::baseParameterName("Sphere_Lite"), "Sphere");
    EXPECT_EQ(QV::baseParameterName("Decay"), "Decay");
    EXPECT_EQ(QV::baseParameterName("_hidden"), "_hidden");
    EXPECT_EQ(QV::baseParameterName("D-room1_debug"), "D-room1");
    EXPECT_EQ(QV::baseParameterName("a_b_c"), "a");
    EXPECT_EQ(QV::baseParameterName(""), "");
}

class ProgramStateTest : public ::testing::Test
{
protected:
    ProgramStateTest()
    {
        // Each entry stands for one case: plain values, a suffixed name, a preserved parameter, a
        // hidden one, a sub-state without "value", nested patchers, and two members that are not
        // sub-states at all.
        initial = PRT::parsePatcherState(
            R"({"__presetid": "prt", "Decay": {"value": 2.0}, "Width": {"value": 0.5}, "Sphere_Lite": {"value": 1.0},)"
            R"( "Volume": {"value": -3.0}, "D-room1_debug": {"value": 7.0}, "Odd": {"other": 1.0},)"
            R"( "__sps": {"OUT": {"__sps": {"a": null}}}, "number": 4.0})");
    }

    PRT::PatcherStateUniquePtr initial;
    // Judges the full name, because the "_debug" suffix is gone once the name is cut to its base.
    QV::ParameterNamePredicate exposed = [](std::string_view name) {
        return name.find("_debug") == std::string_view::npos && name != "__sps";
    };
    // Works on the base name, unlike the predicate above.
    QV::ParameterNamePredicate preserved = [](std::string_view base) { return base == "Volume"; };
};

TEST_F(ProgramStateTest, PresetToValuesTakesExposedNumbers)
{
    // With false, the preserved Volume is left out. The hidden, "Odd" and plain number entries
    // drop out either way, and "Sphere_Lite" comes back under its base name.
    const auto values = QV::presetToValues(*initial, false, exposed, preserved);
    const std::map<std::string, double> found(values.begin(), values.end());
    const std::map<std::string, double> expected = {{"Decay", 2.0}, {"Width", 0.5}, {"Sphere", 1.0}};
    EXPECT_EQ(found, expected);
    // A map would merge a name that was returned twice, so the sizes are compared as well.
    EXPECT_EQ(values.size(), expected.size());

    // The fourth value is Volume.
    const auto withPreserved = QV::presetToValues(*initial, true, exposed, preserved);
    EXPECT_EQ(withPreserved.size(), 4u);
}

TEST_F(ProgramStateTest, ApplyingAProgramSetsNamedExposedValuesAndCopiesTheRest)
{
    std::string error;
    // Programs use base names, so "Sphere" has to find "Sphere_Lite". "D-room1" matches a hidden
    // parameter, whose value must not change.
    const auto values = QV::parseProgramValues(R"({"Decay": 50.0, "Width": 20, "Sphere": 3.0, "D-room1": 9.0})", error);
    ASSERT_TRUE(values);
    PRT::PatcherState target;
    // The target starts empty, so everything checked below was put there by this call, either from
    // the values or from the initial state.
    QV::applyProgramValues(*initial, *values, target, exposed);

    EXPECT_EQ(target.getSubState("Decay")->getDouble("value"), 50.0);
    EXPECT_EQ(target.getSubState("Width")->getDouble("value"), 0.5); // an integer is not applied
    EXPECT_EQ(target.getSubState("Sphere_Lite")->getDouble("value"), 3.0);
    EXPECT_EQ(target.getSubState("D-room1_debug")->getDouble("value"), 7.0); // hidden: from the initial program
    EXPECT_EQ(target.getSubState("Volume")->getDouble("value"), -3.0);
    EXPECT_EQ(target.getSubState("Odd")->getDouble("other"), 1.0);
    EXPECT_FALSE(target.containsValue("number")); // not a sub-state: not carried over
    EXPECT_FALSE(target.containsValue("__presetid"));
    // The predicate hides "__sps", yet it is carried over with its content, as hidden sub-states
    // are copied and not dropped.
    EXPECT_TRUE(target.getSubState("__sps")->containsValue("OUT"));
}

} // namespace

} // namespace plugin_state_test
