// Hostile input against every plain reader of outside data: the runtime's
// preset readers, the state blob and program readers and the program paths.
// Built also with AddressSanitizer and UndefinedBehaviorSanitizer, where a
// memory fault or undefined behaviour stops the run.

#include "plugin/core/state/PluginState.h"
#include "plugin/core/state/ProgramFiles.h"

#include "runtime/PatchStateJson.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace hostile_input_test {

namespace {

using nlohmann::json;

// The "prt" member is a string that holds JSON of its own, hence the double escaping. The text
// ends at its closing brace with no white space after it, so a cut of even one byte leaves the
// object open; EveryTruncationIsRefused depends on that.
const std::string validBlob =
    "{\r\n  \"prt\": \"{\\\"Decay\\\":{\\\"value\\\":2.5},\\\"__sps\\\":{\\\"OUT\\\":null}}\",\r\n"
    "  \"ui_w\": 817,\r\n  \"ui_skin\": 0,\r\n  \"state_ui\": {\"a\": [1, 2]},\r\n"
    "  \"state_plugin\": null,\r\n  \"program\": {\"type\": 0, \"index\": 0, \"name\": "
    "\"Factory/Default\", \"values\": {\"Decay\": 2.5}}\r\n}";

// Mixes a list of sub-states, null sub-states, nested "__sps" and a binary buffer, so that cutting
// it at each length stops the reader inside each of these forms. Like validBlob, it must end at
// its closing brace.
const std::string validPreset = R"({"Decay":{"value":2.5},"__sps":{"p_obj-226":[{"a":null},{"b":{"value":1.0}}],)"
                                R"("OUT":{"__sps":{"EQ":null}}},"buf":{"binary":true,"data":"AAECAw==","type":null}})";

// The raw engine is reduced with % instead of going through a standard distribution: the sequence
// of std::mt19937 is fixed by the standard, that of a distribution is not. A seed therefore names
// the same blobs on every run and platform, and a failure can be repeated.
std::vector<std::string> randomBlobs(unsigned seed, int count, std::size_t maxLength)
{
    std::mt19937 random(seed);
    std::vector<std::string> blobs;
    for (int i = 0; i < count; ++i) {
        // Adding 1 makes maxLength itself reachable: 2048 gives lengths from 0 to 2048, so empty
        // blobs can occur too.
        std::string blob(random() % (maxLength + 1), '\0');
        for (char& c : blob)
            c = static_cast<char>(random() & 0xFF);
        blobs.push_back(std::move(blob));
    }
    return blobs;
}

// Random texts made of JSON's own characters, so that the parsers get deep
// into their work before they fail.
std::vector<std::string> jsonishBlobs(unsigned seed, int count, std::size_t maxLength)
{
    // Characters listed more than once, such as the quote, are drawn more often. The draw below
    // uses sizeof minus 1 to leave out the literal's closing NUL.
    static const char alphabet[] = "{}[]\":,0123456789.eE-+ tfnrulsa\\/u\"prtvalue";
    std::mt19937 random(seed);
    std::vector<std::string> blobs;
    for (int i = 0; i < count; ++i) {
        std::string blob(random() % (maxLength + 1), ' ');
        for (char& c : blob)
            c = alphabet[random() % (sizeof alphabet - 1)];
        blobs.push_back(std::move(blob));
    }
    return blobs;
}

// A refusal has two halves: no restore, and an error text that tells why. The blob goes in by
// pointer and size, so NUL bytes inside it reach the reader.
void expectRefused(const std::string& blob, const std::string& label)
{
    const auto result = QV::readPluginStateBlob(blob.data(), blob.size());
    EXPECT_FALSE(result.restore) << label;
    EXPECT_FALSE(result.error.empty()) << label;
}

// Control for the truncation test: if the whole blob were refused as well, every cut of it would
// be refused for the wrong reason.
TEST(HostileStateBlob, TheValidBlobReads)
{
    const auto result = QV::readPluginStateBlob(validBlob.data(), validBlob.size());
    ASSERT_TRUE(result.restore) << result.error;
    EXPECT_NE(result.restore->preset, nullptr);
}

// Many cases put a faulty patch state behind a usable width, UI state and program. The expected
// result is still no restore at all, so a bad "prt" must not let the other members through.
TEST(HostileStateBlob, MalformedBlobsAreRefusedWhole)
{
    const std::string deepArrays(100 * 1024, '[');
    // 20,000 repeats of a five-character opening make 100,000 bytes of objects that never close.
    const std::string deepObjects = [] {
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += "{\"a\":";
        return text;
    }();
    // Ends right after the "prt" key, so each case adds the value and the closing brace. Brackets
    // placed in that value are string content to the outer text; the depth of the patch state has
    // to be checked again on the decoded string.
    const std::string prtOf = R"({"ui_w": 900, "state_ui": {"x": 1}, "program": {"type": 1}, "prt": )";
    // The cases that start with "prt": "null" would read without their one fault, since "null" is
    // an accepted empty patch state; the refusal thus comes from the text, escape, control
    // character or size after it. In the NUL case the valid blob follows the NUL and must not be
    // found, because reading ends at the first NUL.
    const std::pair<std::string, std::string> corpus[] = {
        {"100 KB of [", deepArrays},
        {"deep objects", deepObjects},
        {"deep inside the patch state", prtOf + "\"" + std::string(100 * 1024, '[') + "\"}"},
        {"patch state just too deep", prtOf + "\"" + std::string(65, '[') + std::string(65, ']') + "\"}"},
        {"empty patch state", prtOf + "\"\"}"},
        {"patch state an array", prtOf + "\"[1,2]\"}"},
        {"patch state a text", prtOf + "\"\\\"text\\\"\"}"},
        {"patch state a number", prtOf + "\"5\"}"},
        {"patch state not a string", prtOf + "5}"},
        {"patch state an object member", prtOf + R"({"Decay": {"value": 1.0}}})"},
        {"patch state value a text", prtOf + R"("{\"Decay\":{\"value\":\"x\"}}"})"},
        {"patch state value a list", prtOf + R"("{\"Decay\":{\"value\":[1,2]}}"})"},
        {"patch state value null", prtOf + R"("{\"Decay\":{\"value\":null}}"})"},
        {"patch state deep value a text", prtOf + R"("{\"__sps\":{\"p\":[{\"q\":{\"value\":true}}]}}"})"},
        {"patch state value too large", prtOf + R"("{\"Decay\":{\"value\":1e999}}"})"},
        {"patch state mixed list", prtOf + R"("{\"a\":[1,\"x\"]}"})"},
        {"patch state bad base64", prtOf + R"("{\"b\":{\"binary\":true,\"data\":\"@@@\"}}"})"},
        {"patch state bad channel count",
         prtOf +
             R"("{\"b\":{\"binary\":true,\"data\":\"\",\"type\":{\"type\":\"Float32AudioBuffer\",\"channels\":-1,\"samplerate\":1}}}"})"},
        {"patch state truncated", prtOf + R"("{\"Decay\":{\"value\":2.5"})"},
        {"no patch state", R"({"ui_w": 900, "state_ui": {}})"},
        {"not an object", "[1,2,3]"},
        {"a number", "1e300"},
        {"a text", "\"prt\""},
        {"empty", ""},
        {"only a NUL", std::string(1, '\0') + validBlob},
        {"invalid UTF-8", R"({"prt": "null", "state_ui": ")" + std::string("\xC0\xAF\xFF") + "\"}"},
        {"lone surrogate", R"({"prt": "null", "state_ui": "\ud800"})"},
        {"trailing text", validBlob + " {}"},
        {"control character in a string", R"({"prt": "null", "state_ui": ")" + std::string(1, '\x01') + "\"}"},
        {"single quotes", "{'prt': 'null'}"},
        {"too large", R"({"prt": "null", "state_ui": ")" + std::string(QV::maxStateBlobBytes, 'x') + "\"}"},
    };
    for (const auto& [label, blob] : corpus)
        expectRefused(blob, label);

    // The pointer and the size are checked separately: a null pointer with a size of 100 must not
    // be read, and a size of 0 means empty even if valid text lies behind the pointer.
    EXPECT_FALSE(QV::readPluginStateBlob(nullptr, 100).restore);
    EXPECT_FALSE(QV::readPluginStateBlob(validBlob.data(), 0).restore);
}

