/*
 * Checks the conversion of a patcher state tree to JSON text and back, the reading of named preset
 * lists, the copying of one tree into another and the hashing of parameter ids. Much of it is
 * table driven: a row fills or parses a fresh tree and compares the result with a fixed text.
 * Parsed trees are mostly judged by serialising them again, so a change in the writer can also
 * break the reader's rows. Failures are turned into strings by one helper and matched by a part of
 * the message. The tests share no trees, so they can run in any order.
 */
#include "runtime/PatchStateJson.h"

#include "testsupport/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace patch_state_json_test {

using namespace PRT;
using nlohmann::json;

namespace {

// Runs `f` and returns the text of the exception it throws ("" for none).
std::string errorOf(const std::function<void()>& f)
{
    // Catches what derives from std::exception; anything else passes through and fails the test.
    // Callers take "" to mean that nothing was thrown, so an exception with an empty text would
    // look like success.
    try {
        f();
    } catch (const std::exception& e) {
        // The text is copied into the returned string before the handler ends and the exception
        // object goes away.
        return e.what();
    }
    return "";
}

// Puts a text at the top level and a double one level down, so the copy tests can tell the kind
// that is dropped from the kind that is carried over. Asking for the sub-state is what creates it.
void fillDecayPreset(PatcherState& tree)
{
    tree.addString("__presetid", "prt");
    tree.getSubState("Decay")->addDouble("value", 2.5);
}

} // namespace

// ---- writing ------------------------------------------------------------------

