/*
 * Checks the description and preset JSON texts built into the program against the data files they
 * come from, then checks what the description says. The first two tests tie the built-in text to
 * the files byte for byte and the parsed values to that text, so the tests after them can work on
 * the parsed description alone. Most of these go through `entries()`, which hands out the
 * parameter array by reference, and compare it with tables of expected rows matched by position.
 * Member order is checked on a second, order-keeping parse. The last test feeds good and broken
 * texts to the parse function and captures the log output.
 */
#include "patch/PatcherDescription.h"
#include "runtime/Logger.h"

#include "testsupport/ParameterTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace patcher_description_test {

namespace {

using nlohmann::json;

// Binary mode keeps line endings as they are on disk, which the byte comparison needs. A file that
// can't be opened gives an empty string rather than an error, so callers have to check for that.
std::string readDataFile(const char* name)
{
    std::ifstream in(std::string(VRB_PATCH_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes `ordered_json` because the plain `json` type sorts its keys by name and would lose the
// order of the text.
std::vector<std::string> keysInTextOrder(const nlohmann::ordered_json& object)
{
    std::vector<std::string> keys;
    for (const auto& member : object.items())
        keys.push_back(member.key());
    return keys;
}

// The reference points into the shared parsed description, so it stays usable only because
// `patcherDescription()` returns the same object on each call. `at` throws if the member is
// missing.
const json& entries() { return VRB::patcherDescription().at("parameters"); }

TEST(PatcherDescription, CompiledTextsAreTheDataFilesByteForByte)
{
    const std::string description = readDataFile("description.json");
    const std::string presets = readDataFile("presets.json");
    // An empty result means the file was not found or has no content; stopping here gives a
    // clearer failure than a mismatch against the whole text.
    ASSERT_FALSE(description.empty());
    ASSERT_FALSE(presets.empty());
    EXPECT_EQ(VRB::patcherDescriptionText(), description);
    EXPECT_EQ(VRB::factoryPresetsText(), presets);
    // A terminating zero follows the bytes, so the text can serve as a C string.
    EXPECT_EQ(VRB::patcherDescriptionText().data()[description.size()], '\0');
}

TEST(PatcherDescription, IsParsedOnceIntoOneValue)
{
    // Comparing addresses shows that a second call returns the same object instead of parsing
    // again. The fresh parses below then show that this object holds what the text says and not a
    // fallback.
    EXPECT_EQ(&VRB::patcherDescription(), &VRB::patcherDescription());
    EXPECT_EQ(&VRB::factoryPresets(), &VRB::factoryPresets());
    EXPECT_EQ(VRB::patcherDescription(), json::parse(VRB::patcherDescriptionText()));
    EXPECT_EQ(VRB::factoryPresets(), json::parse(VRB::factoryPresetsText()));
}

TEST(PatcherDescription, HasTwentyEightEntriesEachAtItsIndexWithIdAsName)
{
    ASSERT_TRUE(entries().is_array());
    ASSERT_EQ(entries().size(), 28u);
    // `numParameters` is written separately from the array, so it could disagree with the array's
    // real length.
    EXPECT_EQ(VRB::patcherDescription().at("numParameters"), 28);
    for (std::size_t k = 0; k < entries().size(); ++k) {
        const json& entry = entries()[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(entry.at("index"), k);
        EXPECT_EQ(entry.at("paramId"), entry.at("name"));
    }
}

TEST(PatcherDescription, EntriesAgreeWithTheParameterTable)
{
    // `row.index` is used below to index the array, and `[]` on a constant JSON array has no range
    // check, so a wrong size has to end the test here.
    ASSERT_EQ(entries().size(), testsupport::kParameterCount);
    for (const testsupport::ExpectedParameter& row : testsupport::expectedParameters()) {
        const json& entry = entries()[row.index];
        SCOPED_TRACE(std::string(row.id));
        EXPECT_EQ(entry.at("index"), row.index);
        EXPECT_EQ(entry.at("name"), row.id);
        EXPECT_EQ(entry.at("paramId"), row.id);
        EXPECT_EQ(entry.at("type"), "ParameterTypeNumber");
        EXPECT_EQ(entry.at("minimum").get<double>(), row.minimum);
        EXPECT_EQ(entry.at("maximum").get<double>(), row.maximum);
        EXPECT_EQ(entry.at("initialValue").get<double>(), row.initialValue);
        EXPECT_EQ(entry.at("exponent").get<double>(), row.exponent);
        EXPECT_EQ(entry.at("steps").get<int>(), row.steps);
        EXPECT_EQ(entry.at("isEnum").get<bool>(), !row.enumValues.empty());
        // Parameters without named values must still carry an empty array: `get` on a null value
        // would throw, and `at` would throw on a missing member.
        std::vector<std::string> expectedEnum(row.enumValues.begin(), row.enumValues.end());
        EXPECT_EQ(entry.at("enumValues").get<std::vector<std::string>>(), expectedEnum);
        EXPECT_EQ(entry.at("displayName"), row.displayName);
        EXPECT_EQ(entry.at("unit"), row.unit);
        EXPECT_EQ(entry.at("debug"), false);
        EXPECT_EQ(entry.at("visible"), true);
        EXPECT_TRUE(entry.at("signalIndex").is_null());
        EXPECT_EQ(entry.at("ioType"), "IOTypeUndefined");
    }
}

TEST(PatcherDescription, QuotedDisplayNamesKeepTheirQuoteCharacters)
{
    // Pairs of entry index and expected length in bytes, with the two quote characters counted:
    // entry 13 has length 9, so 7 bytes stand between its quotes.
    const std::pair<std::size_t, std::size_t> lengths[] = {{13, 9}, {14, 10}, {15, 6}, {16, 10}};
    for (const auto& [index, length] : lengths) {
        const std::string name = entries()[index].at("displayName");
        EXPECT_EQ(name.size(), length) << name;
        EXPECT_EQ(name.front(), '"');
        EXPECT_EQ(name.back(), '"');
    }
    // `size()` counts UTF-8 bytes, not characters, so a character outside ASCII adds more than
    // one.
    EXPECT_EQ(entries()[8].at("unit").get<std::string>().size(), 5u);
}

// Expected values for members that the shared parameter table test does not compare.
// `displayorder` is text because one entry holds "-" instead of a number.
struct DescriptionOnly {
    std::string_view id;
    long long order;
    std::string_view displayorder;
    const char* meta; // the entry's "meta" as JSON text, or null when it has none
};

// Row k describes entry k, so rows must stay in the order of the description. The values inside
// `meta` are JSON strings even where they look like numbers or booleans: "30" would not equal 30.
const DescriptionOnly kOrderAndMeta[] = {
    {"Sphere_Std", 3, "1", R"({"type": "Std"})"},
    {"Sphere_Lite", 3, "1", R"({"type": "Lite"})"},
    {"Contour_Std", 3, "2", R"({"type": "Std", "default_lite": "1"})"},
    {"Decay", 4, "3", nullptr},
    {"Style_Std", 4, "3", R"({"type": "Std", "default_lite": "0"})"},
    {"Size_Std", 3, "4", R"({"type": "Std", "default_lite": "30"})"},
    {"Predelay_Std", 3, "5", R"({"type": "Std", "default_lite": "0"})"},
    {"Amount", 6, "6", R"({"preserve": "true"})"},
    {"Azimuth", 0, "7", nullptr},
    {"Elevation", 0, "8", nullptr},
    {"Width", 0, "9", nullptr},
    {"Volume", 0, "10", R"({"preserve": "true"})"},
    {"Mod_Std", 3, "10", R"({"type": "Std", "default_lite": "1"})"},
    {"Lowcut_Std", 0, "11", R"({"type": "Std", "default_lite": "20"})"},
    {"Highcut_Std", 0, "12", R"({"type": "Std", "default_lite": "20000"})"},
    {"Mid-freq_Std", 0, "13", R"({"type": "Std", "default_lite": "2525"})"},
    {"Mid-gain_Std", 0, "14", R"({"type": "Std", "default_lite": "0"})"},
    {"D-room1_debug", 0, "100", R"({"type": "debug"})"},
    {"D-room1to2_debug", 0, "101", R"({"type": "debug"})"},
    {"D-room2_debug", 0, "101", R"({"type": "debug"})"},
    {"D-RILK-A_debug", 0, "102", R"({"type": "debug"})"},
    {"D-RILK-B_debug", 0, "103", R"({"type": "debug"})"},
    {"D-RILK-C_debug", 0, "104", R"({"type": "debug"})"},
    {"D-countour_debug", 0, "105", R"({"type": "debug"})"},
    {"D-RILK_debug", 0, "106", R"({"type": "debug"})"},
    {"D-Crosstalk_debug", 0, "108", R"({"type": "debug"})"},
    {"D-Sphere_debug", -2147483647, "110", R"({"type": "debug"})"},
    {"Bypass", 0, "-", nullptr},
};

TEST(PatcherDescription, OrderDisplayOrderAndMetaPerEntry)
{
    ASSERT_EQ(std::size(kOrderAndMeta), entries().size());
    int withMeta = 0;
    for (std::size_t k = 0; k < std::size(kOrderAndMeta); ++k) {
        const DescriptionOnly& row = kOrderAndMeta[k];
        const json& entry = entries()[k];
        SCOPED_TRACE(std::string(row.id));
        EXPECT_EQ(entry.at("name"), row.id);
        EXPECT_EQ(entry.at("order").get<long long>(), row.order);
        EXPECT_EQ(entry.at("displayorder"), row.displayorder);
        if (row.meta != nullptr) {
            ++withMeta;
            // Both sides are parsed values, so spacing and key order inside the `meta` text make
            // no difference.
            EXPECT_EQ(entry.at("meta"), json::parse(row.meta));
        } else {
            // An entry without `meta` must lack the member entirely; a null or empty one would
            // fail.
            EXPECT_FALSE(entry.contains("meta"));
        }
    }
    // 28 rows less the five with a null `meta` (Decay, Azimuth, Elevation, Width and Bypass) leave
    // 23.
    EXPECT_EQ(withMeta, 23);
}

TEST(PatcherDescription, OnlyAmountAndVolumeArePreserved)
{
    std::vector<std::string> preserved;
    // `contains` has to come first, since `[]` on a constant object requires the key to exist.
    // `value` supplies "" for a `meta` without `preserve`, and the match is against the string
    // "true", not a boolean.
    for (const json& entry : entries())
        if (entry.contains("meta") && entry["meta"].value("preserve", "") == "true")
            preserved.push_back(entry.at("name"));
    EXPECT_EQ(preserved, (std::vector<std::string>{"Amount", "Volume"}));
}

TEST(PatcherDescription, EntriesStandInDisplayOrderWithBypassLast)
{
    // Ascending numeric "displayorder", "-" after all numbers, equal ones in index order.
    auto rank = [](const json& entry) {
        const std::string text = entry.at("displayorder");
        // "-" must be caught before `std::stoi`, which would throw on it. Comparing numbers
        // matters because as text "10" would sort before "2"; 1000000 lies far above the largest
        // number in use, 110.
        return text == "-" ? 1000000 : std::stoi(text);
    };
    // Starts at 1 because each entry is compared with the one before it. Equal ranks are allowed,
    // as with Volume and Mod_Std, which both have "10".
    for (std::size_t k = 1; k < entries().size(); ++k)
        EXPECT_LE(rank(entries()[k - 1]), rank(entries()[k])) << "entry " << k;
    EXPECT_EQ(entries().back().at("name"), "Bypass");
}

TEST(PatcherDescription, NumbersAreWrittenAsIntegers)
{
    // JSON equality treats 1 and 1.0 as the same, and the table test reads several of these
    // members as doubles, so only this type check notices a number written with a decimal point.
    for (const json& entry : entries())
        for (const char* member : {"index", "minimum", "maximum", "exponent", "steps", "initialValue", "order"})
            EXPECT_TRUE(entry.at(member).is_number_integer()) << entry.at("name") << " " << member;
}

TEST(PatcherDescription, MembersStandInTheirOrderInTheText)
{
    // Parsed again from the text, because the shared description has already lost the order of its
    // members.
    const auto ordered = nlohmann::ordered_json::parse(VRB::patcherDescriptionText());
    EXPECT_EQ(keysInTextOrder(ordered),
              (std::vector<std::string>{
                  "parameters", "numParameters", "numSignalInParameters", "numSignalOutParameters", "numInputChannels",
                  "numOutputChannels", "numMidiInputPorts", "numMidiOutputPorts", "transportUsed", "externalDataRefs",
                  "patcherSerial", "inports", "outports", "inlets", "outlets", "presetid", "meta"}));
    std::vector<std::string> entryKeys{"type",       "index",       "name",        "paramId",      "minimum",
                                       "maximum",    "exponent",    "steps",       "initialValue", "isEnum",
                                       "enumValues", "displayName", "unit",        "order",        "displayorder",
                                       "debug",      "visible",     "signalIndex", "ioType"};
    for (const auto& entry : ordered.at("parameters")) {
        // `meta` is optional, but where present it has to be the last member.
        std::vector<std::string> expected = entryKeys;
        if (entry.contains("meta"))
            expected.push_back("meta");
        EXPECT_EQ(keysInTextOrder(entry), expected) << entry.at("name");
    }
    EXPECT_EQ(keysInTextOrder(ordered.at("meta")), (std::vector<std::string>{"architecture", "filename", "prtobjname",
                                                                             "authorversion", "prtversion", "name"}));
}

TEST(PatcherDescription, MembersBesideTheParameters)
{
    // A copy, so that erasing members leaves the shared description intact for other tests.
    json rest = VRB::patcherDescription();
    rest.erase("parameters");
    ASSERT_TRUE(rest.contains("meta"));
    // On this non-constant copy `[]` inserts null for a missing key, so an absent `filename` fails
    // the next check instead of throwing.
    const json filename = rest["meta"]["filename"];
    EXPECT_TRUE(filename.is_string() && !filename.get<std::string>().empty());
    // `filename` only has to be a non-empty string; it is removed so that the rest can be compared
    // exactly, where an extra or missing member also fails.
    rest["meta"].erase("filename");
    EXPECT_EQ(rest, json::parse(R"({
        "numParameters": 28, "numSignalInParameters": 0, "numSignalOutParameters": 0,
        "numInputChannels": 2, "numOutputChannels": 2, "numMidiInputPorts": 0, "numMidiOutputPorts": 0,
        "transportUsed": true, "externalDataRefs": [], "patcherSerial": 0,
        "inports": [{"tag": "version", "meta": {"type": "debug"}}],
        "outports": [],
        "inlets": [{"type": "signal", "index": 1, "tag": "in1", "meta": "", "comment": "In L"},
                   {"type": "signal", "index": 2, "tag": "in2", "meta": ""}],
        "outlets": [{"type": "signal", "index": 1, "tag": "out1", "meta": ""},
                    {"type": "signal", "index": 2, "tag": "out2", "meta": ""}],
        "presetid": "prt",
        "meta": {"architecture": "x64", "prtobjname": "prtmain", "authorversion": "9.1.4",
                 "prtversion": "1.4.4", "name": "untitled"}
    })"));
}

struct ParseCase {
    const char* text;
    bool parses;
};

TEST(EmbeddedJson, AFailedParseIsReportedAndLeavesTheFallback)
{
    // The failing texts are an object cut short, an empty text, characters after a complete value,
    // and a byte that is not valid UTF-8. "[]" parses to the same value as the fallback, so for
    // that case only the empty log shows that parsing succeeded.
    const ParseCase cases[] = {
        {R"({"a": [1, 2]})", true},   {"[]", true}, {R"({"a": )", false}, {"", false}, {"[1, 2] trailing", false},
        {"{\"a\": \"\xff\"}", false},
    };
    // The runtime's logger records what is reported, until the test ends.
    std::vector<std::pair<PRT::LogLevel, std::string>> logged;
    // The destructor removes the callback on every way out, including the early return of a failed
    // `ASSERT_EQ`. The callback refers to `logged`, which is declared earlier and therefore
    // outlives this object.
    struct Recording {
        explicit Recording(std::vector<std::pair<PRT::LogLevel, std::string>>& into)
        {
            PRT::console().setOutputCallback(
                [&into](PRT::LogLevel level, const char* text) { into.emplace_back(level, std::string(text)); });
        }
        ~Recording() { PRT::console().setOutputCallback(nullptr); }
    } recording(logged);
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Emptied for each case, so that the count below covers one parse only.
        logged.clear();
        const json value = VRB::parseEmbeddedJson(c.text, "exception reading presets json ", json::array());
        if (c.parses) {
            EXPECT_EQ(value, json::parse(c.text));
            EXPECT_TRUE(logged.empty());
        } else {
            EXPECT_EQ(value, json::array());
            // Stops the test unless there is exactly one message, because the next lines read
            // `logged[0]`.
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].first, PRT::Error);
            // `rfind` with position 0 can match only at the start, so a result of 0 means the
            // message begins with the caller's prefix followed by the library's parse error tag.
            // The remainder differs from case to case and is left unchecked.
            EXPECT_EQ(logged[0].second.rfind("exception reading presets json [json.exception.parse_error.", 0), 0u)
                << logged[0].second;
        }
    }
}

} // namespace

} // namespace patcher_description_test