TEST(HostileStateBlob, EveryTruncationIsRefused)
{
    // Runs from 0 to one byte short of the whole; the full length is left out because it reads.
    for (std::size_t length = 0; length < validBlob.size(); ++length)
        expectRefused(validBlob.substr(0, length), "first " + std::to_string(length) + " bytes");
}

TEST(HostileStateBlob, RandomBytesNeverCrashAndRarelyRead)
{
    // The seeds are fixed, so the count of 0 below is a repeatable result and not a matter of
    // luck. Changing a seed, a count or a length draws other texts, and the expectation has to be
    // checked anew.
    std::size_t read = 0;
    for (const std::string& blob : randomBlobs(1u, 300, 2048))
        read += QV::readPluginStateBlob(blob.data(), blob.size()).restore ? 1u : 0u;
    for (const std::string& blob : jsonishBlobs(2u, 300, 512))
        read += QV::readPluginStateBlob(blob.data(), blob.size()).restore ? 1u : 0u;
    EXPECT_EQ(read, 0u); // none of them is an object with a usable "prt"

    // Random bytes inside a well-formed blob's patch state.
    for (const std::string& noise : jsonishBlobs(3u, 300, 256)) {
        // Dumping through the library escapes the quotes and backslashes of the noise, so the
        // outer blob stays well formed and only the inner patch state is random. The arguments ask
        // for compact output and for replacing invalid UTF-8 instead of throwing.
        const std::string blob =
            json{{"prt", noise}, {"ui_w", 900}}.dump(-1, ' ', false, json::error_handler_t::replace);
        const auto result = QV::readPluginStateBlob(blob.data(), blob.size());
        // Both outcomes are allowed, because noise can happen to be a usable patch state. If it
        // reads, the width must arrive unchanged: 900 lies between the clamping limits of 545 and
        // 1308.
        if (result.restore) {
            EXPECT_EQ(result.restore->editorWidth, 900);
        }
    }
}

