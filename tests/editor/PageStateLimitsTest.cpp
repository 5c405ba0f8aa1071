// The page's states ("setState", "setUIState") and the saved state blob keep
// one rule: whatever the page may store is written into a blob that the next
// load takes back whole, parameters included, and what a load would refuse
// is refused when the page sends it.

#include "EditorFixture.h"

#include "plugin/PluginStateBlob.h"
#include "plugin/core/state/PluginState.h"

#include <cmath>

namespace page_state_limits_test {

namespace {

using testsupport::countOccurrences;

struct PageStateLimits : testsupport::EditorFixture
{
    void openPage()
    {
        open();
        call("getPluginState", "[]");
        takeEvents();
    }

    // One block, so that the engine holds the values set through the host
    // parameters, and the host parameters what the engine reports.
    static void runBlock(VRBAudioProcessor& p)
    {
        p.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        p.deliverPendingEvents();
    }

    static juce::MemoryBlock save(VRBAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return block;
    }

    // The plain value of the host parameter named `name`.
    static float plainValue(VRBAudioProcessor& p, const juce::String& name)
    {
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
                ranged != nullptr && ranged->getName(64) == name)
                return ranged->convertFrom0to1(ranged->getValue());
        ADD_FAILURE() << "no parameter " << name;
        return 0.0f;
    }

    // A text whose JSON form in the blob ("..." with nothing to escape) takes
    // exactly `bytes` bytes.
    static juce::String textTakingBytes(std::size_t bytes)
    {
        return juce::String::repeatedString("x", static_cast<int>(bytes - 2));
    }

    // Restores the state saved now, its members from `firstMember` on
    // replaced by `members`.
    void restoreReplacingFrom(const char* firstMember, const std::string& members)
    {
        const auto saved = save(*processor);
        std::string text(static_cast<const char*>(saved.getData()));
        text = text.substr(0, text.find(std::string("\"") + firstMember + "\": ")) + members + "\r\n}";
        processor->setStateInformation(text.data(), static_cast<int>(text.size() + 1));
    }

    // The "program" member of a blob: a user program with `values` (the
    // text of an object).
    static std::string userProgramWithValues(const std::string& values)
    {
        return R"("program": {"type": 1, "index": -1, "name": "User/Many", "values": )" + values + "}";
    }

    // `object` (the text of an object) with one member more, whose name
    // takes `nameBytes` bytes.
    static std::string withOneMore(const std::string& object, std::size_t nameBytes)
    {
        return object.substr(0, object.size() - 1) + ", \"" + std::string(nameBytes, 'z') + "\": 0}";
    }

    static juce::String nested(int depth)
    {
        return juce::String::repeatedString("[", depth) + "7" + juce::String::repeatedString("]", depth);
    }