TEST(PatchStateJsonWrite, PinnedTexts)
{
    // The fill function gets an empty tree, and the text must match the writer's output in full,
    // including member order and the absence of spaces.
    struct Case {
        const char* name;
        std::function<void(PatcherState&)> fill;
        const char* text;
    };
    // A tree with nothing to write gives "null", not "{}". A float is widened before it is
    // printed, so 0.1f shows the digits of its double value, 0.10000000149011612. JSON has no form
    // for infinity or not-a-number, so both become null while their member stays.
    const Case cases[] = {
        {"empty tree", [](PatcherState&) {}, "null"},
        {"preset id and a parameter", fillDecayPreset, R"({"Decay":{"value":2.5},"__presetid":"prt"})"},
        {"float widened", [](PatcherState& t) { t.addFloat("f", 0.1f); }, R"({"f":0.10000000149011612})"},
        {"whole double keeps .0", [](PatcherState& t) { t.addDouble("d", 2.0); }, R"({"d":2.0})"},
        {"unsigned 32", [](PatcherState& t) { t.addUInt32("u", 7); }, R"({"u":7})"},
        {"unsigned 64", [](PatcherState& t) { t.addUInt64("u", 18446744073709551615ull); },
         R"({"u":18446744073709551615})"},
        {"not a number", [](PatcherState& t) { t.addDouble("n", std::nan("")); }, R"({"n":null})"},
        {"infinity", [](PatcherState& t) { t.addDouble("i", std::numeric_limits<double>::infinity()); },
         R"({"i":null})"},
        {"kinds not written",
         [](PatcherState& t) {
             // None of these kinds leaves a member behind, not even a null one, so the text is the
             // same as for an empty tree.
             t.addBool("b", true);
             t.addRawValue("r", RawValue{1});
             t.addPointer("p", &t);
             t.addDataRef("d", DataRef());
             t.addBlockRecord("k", BlockRecord());
             t.addMemoryBlock("m", MemoryBlockPtr(allocateZeroedBlock(4)));
             EXPECT_THROW(t.getDouble("e"), std::bad_variant_access); // leaves an empty value
         },
         "null"},
        {"empty list is null", [](PatcherState& t) { t.addList("l", list()); }, R"({"l":null})"},
        {"list",
         [](PatcherState& t) {
             t.addList("l", list{1.0, 0.5, -3.0});
         },
         R"({"l":[1.0,0.5,-3.0]})"},
        {"empty sub-state", [](PatcherState& t) { t.getSubState("c"); }, R"({"c":null})"},
        {"state list",
         [](PatcherState& t) {
             // Asking for index 1 is enough to create that element. It is empty and so written as
             // null, which keeps its place in the array.
             t.getSubStateAt("s", 0)->addDouble("value", 1.0);
             t.getSubStateAt("s", 1);
         },
         R"({"s":[{"value":1.0},null]})"},
        {"empty state list",
         [](PatcherState& t) {
             // Asking for an element would create one, so a list with none is made by hand: the
             // double only claims the name, then its holder is replaced. Such a member is left out
             // altogether, whereas an empty number list is written as null.
             t.addDouble("x", 1.0);
             *t.findValue("x") = ValueHolder(std::make_shared<StateListMap>());
         },
         "null"},
        {"member order is byte order",
         [](PatcherState& t) {
             // Added out of order on purpose. The bytes are B = 0x42, _ = 0x5F, a = 0x61 and b =
             // 0x62, so capitals come first and the underscore falls between the two cases.
             t.addDouble("b", 1.0);
             t.addDouble("_", 2.0);
             t.addDouble("B", 3.0);
             t.addDouble("a", 4.0);
         },
         R"({"B":3.0,"_":2.0,"a":4.0,"b":1.0})"},
        {"utf-8 stays as it is", [](PatcherState& t) { t.addString("t", "caf\xc3\xa9"); }, "{\"t\":\"caf\xc3\xa9\"}"},
        {"empty buffer", [](PatcherState& t) { t.addBuffer("b", SerializedBuffer()); },
         R"({"b":{"binary":true,"data":"","type":{"type":"Untyped"}}})"},
        {"audio buffer",
         [](PatcherState& t) {
             // The size counts bytes, and the writer does not ask for whole frames: two float
             // channels would need 8 bytes a frame, yet 3 are accepted. Three bytes fill four
             // base64 symbols exactly, so no padding appears.
             SerializedBuffer b(DataType{DataType::Float32AudioBuffer, 2, 48000}, 3);
             b.data[0] = 'f';
             b.data[1] = 'o';
             b.data[2] = 'o';
             t.addBuffer("b", std::move(b));
         },
         R"({"b":{"binary":true,"data":"Zm9v","type":{"channels":2,"samplerate":48000.0,"type":"Float32AudioBuffer"}}})"},
        {"typed array buffer",
         [](PatcherState& t) {
             // The single byte is not set here and is expected to be zero: its 8 bits are filled
             // up to two symbols, "AA", and padded with "==". The 3 and the 1 in the data type do
             // not show in the text, because channels and sample rate are written for audio types
             // only.
             t.addBuffer("b", SerializedBuffer(DataType{DataType::TypedArray, 3, 1}, 1));
         },
         R"({"b":{"binary":true,"data":"AA==","type":{"type":"TypedArray"}}})"},
        {"unknown buffer type",
         [](PatcherState& t) {
             // A type number the writer does not know gives a null type and no error; the rest of
             // the buffer is still written.
             t.addBuffer("b", SerializedBuffer(DataType{3, 0, 0}, 0));
         },
         R"({"b":{"binary":true,"data":"","type":null}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adding never overwrites, so a tree reused between rows would keep old members and hide
        // new ones of the same name.
        PatcherState tree;
        c.fill(tree);
        EXPECT_EQ(serializePatcherState(tree), c.text);
    }
}

// The writer takes the list's size and asks for the indices from 0 up to it, whatever indices
// really exist. Here the size is 1 and the one element sits at index 2, so index 0 is asked for,
// found missing and created empty, and the 1.0 never reaches the text.
TEST(PatchStateJsonWrite, StateListWritesElementsZeroToSizeMinusOne)
{
    PatcherState tree;
    tree.getSubStateAt("s", 2)->addDouble("value", 1.0);
    // One element, at index 2: the writer reads index 0 and creates it.
    EXPECT_EQ(serializePatcherState(tree), R"({"s":[null]})");
    // The size was 1 before writing, so serialising can change the tree it is given.
    EXPECT_EQ(tree.findValue("s")->getStateListSize(), 2u);
}

// Adding a text does not check its bytes; a bad one comes to light when the tree is serialised.
TEST(PatchStateJsonWrite, InvalidUtf8FailsWithTheLibrarysError)
{
    PatcherState tree;
    // 0xFF can occur nowhere in UTF-8, so the byte itself is invalid.
    tree.addString("t", "a\xff");
    EXPECT_NE(errorOf([&] { serializePatcherState(tree); }).find("invalid UTF-8 byte at index "), std::string::npos);
    PatcherState cut;
    // 0xC3 opens a two-byte sequence. With the string ending there it is incomplete rather than
    // invalid, which has a message of its own.
    cut.addString("t", "a\xc3");
    EXPECT_NE(errorOf([&] { serializePatcherState(cut); }).find("incomplete UTF-8 string; last byte: 0x"),
              std::string::npos);
}

// ---- reading ------------------------------------------------------------------

TEST(PatchStateJsonRead, TextInTreeOrErrorOut)
{
    // An empty error marks a row that must succeed. Failure rows have a null third field, which
    // must not be read.
    struct Case {
        const char* text;
        const char* error;   // substring of the failure, or "" for success
        const char* written; // serialisation of the resulting tree on success
    };
    // Numbers come back as doubles, so 1 is written as 1.0 and 18446744073709551615 is rounded to
    // 1.8446744073709552e+19. The first element decides what an array is: ["x",1] is dropped
    // without an error, but [1,"x"] counts as a number list and fails at its second element. An
    // object is a buffer only if "binary" is the boolean true; with 1 it stays a plain sub-state.
    // A channel count of 2.9 is cut to 2, yet -0.5 is refused although cutting it would give 0.
    const Case cases[] = {
        {"null", "", "null"},
        {"[]", "", "null"},
        {"{}", "", "null"},
        {R"({"a":1})", "", R"({"a":1.0})"},
        {R"({"a":-2,"b":3.5,"c":18446744073709551615})", "", R"({"a":-2.0,"b":3.5,"c":1.8446744073709552e+19})"},
        {R"({"f":0.10000000149011612})", "", R"({"f":0.10000000149011612})"},
        {R"({"s":"prt"})", "", R"({"s":"prt"})"},
        {R"({"t":true,"f":false,"n":null})", "", "null"},
        {R"({"c":null})", "", "null"},
        {R"({"l":[]})", "", "null"},
        {R"({"l":[1,2.5]})", "", R"({"l":[1.0,2.5]})"},
        {R"({"a":["x",1]})", "", "null"},
        {R"({"a":[true]})", "", "null"},
        {R"({"s":[{"v":1},null,[],{"w":2}]})", "", R"({"s":[{"v":1.0},null,null,{"w":2.0}]})"},
        {R"({"Decay":{"value":2.5},"__presetid":"prt"})", "", R"({"Decay":{"value":2.5},"__presetid":"prt"})"},
        {R"({"a":{"binary":1,"data":"AAAA"}})", "", R"({"a":{"binary":1.0,"data":"AAAA"}})"},
        {R"({"a":{"binary":true,"data":"AAAA"}})", "",
         R"({"a":{"binary":true,"data":"AAAA","type":{"type":"Untyped"}}})"},
        {R"({"a":{"binary":true,"data":5}})", "", R"({"a":{"binary":true,"data":"","type":{"type":"Untyped"}}})"},
        {R"({"a":{"binary":true,"type":{"type":"Float32AudioBuffer","samplerate":48000,"channels":2}}})", "",
         R"({"a":{"binary":true,"data":"","type":{"channels":2,"samplerate":48000.0,"type":"Float32AudioBuffer"}}})"},
        {R"({"a":{"binary":true,"type":{"type":"Float64AudioBuffer","samplerate":44100,"channels":2.9}}})", "",
         R"({"a":{"binary":true,"data":"","type":{"channels":2,"samplerate":44100.0,"type":"Float64AudioBuffer"}}})"},
        {R"({"a":{"binary":true,"type":{"type":"TypedArray"}}})", "",
         R"({"a":{"binary":true,"data":"","type":{"type":"TypedArray"}}})"},
        {R"({"a":{"binary":true,"type":{"type":"Other"}}})", "",
         R"({"a":{"binary":true,"data":"","type":{"type":"Untyped"}}})"},
        // Failures.
        {R"({"a":[1,"x"]})", "type must be number, but is string", nullptr},
        {R"({"a":{"binary":true,"type":{"type":"Float32AudioBuffer","samplerate":48000}}})",
         "type must be number, but is null", nullptr},
        {R"({"a":{"binary":true,"type":{"type":"Float32AudioBuffer","channels":2}}})",
         "type must be number, but is null", nullptr},
        {R"({"a":{"binary":true,"type":{"type":5}}})", "type must be string, but is number", nullptr},
        {R"({"a":{"binary":true,"type":{}}})", "type must be string, but is null", nullptr},
        {R"({"a":{"binary":true,"data":"AAA"}})",
         "parse error: codec expects padded input string but padding was invalid", nullptr},
        {R"({"a":{"binary":true,"data":"A"}})",
         "invalid number of symbols in last base64 block: found 1, expected 2 or 3", nullptr},
        {R"({"a":{"binary":true,"data":"AA!="}})", "parse error: character [", nullptr},
        {R"({"a":{"binary":true,"type":{"type":"Float32AudioBuffer","samplerate":1,"channels":-1}}})",
         "channel count out of range", nullptr},
        {R"({"a":{"binary":true,"type":{"type":"Float32AudioBuffer","samplerate":1,"channels":-0.5}}})",
         "channel count out of range", nullptr},
        {R"({"a":{"binary":true,"type":{"type":"Float32AudioBuffer","samplerate":1,"channels":1e300}}})",
         "channel count out of range", nullptr},
        {"5", "cannot use key() for non-object iterators", nullptr},
        {"[1]", "cannot use key() for non-object iterators", nullptr},
        {R"({"s":[{"b":1},2]})", "cannot use key() for non-object iterators", nullptr},
        {R"({"a":1} x)", "parse error", nullptr},
        {R"({"a":)", "parse error", nullptr},
        {"", "parse error", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PatcherStateUniquePtr tree;
        // A throw skips the assignment, so the tree is still null in failure rows.
        const std::string error = errorOf([&] { tree = parsePatcherState(c.text); });
        if (*c.error == '\0') {
            ASSERT_EQ(error, "");
            // Must come before the dereference below. A failed ASSERT leaves the whole test, so
            // the rows after it are not run.
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(serializePatcherState(*tree), c.written);
        } else {
            // The actual message is printed on a mismatch, as the find result alone would not show
            // it.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(tree, nullptr);
        }
    }
}

TEST(PatchStateJsonRead, ReadsBackAsDoublesTextsListsAndBuffers)
{
    PatcherStateUniquePtr tree =
        parsePatcherState(R"({"f":0.10000000149011612,"u":7,"s":"prt","l":[1,2],"b":{"binary":true,"data":"AAAA"}})");
    // Exact comparison works because the decimal text has enough digits to give back the very
    // double that 0.1f widens to.
    EXPECT_EQ(tree->getDouble("f"), static_cast<double>(0.1f));
    EXPECT_EQ(tree->getDouble("u"), 7.0);
    EXPECT_STREQ(tree->getString("s"), "prt");
    EXPECT_EQ(tree->getList("l"), (list{1.0, 2.0}));
    const SerializedBuffer& buffer = tree->getBuffer("b");
    EXPECT_EQ(buffer.type.type, DataType::Untyped);
    // Four base64 symbols of 6 bits make 24 bits, hence 3 bytes. The check has to stop the test,
    // since index 2 is read below.
    ASSERT_EQ(buffer.size, 3u);
    EXPECT_EQ(buffer.data[0], 0);
    EXPECT_EQ(buffer.data[2], 0);
}

// A failed read is not undone: a caller that passes its own tree keeps whatever was added before
// the error. "0" (0x30) sorts before "a" and "s", so it is in, and "s" is never reached.
TEST(PatchStateJsonRead, IntoATargetKeepsWhatWasAddedBeforeTheFailingMember)
{
    PatcherState target;
    const std::string error =
        errorOf([&] { jsonToPatcherState(json::parse(R"({"a":[1,"x"],"0":1,"s":[{"b":1},2]})"), target); });
    // Members in byte order: "0" is added, "a" fails before anything of it is added.
    EXPECT_NE(error.find("type must be number, but is string"), std::string::npos);
    EXPECT_TRUE(target.containsValue("0"));
    EXPECT_FALSE(target.containsValue("a"));
    EXPECT_FALSE(target.containsValue("s"));

    PatcherState other;
    EXPECT_NE(errorOf([&] {
                  jsonToPatcherState(json::parse(R"({"s":[{"b":1},2]})"), other);
              }).find("cannot use key() for non-object iterators"),
              std::string::npos);
    // State lists grow while they are read, unlike number lists, which are added once complete.
    // Element 0 has been filled, and element 1 was created before its value 2 was rejected, so it
    // stays behind empty.
    EXPECT_EQ(other.findValue("s")->getStateListSize(), 2u);
    EXPECT_EQ(other.getSubStateAt("s", 0)->getDouble("b"), 1.0);
    EXPECT_TRUE(other.getSubStateAt("s", 1)->isEmpty());
}

// A name already in the target wins: the 2 for "a" is dropped without an error, while "b" is new
// and goes in. To load fresh values, start from an empty tree.
TEST(PatchStateJsonRead, ReadIsInsertOnly)
{
    PatcherState target;
    target.addDouble("a", 1.0);
    jsonToPatcherState(json::parse(R"({"a":2,"b":3})"), target);
    EXPECT_EQ(target.getDouble("a"), 1.0);
    EXPECT_EQ(target.getDouble("b"), 3.0);
}

// Uses only kinds that come back unchanged. An unsigned 7 would be written as 7, read as a double
// and then written as 7.0, so the two texts would differ.
TEST(PatchStateJsonRead, RoundTripOfATypicalPreset)
{
    PatcherState tree;
    tree.addString("__presetid", "prt");
    for (const char* name : {"Decay", "Amount", "Sphere"})
        tree.getSubState(name)->addDouble("value", 0.25);
    PatcherStateInterface* child = tree.getSubState("__sps")->getSubState("Blur~");
    child->getSubState("gain")->addDouble("value", -6.0);
    child->getSubStateAt("voices", 0)->addDouble("value", 1.0);
    child->getSubStateAt("voices", 1)->addDouble("value", 2.0);
    tree.addList("positions", list{0.0, 90.0, 180.0});
    tree.addBuffer("ir", SerializedBuffer(DataType{DataType::Float64AudioBuffer, 1, 96000.0}, 16));

    // Texts are compared instead of trees, which covers names, nesting, list order and buffer
    // bytes in one check.
    const std::string text = serializePatcherState(tree);
    PatcherStateUniquePtr back = parsePatcherState(text);
    EXPECT_EQ(serializePatcherState(*back), text);
}

// ---- bad input --------------------------------------------------------------------

TEST(PatchStateJsonBadInput, DeepNestingIsRefusedBeforeParsing)
{
    // These 102400 brackets are never closed, so the text is malformed as well. Getting the depth
    // error shows that nesting is judged before the parser can complain about the missing ends.
    const std::string deepArrays(100 * 1024, '[');
    EXPECT_THROW(parsePatcherState(deepArrays), JsonDepthError);

    // Well-formed this time, and made of objects, which must count towards the depth just as
    // arrays do.
    std::string deepObjects;
    for (int i = 0; i < 20000; ++i)
        deepObjects += R"({"a":)";
    deepObjects += "1";
    deepObjects += std::string(20000, '}');
    EXPECT_THROW(parsePatcherState(deepObjects), JsonDepthError);

    // The preset reader applies the same limit and must refuse the text before it appends
    // anything.
    NamedPresetList presets;
    EXPECT_THROW(parseNamedPresets(deepArrays, presets), JsonDepthError);
    EXPECT_TRUE(presets.empty());
}

TEST(PatchStateJsonBadInput, NestingLimitTable)
{
    // Wraps the number 1 in the given count of objects; a depth of 2 gives {"a":{"a":1}}.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += R"({"a":)";
        text += "1";
        text += std::string(static_cast<std::size_t>(depth), '}');
        return text;
    };
    // The limit is inclusive: a text exactly at the maximum is read, and one level more is
    // refused.
    EXPECT_NO_THROW(parsePatcherState(nested(kMaxStateJsonDepth)));
    EXPECT_THROW(parsePatcherState(nested(kMaxStateJsonDepth + 1)), JsonDepthError);
    // Brackets inside strings, escaped quotes included, do not count.
    const std::string inString = R"({"a":")" + std::string(1000, '[') + R"(\"[[[","b":1})";
    PatcherStateUniquePtr tree = parsePatcherState(inString);
    // Reading the member after the long string shows that the whole text was parsed, not just let
    // through by the depth check.
    EXPECT_EQ(tree->getDouble("b"), 1.0);
    // The check looks at depth alone. Surplus closing brackets do not trouble it; judging syntax
    // is left to the parser.
    EXPECT_NO_THROW(checkJsonNesting("]]]]{}"));
    EXPECT_THROW(checkJsonNesting("[[[", 2), JsonDepthError);
    // Four brackets are opened but never more than two at once, so closing one has to lower the
    // count again.
    EXPECT_NO_THROW(checkJsonNesting("[[]][[]]", 2));
}