// Texts that reached a recursive parser through the editor's readers (the
// update reply, the page's messages, the web view program's frames) and the
// numbers that parser wrapped. The editor's one reader parses through
// parseOutsideOrderedJson; each text is refused, or read at its true value.
TEST(HostileOutsideJson, NestingBombsAndCutTextsAreRefusedBeforeParsing)
{
    // Leaves the "params" list open, three levels deep, so the brackets a case adds count on top
    // of these.
    const std::string invoke = R"({"eventId":"__juce__invoke","payload":{"name":"setState","params":[)";
    const std::pair<std::string, std::string> corpus[] = {
        {"update reply of 65,536 [", std::string(65536, '[')},
        {"frame header of 59,000 [", std::string(59000, '[')},
        {"page message of 100,000 [", std::string(100000, '[')},
        // A single-quoted string hid the brackets after it from the old
        // depth check; no JSON reader here takes single quotes.
        {"single-quoted quote before 100,000 [", invoke + "'\"'," + std::string(100000, '[')},
        {"single-quoted quote before 65 levels",
         invoke + "'\"'," + std::string(65, '[') + std::string(65, ']') + R"(],"resultId":1}})"},
        // A UTF-8 lead byte cut off at the end of the text.
        {"cut-off UTF-8 sequence", "\xfb\x7b"},
        {"cut-off UTF-8 sequence in a string", "\"\xfb"},
        {"number beyond a double", "1e2222222222"},
        {"negative number beyond a double", "[-1e2222222222]"},
        {"number beyond a double in an object", R"({"data": {"version": 1e2222222222}})"},
    };
    for (const auto& [label, text] : corpus) {
        // Declared inside the loop so that a message left by the previous case cannot satisfy the
        // check for a text.
        std::string error;
        EXPECT_FALSE(QV::parseOutsideOrderedJson(text, error)) << label;
        EXPECT_FALSE(error.empty()) << label;
    }
    // The unclosed brackets would fail in a parser too, but with a syntax message. Getting the
    // depth message shows that the nesting check came first.
    std::string error;
    EXPECT_FALSE(QV::parseOutsideOrderedJson(std::string(65536, '['), error));
    EXPECT_EQ(error, "JSON nested deeper than 64 levels");
}