    // {"<name>": 0.5, ...}: `count` members with unique names of `nameBytes`
    // bytes ending in six digits, in descending order, so that each new name
    // goes first in JUCE's sorted pool of names.
    static std::string objectWithMembers(int count, std::size_t nameBytes, char fill)
    {
        std::string text = "{";
        for (int i = 0; i < count; ++i) {
            const std::string digits = std::to_string(100000 + count - i);
            // Appends only: GCC 12 at -O3 reports a false overlap
            // (-Wrestrict) for a literal + std::string&&.
            if (i > 0)
                text += ",";
            text.append("\"").append(nameBytes - digits.size(), fill).append(digits).append("\": 0.5");
        }
        return text + "}";
    }
};

// Decay fell back from 80 to 50 once: two large page states made a blob the
// reader refused whole.
TEST_F(PageStateLimits, StatesAtTheirLimitsComeBackWithTheWholeSession)
{
    openPage();
    call("setParamValue", "[1, 80]"); // Decay
    runBlock(*processor);
    const auto state = textTakingBytes(QV::maxPageStateBytes);
    const auto uiState = textTakingBytes(QV::maxPageStateBytes);
    EXPECT_EQ(call("setState", "[" + juce::JSON::toString(state) + "]"), juce::var("true"));
    EXPECT_EQ(call("setUIState", "[" + juce::JSON::toString(uiState) + "]"), juce::var("true"));
    EXPECT_EQ(QV::blobMemberBytes(processor->getPluginData().getPluginState()), QV::maxPageStateBytes);

    const auto saved = save(*processor);
    EXPECT_LE(saved.getSize() - 1, QV::maxStateBlobBytes);

    auto fresh = makeProcessor();
    fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_FLOAT_EQ(plainValue(*fresh, "Decay"), 80.0f);
    EXPECT_EQ(fresh->getPluginData().getPluginState().toString(), state);
    EXPECT_EQ(fresh->getPluginData().getUIState().toString(), uiState);
    EXPECT_EQ(countOccurrences(data.logText(), "State refused"), 0);
}

// Decay fell back from 80 to 50 once: JavaScript's Number.MAX_VALUE in a
// page state was written as 1.797693134862316e308, which no reader takes, so
// the next load refused the whole session. A page state's numbers are kept
// as the saved state gives them back: 16 significant digits, and beyond the
// largest double whose 16 digits read back, that double.
TEST_F(PageStateLimits, NumbersAtTheEdgesOfADoubleAreKeptAsTheSavedStateGivesThemBack)
{
    openPage();
    call("setParamValue", "[1, 80]"); // Decay
    runBlock(*processor);
    EXPECT_EQ(call("setState", R"([{"limit": 1.7976931348623157e308, "below": -1.7976931348623157e308,
                                    "zero": -0.0, "tiny": 5e-324, "digits": 0.30000000000000004, "whole": 7}])"),
              juce::var("true"));
    EXPECT_EQ(call("setUIState", "[[1.7976931348623157e308, 2.5]]"), juce::var("true"));
    EXPECT_EQ(countOccurrences(data.logText(), "plug-in state from the page: 2 numbers beyond what a saved state "
                                               "can hold clamped to +-1.797693134862315e308"),
              1);
    EXPECT_EQ(countOccurrences(data.logText(), "UI state from the page: 1 number beyond"), 1);

    const auto kept = processor->getPluginData().getPluginState();
    EXPECT_EQ(static_cast<double>(kept["limit"]), 1.797693134862315e308);
    EXPECT_EQ(static_cast<double>(kept["below"]), -1.797693134862315e308);
    EXPECT_TRUE(std::signbit(static_cast<double>(kept["zero"])));
    EXPECT_EQ(static_cast<double>(kept["tiny"]), 5e-324);
    EXPECT_EQ(static_cast<double>(kept["digits"]), 0.3);
    EXPECT_TRUE(kept["whole"].isInt());

    const auto saved = save(*processor);
    auto fresh = makeProcessor();
    fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(countOccurrences(data.logText(), "State refused"), 0);
    EXPECT_FLOAT_EQ(plainValue(*fresh, "Decay"), 80.0f);
    EXPECT_EQ(juce::JSON::toString(fresh->getPluginData().getPluginState(), true), juce::JSON::toString(kept, true));
    EXPECT_EQ(juce::JSON::toString(fresh->getPluginData().getUIState(), true), "[1.797693134862315e308, 2.5]");
    EXPECT_TRUE(save(*fresh) == saved);
}

// The same numbers in a host's blob: the page's states and the program
// record's values are kept as the next saved blob gives them back, so that
// blob restores and saves again byte for byte.
TEST_F(PageStateLimits, ABlobWithNumbersAtTheEdgesOfADoubleComesBackAndSavesAgainUnchanged)
{
    openPage();
    call("setParamValue", "[1, 80]"); // Decay
    runBlock(*processor);
    restoreReplacingFrom("state_ui", R"("state_ui": [1.7976931348623157e308, -0.0, 0.30000000000000004],
               "state_plugin": {"below": -1.7976931348623157e308, "a\u0000b": 1},
               "program": {"type": 1, "index": -1, "name": "User/Edge",
                           "values": {"Decay": 1.7976931348623157e308, "Width": 5e-324}})");
    const auto log = data.logText();
    EXPECT_EQ(countOccurrences(log, "State refused"), 0);
    EXPECT_EQ(countOccurrences(log, "State: UI state: 1 number beyond"), 1);
    EXPECT_EQ(countOccurrences(log, "State: plug-in state: 1 number beyond"), 1);
    EXPECT_EQ(countOccurrences(log, "State: program values: 1 number beyond"), 1);
    EXPECT_EQ(juce::JSON::toString(processor->getPluginData().getUIState(), true),
              "[1.797693134862315e308, -0.0, 0.3]");
    EXPECT_EQ(juce::JSON::toString(processor->getPluginData().getPluginState(), true),
              R"({"below": -1.797693134862315e308, "a": 1})");
    EXPECT_EQ(static_cast<double>(processor->getPluginData().getProgramVar()["values"]["Decay"]),
              1.797693134862315e308);

    const auto first = save(*processor);
    auto fresh = makeProcessor();
    fresh->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    EXPECT_EQ(countOccurrences(data.logText(), "State refused"), 0);
    EXPECT_FLOAT_EQ(plainValue(*fresh, "Decay"), 80.0f);
    EXPECT_TRUE(save(*fresh) == first);
}