// A value built in memory has not been through the check on text, so the reader has to count
// levels itself.
TEST(PatchStateJsonBadInput, DeepJsonValueIsRefusedByTheReader)
{
    json deep = 1;
    // Each turn moves the value so far into a new one-member object, ending one level past the
    // limit.
    for (int i = 0; i < kMaxStateJsonDepth + 1; ++i)
        deep = json{{"a", std::move(deep)}};
    PatcherState target;
    EXPECT_THROW(jsonToPatcherState(deep, target), JsonDepthError);
}

// ---- named presets ----------------------------------------------------------------

TEST(NamedPresets, ElementsTable)
{
    // The names are those expected in the list after the call, in failure rows too, because
    // presets are appended to the caller's list as they are read.
    struct Case {
        const char* text;
        const char* error;
        std::vector<std::string> names;
    };
    // Elements that are not objects, such as the 5, are skipped, and a missing "preset" is
    // accepted. An entry joins the list only once it has been read completely: a bad second name
    // leaves "A" in place, but a bad preset body keeps its own entry out even though its name was
    // fine.
    const Case cases[] = {
        {R"([{"name":"A","preset":{}},5,{"name":"B"}])", "", {"A", "B"}},
        {R"([{"preset":{}}])", "type must be string, but is null", {}},
        {R"([{"name":"A"},{"name":7}])", "type must be string, but is number", {"A"}},
        {R"({"x":{"name":"A"},"y":{"name":"B"}})", "", {"A", "B"}},
        // An object's member values are the elements: the text is skipped, the
        // object has no "name".
        {R"({"name":"Solo","preset":{"a":1}})", "type must be string, but is null", {}},
        {R"("text")", "", {}},
        {"null", "", {}},
        {"[", "parse error", {}},
        {R"([{"name":"A","preset":{"a":[1,"x"]}}])", "type must be number, but is string", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NamedPresetList presets;
        const std::string error = errorOf([&] { parseNamedPresets(c.text, presets); });
        if (*c.error == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        std::vector<std::string> names;
        for (const auto& entry : presets)
            names.push_back(entry->name);
        EXPECT_EQ(names, c.names);
    }
}

// A second call adds to the list and does not clear it, so presets from several texts can be
// gathered in one list. The slash in a name is kept as plain text, and an empty preset object
// gives an empty tree, not a null pointer.
TEST(NamedPresets, PresetsAreFilledAndAppended)
{
    NamedPresetList presets;
    parseNamedPresets(R"([{"name":"Factory/Default","preset":{"Decay":{"value":2.5}}}])", presets);
    parseNamedPresets(R"([{"name":"Second","preset":{}}])", presets);
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0]->name, "Factory/Default");
    EXPECT_EQ(presets[0]->preset->getSubState("Decay")->getDouble("value"), 2.5);
    EXPECT_TRUE(presets[1]->preset->isEmpty());
}