TEST(HostileOutsideJson, WholeNumbersBeyondSixtyFourBitsReadAsTheNearestDouble)
{
    // JUCE's parser wrapped 99999999999999999999 to 7766279631452241919.
    std::string error;
    // Both numbers exceed the largest unsigned 64-bit value, about 1.8e19. Near 1e20 neighbouring
    // doubles lie 16,384 apart, so 99999999999999999999, one less than 1e20, rounds to exactly
    // 1e20.
    const auto read = QV::parseOutsideOrderedJson("[99999999999999999999, -99999999999999999999]", error);
    ASSERT_TRUE(read) << error;
    // The type is checked first because get<double>() also converts integers and would not show
    // that the value was held as one.
    ASSERT_TRUE((*read)[0].is_number_float());
    EXPECT_EQ((*read)[0].get<double>(), 1e20);
    EXPECT_EQ((*read)[1].get<double>(), -1e20);
}

// The runtime's readers behind the blob: a nesting bomb is refused before
// parsing, everything else fails with an exception of the library's kinds
// (or reads) and never crashes.
TEST(HostileRuntimeReaders, NestingIsCheckedBeforeParsing)
{
    // The third text opens 601 levels, one object and 600 lists, to show that the limit also holds
    // well below the 100 KB bombs and across mixed brackets.
    const std::string bombs[] = {std::string(100 * 1024, '['), std::string(100 * 1024, '{'),
                                 "{\"a\":" + std::string(600, '[')};
    for (const std::string& bomb : bombs) {
        EXPECT_THROW(PRT::checkJsonNesting(bomb), PRT::JsonDepthError);
        EXPECT_THROW(PRT::parsePatcherState(bomb), PRT::JsonDepthError);
        // A fresh list for each bomb: after the exception it must still be empty, so a refused
        // text leaves no partial presets with the caller.
        PRT::NamedPresetList presets;
        EXPECT_THROW(PRT::parseNamedPresets(bomb, presets), PRT::JsonDepthError);
        EXPECT_TRUE(presets.empty());
    }
    // Brackets inside a string are content and add no depth, however many there are.
    EXPECT_NO_THROW(PRT::checkJsonNesting("\"" + std::string(100 * 1024, '[') + "\""));
    // Closing brackets without an opening one must not push the depth below zero, where an
    // unsigned counter would wrap to a huge value. The text is not valid JSON, but that is for the
    // parser to say; this check looks at depth alone.
    EXPECT_NO_THROW(PRT::checkJsonNesting(std::string(100 * 1024, ']')));
}

TEST(HostileRuntimeReaders, WrongTypesTruncationsAndNoiseFailCleanly)
{
    // The last two entries have the shape of a named preset list with a wrong name or preset type;
    // the others aim at the patcher state reader. Both readers get every text.
    std::vector<std::string> corpus = {
        "",
        "[1,2]",
        "\"text\"",
        "5",
        "true",
        R"({"a":[1,"x"]})",
        R"({"a":{"binary":true,"data":"@"}})",
        R"({"a":{"binary":true,"data":"A"}})",
        R"({"a":{"binary":true,"data":"","type":{"type":5}}})",
        R"({"a":{"binary":true,"data":"","type":{"type":"Float64AudioBuffer","channels":1e300,"samplerate":"x"}}})",
        R"([{"name":5,"preset":{}}])",
        R"([{"name":"a","preset":[1]}])"};
    for (std::size_t length = 0; length < validPreset.size(); ++length)
        corpus.push_back(validPreset.substr(0, length));
    for (std::string& blob : randomBlobs(4u, 200, 512))
        corpus.push_back(std::move(blob));
    for (std::string& blob : jsonishBlobs(5u, 400, 256))
        corpus.push_back(std::move(blob));

    // Counts failures of parsePatcherState only; the result of parseNamedPresets is not counted.
    std::size_t failures = 0;
    for (const std::string& text : corpus) {
        try {
            const auto tree = PRT::parsePatcherState(text);
            EXPECT_NE(tree, nullptr);
        } catch (const std::exception&) {
            ++failures;
        }
        // A try block of its own, so that an exception from the first reader does not skip the
        // second. Anything not derived from std::exception would escape both handlers and fail the
        // test.
        try {
            PRT::NamedPresetList presets;
            PRT::parseNamedPresets(text, presets);
        } catch (const std::exception&) {
        }
    }
    // A lower bound and not an exact count, since some noise may be valid. It catches a reader
    // that has started to accept nearly everything.
    EXPECT_GT(failures, corpus.size() / 2);
    EXPECT_NE(PRT::parsePatcherState(validPreset), nullptr);
}