TEST_F(PageStateLimits, StatesTheNextLoadCouldNotCarryAreRefusedWhenSent)
{
    openPage();
    EXPECT_EQ(call("setState", R"([{"kept": 1}])"), juce::var("true"));
    EXPECT_EQ(call("setUIState", R"([{"kept": 2}])"), juce::var("true"));

    // One byte over the share; and a text of 2 MiB of "é" that the blob
    // writes as \u00e9, three times as long as the page sent it.
    const juce::String eAcute = juce::String::charToString(static_cast<juce::juce_wchar>(0xe9));
    const struct
    {
        const char* label;
        juce::String argumentsJson;
        std::string reason;
    } cases[] = {
        {"one byte too many", "[" + juce::JSON::toString(textTakingBytes(QV::maxPageStateBytes + 1)) + "]",
         "6291457 bytes as saved, more than 6291456"},
        {"grows when saved", "[\"" + juce::String::repeatedString(eAcute, 1 << 20) + "\"]",
         "6291458 bytes as saved, more than 6291456"},
        // 2 elements and 1 + 2,047 + 1 + 2,046 object members: 4,097 values.
        {"one value too many",
         "[[{\"a\": " + objectWithMembers(2047, 8, 'a') + "}, {\"b\": " + objectWithMembers(2046, 8, 'b') + "}]]",
         "more than 4096 values"},
        {"4,097 array elements", "[[" + juce::String::repeatedString("0,", 4096) + "0]]", "more than 4096 values"},
        // 4,095 names of 16 bytes and one of 17: 65,537 bytes.
        {"one byte of member names too many", "[" + withOneMore(objectWithMembers(4095, 16, 'a'), 17) + "]",
         "more than 65536 bytes of member names as saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* native : {"setState", "setUIState"}) {
            const std::string what = std::string(native) == "setState" ? "plug-in state" : "UI state";
            const std::string line = what + " from the page refused: " + c.reason;
            const int before = countOccurrences(data.logText(), line);
            EXPECT_EQ(call(native, c.argumentsJson), juce::var(false)) << native;
            EXPECT_EQ(countOccurrences(data.logText(), line), before + 1) << native;
        }
    }
    EXPECT_EQ(juce::JSON::toString(processor->getPluginData().getPluginState(), true), R"({"kept": 1})");
    EXPECT_EQ(juce::JSON::toString(processor->getPluginData().getUIState(), true), R"({"kept": 2})");
}

// The most values every part of the blob may hold, with names as long as
// the parts' shares of name bytes allow: the program record restored from a
// blob, the two states sent by the page; all of it is saved and comes back
// whole with the session.
TEST_F(PageStateLimits, StatesAndProgramRecordAtTheirMemberLimitsComeBackWithTheWholeSession)
{
    openPage();
    call("setParamValue", "[1, 80]"); // Decay
    runBlock(*processor);

    // The program record's values: one object of 4,096 members.
    restoreReplacingFrom("program", userProgramWithValues(objectWithMembers(4096, 15, 'v')));
    ASSERT_EQ(processor->getPluginData().getProgramVar()["values"].getDynamicObject()->getProperties().size(), 4096);

    // The page's states: 4,096 members in one object, with names of 16
    // bytes (65,536 in all), and 2 + 2 x 2,047 with names of 16 bytes.
    const std::string state = objectWithMembers(4096, 16, 's');
    const std::string uiState =
        "{\"a\": " + objectWithMembers(2047, 16, 'a') + ", \"b\": " + objectWithMembers(2047, 16, 'b') + "}";
    EXPECT_EQ(call("setState", juce::String("[") + state + "]"), juce::var("true"));
    EXPECT_EQ(call("setUIState", juce::String("[") + uiState + "]"), juce::var("true"));

    const auto full = save(*processor);
    auto fresh = makeProcessor();
    fresh->setStateInformation(full.getData(), static_cast<int>(full.getSize()));
    EXPECT_FLOAT_EQ(plainValue(*fresh, "Decay"), 80.0f);
    EXPECT_EQ(juce::JSON::toString(fresh->getPluginData().getPluginState(), true),
              juce::JSON::toString(juce::JSON::parse(state), true));
    EXPECT_EQ(juce::JSON::toString(fresh->getPluginData().getUIState(), true),
              juce::JSON::toString(juce::JSON::parse(uiState), true));
    EXPECT_EQ(juce::JSON::toString(fresh->getPluginData().getProgramVar(), true),
              juce::JSON::toString(processor->getPluginData().getProgramVar(), true));
    EXPECT_EQ(countOccurrences(data.logText(), "refused"), 0);
    EXPECT_EQ(countOccurrences(data.logText(), "State: "), 0);
}