// ---- deep copy --------------------------------------------------------------------

TEST(CopyPatcherState, CopiesNumbersListsBuffersAndStructureButNotTexts)
{
    // The source mixes kinds that are copied with two that are not, texts and booleans, both at
    // the top level and inside a state list.
    PatcherState source;
    fillDecayPreset(source);
    source.addFloat("f", 0.5f);
    source.addUInt32("u32", 3);
    source.addUInt64("u64", 4);
    source.addBool("b", true);
    source.addList("l", list{1.0, 2.0});
    SerializedBuffer buffer(DataType{DataType::Float32AudioBuffer, 2, 48000.0}, 2);
    // A non-zero byte at the end shows whether the contents were copied and not just the size.
    buffer.data[1] = 9;
    source.addBuffer("buf", std::move(buffer));
    source.getSubStateAt("s", 0)->addDouble("value", 1.0);
    source.getSubStateAt("s", 1)->addString("name", "x");

    PatcherState target;
    copyPatcherState(source, target);
    EXPECT_FALSE(target.containsValue("__presetid"));
    EXPECT_FALSE(target.containsValue("b"));
    EXPECT_EQ(target.getSubState("Decay")->getDouble("value"), 2.5);
    // The copy keeps each number's own kind, unlike a trip through JSON, which turns them all into
    // doubles.
    EXPECT_EQ(target.getFloat("f"), 0.5f);
    EXPECT_EQ(target.getUInt32("u32"), 3u);
    EXPECT_EQ(target.getUInt64("u64"), 4u);
    EXPECT_EQ(target.getList("l"), (list{1.0, 2.0}));
    const SerializedBuffer& copied = target.getBuffer("buf");
    EXPECT_EQ(copied.type, (DataType{DataType::Float32AudioBuffer, 2, 48000.0}));
    ASSERT_EQ(copied.size, 2u);
    EXPECT_EQ(copied.data[1], 9);
    // The target must have its own bytes; with a shared pointer, a change to one tree's buffer
    // would show in the other.
    EXPECT_NE(copied.data, source.getBuffer("buf").data);
    EXPECT_EQ(target.findValue("s")->getStateListSize(), 2u);
    EXPECT_EQ(target.getSubStateAt("s", 0)->getDouble("value"), 1.0);
    // The element's only member was a text, so nothing of it is copied, but the element itself is
    // kept and the list has the same length as in the source.
    EXPECT_TRUE(target.getSubStateAt("s", 1)->isEmpty());

    // Deep: the copy shares no sub-state with the source.
    EXPECT_NE(target.getSubState("Decay"), source.getSubState("Decay"));
}

