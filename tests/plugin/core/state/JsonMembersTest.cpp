// Object members in JSON from outside: counted per object and in all before
// parsing, read in the text's order (a name given twice keeps its first
// place and takes its last value), and bounded more tightly in the patch
// state of a state blob, whose reader keys members by their tag hash.

#include "plugin/core/state/PluginState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace json_members_test {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Member i of the objects below is named `prefix` followed by count - i, so
// that the text's order is not the names' sorted order.
std::string memberName(const std::string& prefix, std::size_t count, std::size_t i)
{
    return prefix + std::to_string(count - i);
}

// {"m<count>": 0, "m<count - 1>": 1, ...} with `count` members, each value
// followed by `fraction`.
std::string objectText(std::size_t count, const std::string& prefix = "m", const std::string& fraction = "")
{
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
        // Appends only: GCC 12 at -O3 reports a false overlap (-Wrestrict)
        // for a literal + std::string&&.
        if (i > 0)
            text += ",";
        text.append("\"").append(memberName(prefix, count, i)).append("\":");
        text.append(std::to_string(i)).append(fraction);
    }
    return text + "}";
}

// {"<name 0>": 0, ...}: `count` members whose names take `nameBytes` bytes
// each.
std::string namedMembers(std::size_t count, std::size_t nameBytes)
{
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string digits = std::to_string(1000000 + i);
        if (i > 0)
            text += ",";
        text.append("\"").append(nameBytes - digits.size(), 'n').append(digits).append("\": 0");
    }
    return text + "}";
}

std::string arrayOf(const std::vector<std::string>& elements)
{
    std::string text = "[";
    for (std::size_t i = 0; i < elements.size(); ++i)
        text += (i > 0 ? "," : "") + elements[i];
    return text + "]";
}

std::vector<std::string> namesOf(const ordered_json& object)
{
    std::vector<std::string> names;
    for (auto it = object.begin(); it != object.end(); ++it)
        names.push_back(it.key());
    return names;
}