// A program record whose names take more than their share of the next
// blob's names is left as it was, with the reason in the log; the rest of
// the blob is restored.
TEST_F(PageStateLimits, AProgramRecordBeyondItsShareOfNameBytesIsLeftAsItWas)
{
    openPage();
    const auto before = juce::JSON::toString(processor->getPluginData().getProgramVar(), true);
    // The record's own names take 19 bytes; 4,096 of 16 bytes make 65,555.
    restoreReplacingFrom("program", userProgramWithValues(objectWithMembers(4096, 16, 'v')));
    EXPECT_EQ(juce::JSON::toString(processor->getPluginData().getProgramVar(), true), before);
    EXPECT_EQ(countOccurrences(data.logText(), "State: program record with more than 65536 bytes of member names as "
                                               "saved; left as it was"),
              1);
    EXPECT_EQ(countOccurrences(data.logText(), "State refused"), 0);
}

// A value inside a native call sits three levels deep in the page's message
// (message, payload, params), which may nest 64 deep: 61 levels is the
// deepest the page can store, and it comes back.
TEST_F(PageStateLimits, TheDeepestStateThePageCanSendComesBack)
{
    openPage();
    EXPECT_EQ(call("setState", "[" + nested(61) + "]"), juce::var("true"));
    const auto saved = save(*processor);
    auto fresh = makeProcessor();
    fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(juce::JSON::toString(fresh->getPluginData().getPluginState(), true),
              juce::JSON::toString(juce::JSON::parse(nested(61)), true));

    const int before = countOccurrences(data.logText(), "page message refused: JSON nested deeper than 64 levels");
    record->callNative("setState", "[" + nested(62) + "]", 99);
    EXPECT_EQ(countOccurrences(data.logText(), "page message refused: JSON nested deeper than 64 levels"), before + 1);
    EXPECT_EQ(juce::JSON::toString(processor->getPluginData().getPluginState(), true),
              juce::JSON::toString(juce::JSON::parse(nested(61)), true));
}

// The rule itself: a state may nest one level less than the blob's 64 and
// take its share of the blob as the blob writes it.
TEST(PageStateRule, DepthAndSizeAsTheBlobWritesThem)
{
    EXPECT_EQ(QV::checkPageState(juce::JSON::parse(juce::String::repeatedString("[", 63) + "1" +
                                                   juce::String::repeatedString("]", 63))),
              "");
    // JUCE's parser reads any depth; the rule counts levels itself.
    EXPECT_EQ(QV::checkPageState(juce::JSON::parse(juce::String::repeatedString("[", 64) + "1" +
                                                   juce::String::repeatedString("]", 64))),
              "nested deeper than 63 levels");
    EXPECT_EQ(QV::checkPageState(juce::JSON::parse(juce::String::repeatedString("{\"a\":", 64) + "1" +
                                                   juce::String::repeatedString("}", 64))),
              "nested deeper than 63 levels");
    EXPECT_FALSE(QV::nestsDeeperThan(juce::var(5), 0));
    EXPECT_TRUE(QV::nestsDeeperThan(juce::JSON::parse("[]"), 0));
    EXPECT_FALSE(QV::nestsDeeperThan(juce::JSON::parse("[[], {\"a\": 1}]"), 2));
    EXPECT_TRUE(QV::nestsDeeperThan(juce::JSON::parse("[[], {\"a\": []}]"), 2));

    // {"a": [1, 2]} as a member of the blob, indented two spaces deeper than
    // the blob's members, with CR LF line ends:
    // "{" CRLF, 4 spaces "\"a\": [" CRLF, 6 spaces "1," CRLF, 6 spaces "2" CRLF,
    // 4 spaces "]" CRLF, 2 spaces "}": 3 + 12 + 10 + 9 + 7 + 3 = 44 bytes.
    EXPECT_EQ(QV::blobMemberBytes(juce::JSON::parse(R"({"a": [1, 2]})")), 44u);
    EXPECT_EQ(QV::blobMemberBytes(juce::var()), 4u);     // null
    EXPECT_EQ(QV::blobMemberBytes(juce::var("ab")), 4u); // "ab"
    EXPECT_EQ(QV::blobMemberBytes(juce::var("\n")), 4u); // "\n"
    EXPECT_EQ(QV::blobMemberBytes(juce::var(0.5)), 3u);  // 0.5
}