// Existing values win, but sub-states present on both sides are entered and not skipped: "value"
// stays 1.0 instead of becoming 2.5, and "other" is still added beside it.
TEST(CopyPatcherState, IsInsertOnlyAndMergesSubStates)
{
    PatcherState source;
    fillDecayPreset(source);
    source.getSubState("Decay")->addDouble("other", 3.0);
    PatcherState target;
    target.getSubState("Decay")->addDouble("value", 1.0);
    copyPatcherState(source, target);
    EXPECT_EQ(target.getSubState("Decay")->getDouble("value"), 1.0);
    EXPECT_EQ(target.getSubState("Decay")->getDouble("other"), 3.0);
}

// The copy has to cope with a target that keeps nothing, including the sub-state it asks for on
// the way.
TEST(CopyPatcherState, IntoTheDummyStoresNothing)
{
    PatcherState source;
    fillDecayPreset(source);
    PatcherStateDummy dummy;
    copyPatcherState(source, dummy);
    EXPECT_TRUE(dummy.isEmpty());
}

// ---- parameter ids ------------------------------------------------------------------

TEST(HashedParameterId, Table)
{
    // The hash is written in lower-case hex and filled with zeros to eight digits: "a" gives 0x61,
    // its character code, and so 00000061.
    const struct {
        const char* id;
        const char* text;
    } cases[] = {
        {"Decay", "hashed_0x971aaeda"},
        {"", "hashed_0x00000000"},
        {"a", "hashed_0x00000061"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeHashedParameterId(c.id), c.text) << c.id;
}

TEST(HashedParameterId, FromAParameterInterface)
{
    // Overrides just the id lookup, so the overload that takes an interface and an index must get
    // its text from there. Returning literals keeps the pointers valid after the call.
    class Ids : public testsupport::RecordingPatcher {
    public:
        Ids() : RecordingPatcher(2) {}
        PRT::ConstCharPointer getParameterId(PRT::ParameterIndex index) const override
        {
            return index == 0 ? "Decay" : "a";
        }
    };
    Ids ids;
    // These must equal the results for the same texts in the table above, so both overloads have
    // to hash alike.
    EXPECT_EQ(makeHashedParameterId(ids, 0), "hashed_0x971aaeda");
    EXPECT_EQ(makeHashedParameterId(ids, 1), "hashed_0x00000061");
}

} // namespace patch_state_json_test