TEST(HostileProgramFiles, ProgramTextsFailCleanly)
{
    // The last text overflows a double, so it could become infinity if a reader let it through.
    std::vector<std::string> corpus = {std::string(100 * 1024, '['), "[1,2]", "\"text\"", "", "{\"Decay\": 1e999}"};
    for (std::string& blob : randomBlobs(6u, 200, 512))
        corpus.push_back(std::move(blob));
    for (std::string& blob : jsonishBlobs(7u, 200, 256))
        corpus.push_back(std::move(blob));
    for (const std::string& text : corpus) {
        std::string error;
        const auto values = QV::parseProgramValues(text, error);
        // Either values or an error text: a refusal without a reason fails here. Values that do
        // come back must be finite.
        EXPECT_TRUE(values.has_value() || !error.empty());
        if (values) {
            for (const auto& [name, value] : *values)
                EXPECT_TRUE(std::isfinite(value)) << name;
        }
    }
}

// Random names against the path checks: whatever is accepted resolves below
// the folder, and reading, deleting and revealing random names changes no file.
TEST(HostileProgramFiles, RandomNamesStayInsideAndTouchNothing)
{
    testsupport::TempFolder temp;
    const auto root = temp.path() / "programs";
    testsupport::writeTextFile(root / "Dark.qvp", "{}");
    testsupport::writeTextFile(root / "a" / "b.qvp", "{}");
    testsupport::writeTextFile(temp.path() / "outside.qvp", "{}");
    // The link inside the program folder points to its parent, so a name such as "up/outside"
    // leads to a real file outside the root unless links are resolved before the check.
    std::filesystem::create_symlink(temp.path(), root / "up");
    QV::ProgramFolder programs(root);
    // Taken after the ProgramFolder is built, so anything its constructor does is not counted as a
    // change.
    const auto before = testsupport::snapshotTree(temp.path());
    const auto canonicalRoot = std::filesystem::canonical(root);

    std::mt19937 random(8u);
    // Holds a NUL in the middle. sizeof counts past it, where strlen would stop and leave out the
    // characters behind it.
    static const char alphabet[] = "./\\~a\0b\n:Uuser";
    std::vector<std::string> names;
    for (const std::string& blob : randomBlobs(9u, 200, 64))
        names.push_back(blob);
    for (int i = 0; i < 2000; ++i) {
        std::string name(random() % 24, ' ');
        for (char& c : name)
            c = alphabet[random() % (sizeof alphabet - 1)];
        // Each name is tried with and without the "User/" prefix, as pure noise would seldom form
        // the prefix and get as far as the path checks behind it. With the 200 blobs this makes
        // 4,200 names.
        names.push_back("User/" + name);
        names.push_back(name);
    }
    // Reports success without starting anything, so that revealing a name opens no window during
    // the test.
    const QV::ProcessLauncher launcher = [](const std::vector<std::string>&) { return true; };
    for (const std::string& name : names) {
        if (const auto file = programs.getProgramFile(QV::getProgramFileName(name))) {
            const std::string path = file->string();
            // Compares one character more than the root, the separator. With a root of
            // "/t/programs", the path "/t/programs2/x" would pass a bare prefix check but fails
            // this one, and so does the root itself.
            EXPECT_EQ(path.compare(0, canonicalRoot.string().size() + 1, canonicalRoot.string() + "/"), 0) << path;
        }
        static_cast<void>(programs.readUserProgram(name));
        static_cast<void>(programs.revealUserProgram(name, launcher));
        // Deleting the two real programs by their proper names would rightly change the tree.
        // Other spellings such as "User/a//b" are not skipped, so a deletion through one of them
        // shows in the last comparison.
        if (name != "User/Dark" && name != "User/a/b")
            static_cast<void>(programs.deleteUserProgram(name));
    }
    // Covers the whole temporary folder and not just the program folder, so a change made outside
    // through the link is seen too.
    EXPECT_EQ(testsupport::snapshotTree(temp.path()), before);
}

} // namespace

} // namespace hostile_input_test