// The saved blob carries such a member byte for byte as counted.
TEST_F(PageStateLimits, TheBlobWritesAStateAsItWasCounted)
{
    processor->setPluginState(juce::JSON::parse(R"({"a": [1, 2]})"));
    const auto saved = save(*processor);
    const std::string text(static_cast<const char*>(saved.getData()), saved.getSize());
    const std::string member = "\"state_plugin\": {\r\n    \"a\": [\r\n      1,\r\n      2\r\n    ]\r\n  }";
    EXPECT_NE(text.find(member), std::string::npos) << text.substr(0, 2000);
}

// The patch's own state is far inside the share the blob keeps for it.
TEST_F(PageStateLimits, ThePatchStateIsFarInsideItsShare)
{
    runBlock(*processor);
    const auto saved = save(*processor);
    const auto blob = nlohmann::json::parse(std::string(static_cast<const char*>(saved.getData())));
    const auto prt = juce::var(juce::String::fromUTF8(blob.at("prt").get<std::string>().c_str()));
    EXPECT_LT(QV::blobMemberBytes(prt), QV::maxPatchStateBytes / 8);
}

// The largest object, the object members in all, the values below the
// outermost one (members and array elements) and the longest member name of
// a JSON value.
struct JsonShape
{
    std::size_t largestObject = 0;
    std::size_t members = 0;
    std::size_t values = 0;
    std::size_t longestName = 0;

    explicit JsonShape(const nlohmann::json& value) { add(value); }

    void add(const nlohmann::json& value)
    {
        if (value.is_object()) {
            largestObject = std::max(largestObject, value.size());
            members += value.size();
            values += value.size();
            for (auto it = value.begin(); it != value.end(); ++it) {
                longestName = std::max(longestName, it.key().size());
                add(*it);
            }
        } else if (value.is_array()) {
            values += value.size();
            for (const auto& element : value)
                add(element);
        }
    }
};

// What the plug-in itself writes, a state blob with its patch state and a
// program file, holds at most an eighth of the members and values the
// readers take and names of at most a quarter of the length the patch
// state's reader takes.
TEST_F(PageStateLimits, WhatThePlugInWritesIsFarInsideTheMemberLimits)
{
    openPage();
    runBlock(*processor);
    const auto saved = save(*processor);
    const auto blob = nlohmann::json::parse(std::string(static_cast<const char*>(saved.getData())));
    const JsonShape blobShape(blob);
    EXPECT_LE(blobShape.largestObject * 8, QV::maxOutsideJsonObjectMembers);
    EXPECT_LE(blobShape.values * 8, QV::maxOutsideJsonValues);

    const JsonShape patch(nlohmann::json::parse(blob.at("prt").get<std::string>()));
    EXPECT_GT(patch.members, 0u);
    EXPECT_LE(patch.values * 8, QV::maxOutsideJsonValues);
    EXPECT_LE(patch.largestObject * 8, QV::maxPatchStateObjectMembers);
    EXPECT_LE(patch.members * 8, QV::maxPatchStateMembers);
    EXPECT_LE(patch.longestName * 4, QV::maxPatchStateNameBytes);

    ASSERT_TRUE(call("exportPluginProgram", R"(["User/Shape"])").isObject());
    const JsonShape program(nlohmann::json::parse(testsupport::readTextFile(data.programs() / "Shape.qvp")));
    EXPECT_GT(program.members, 0u);
    EXPECT_LE(program.largestObject * 8, QV::maxOutsideJsonObjectMembers);
}

} // namespace

} // namespace page_state_limits_test