// Values: the object members of each object, and every value below the
// outermost one (object members and array elements, empty objects and
// arrays included), counted before parsing; and the bytes of member names
// in all, as the text holds them.
TEST(JsonMembers, AreCountedPerObjectAndValuesInAllBeforeParsing)
{
    const std::string full = objectText(4096);
    const std::string colons = R"({"a:b": ")" + std::string(20000, ':') + R"(", "c": [":", {"d:": ":"}]})";
    // Four elements and 3 x 4,096 + 4,092 members: 16,384 values.
    const std::string atTheLimit = arrayOf({full, full, full, objectText(4092)});
    const std::string oneMore = arrayOf({full, full, full, objectText(4093)});
    const auto repeated = [](const std::string& element, std::size_t count) {
        return arrayOf(std::vector<std::string>(count, element));
    };
    const struct
    {
        const char* label;
        std::string text;
        std::string refusal; // empty: read
    } cases[] = {
        {"4,096 members", full, ""},
        {"4,097 members", objectText(4097), "JSON object with more than 4096 members"},
        {"4,097 members deep inside", R"({"a": [1, {"b": )" + objectText(4097) + "}]}",
         "JSON object with more than 4096 members"},
        {"16,384 values: four objects in a list", atTheLimit, ""},
        {"one member more", oneMore, "JSON with more than 16384 values"},
        {"an object of 4,096 members is one member of its parent", R"({"a": )" + full + R"(, "b": 1})", ""},
        {"4,095 members after an object of 4,096", R"({"a": )" + full + ", " + objectText(4095).substr(1), ""},
        {"colons inside texts count for nothing", colons, ""},
        {"16,384 array elements", repeated("0", 16384), ""},
        {"16,385 array elements", repeated("0", 16385), "JSON with more than 16384 values"},
        {"16,385 texts holding commas", repeated(R"(",,")", 16385), "JSON with more than 16384 values"},
        {"16,385 empty objects", repeated("{}", 16385), "JSON with more than 16384 values"},
        {"16,385 empty lists, spaced", repeated(" [ ] ", 16385), "JSON with more than 16384 values"},
        {"256 KiB of member names", namedMembers(256, 1024), ""},
        {"one byte of member names more",
         namedMembers(255, 1024).substr(0, namedMembers(255, 1024).size() - 1) + ",\"" + std::string(1025, 'm') +
             "\": 0}",
         "JSON with more than 262144 bytes of member names"},
        {"escapes count as the text holds them",
         namedMembers(255, 1024).substr(0, namedMembers(255, 1024).size() - 1) + ",\"" + std::string(1019, 'm') +
             "\\u00e9\": 0}",
         "JSON with more than 262144 bytes of member names"},
        {"an empty list after 16,383 zeros", repeated("0", 16383).substr(0, 2 * 16383) + ",[]]", ""},
        {"an empty object after 16,384 zeros", repeated("0", 16384).substr(0, 2 * 16384) + ",{}]",
         "JSON with more than 16384 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        const auto ordered = QV::parseOutsideOrderedJson(c.text, error);
        const std::string orderedError = error;
        error.clear();
        const auto plain = QV::parseOutsideJson(c.text, error);
        EXPECT_EQ(ordered.has_value(), c.refusal.empty());
        EXPECT_EQ(plain.has_value(), c.refusal.empty());
        EXPECT_EQ(orderedError, c.refusal);
        EXPECT_EQ(error, c.refusal);
    }
}

TEST(JsonMembers, ObjectsKeepTheTextsOrderAndARepeatedNameTakesItsLastValue)
{
    std::string error;
    const std::string text = R"({"b": 1, "a": 2, "b": 3, "c": {"y": 1, "x": 2, "y": 3}, "a": 5})";
    const auto ordered = QV::parseOutsideOrderedJson(text, error);
    ASSERT_TRUE(ordered) << error;
    EXPECT_EQ(ordered->dump(), R"({"b":3,"a":5,"c":{"y":3,"x":2}})");
    const auto plain = QV::parseOutsideJson(text, error);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(plain->dump(), R"({"a":5,"b":3,"c":{"x":2,"y":3}})");

    // 1,024 names, each given in four rounds (round r gives the value r):
    // the object holds each name once, at its first place, with the value of
    // the last round.
    std::string rounds = "{";
    std::vector<std::string> expectedNames;
    for (int round = 0; round < 4; ++round)
        for (std::size_t i = 0; i < 1024; ++i) {
            rounds +=
                (round > 0 || i > 0 ? "," : "") + ("\"" + memberName("n", 1024, i) + "\":") + std::to_string(round);
            if (round == 0)
                expectedNames.push_back(memberName("n", 1024, i));
        }
    rounds += "}";
    const auto read = QV::parseOutsideOrderedJson(rounds, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(namesOf(*read), expectedNames);
    for (auto it = read->begin(); it != read->end(); ++it)
        ASSERT_EQ(*it, 3) << it.key();
}

// A blob whose patch state is `preset`.
std::string blobWithPatchState(const json& preset) { return json{{"prt", preset.dump()}, {"ui_w", 817}}.dump(); }

// {"<prefix>...": 1.0, ...} with `count` members.
json numbers(std::size_t count, const std::string& prefix = "p")
{
    json object = json::object();
    for (std::size_t i = 0; i < count; ++i)
        object[memberName(prefix, count, i)] = 1.0;
    return object;
}

// {"o0": {511 members}, ..., "o7": {511 members}}: 8 + 8 x 511 = 4,096
// members in all.
json eightObjectsOf511()
{
    json preset = json::object();
    for (int i = 0; i < 8; ++i)
        preset["o" + std::to_string(i)] = numbers(511);
    return preset;
}

TEST(JsonMembers, ThePatchStateIsBoundedMoreTightly)
{
    json overInAll = eightObjectsOf511();
    overInAll["x"] = 1.0;
    const struct
    {
        const char* label;
        json preset;
        std::string refusal; // empty: read
    } cases[] = {
        {"512 members in one object", json{{"o", numbers(512)}}, ""},
        {"513 members in one object", json{{"o", numbers(513)}},
         "patch state has an object with more than 512 members"},
        {"513 members in an object of a list", json{{"l", json::array({numbers(2), numbers(513)})}},
         "patch state has an object with more than 512 members"},
        {"4,096 members in all", eightObjectsOf511(), ""},
        {"4,097 members in all", overInAll, "patch state has more than 4096 object members in all"},
        {"a name of 128 bytes", json{{"o", json{{std::string(128, 'n'), 1.0}}}}, ""},
        {"a name of 129 bytes", json{{"o", json{{std::string(129, 'n'), 1.0}}}},
         "patch state has a member name longer than 128 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string blob = blobWithPatchState(c.preset);
        const auto result = QV::readPluginStateBlob(blob.data(), blob.size());
        EXPECT_EQ(result.restore.has_value(), c.refusal.empty());
        EXPECT_EQ(result.error, c.refusal);
    }
}

// The program record's values are taken in the blob's order, up to an
// object's limit.
TEST(JsonMembers, ProgramValuesKeepTheBlobsOrder)
{
    const std::string blob = R"({"prt": "null", "program": {"type": 1, "index": -1, "name": "User/A", "values": )" +
                             objectText(4096, "v") + "}}";
    const auto result = QV::readPluginStateBlob(blob.data(), blob.size());
    ASSERT_TRUE(result.restore) << result.error;
    ASSERT_TRUE(result.restore->program);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 4096; ++i)
        expected.push_back(memberName("v", 4096, i));
    EXPECT_EQ(namesOf(result.restore->program->values), expected);
}

TEST(JsonMembers, ProgramFilesAreReadUpToAnObjectsLimit)
{
    std::string error;
    const auto values = QV::parseProgramValues(objectText(4096, "m", ".5"), error);
    ASSERT_TRUE(values) << error;
    EXPECT_EQ(values->size(), 4096u);

    EXPECT_FALSE(QV::parseProgramValues(objectText(4097, "m", ".5"), error));
    EXPECT_EQ(error, "program is not JSON: JSON object with more than 4096 members");
}

} // namespace

} // namespace json_members_test
