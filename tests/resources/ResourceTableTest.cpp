/*
 * Checks embedded resources from the naming rules up to the tables the plugin carries. The first
 * tests pin down the hash, the step from file name to resource name, and which file names are
 * allowed. The next ones look names up in a small fixture table, where getNamedResource returns a
 * pointer and sets the size through its reference argument, or gives null and 0. The last ones
 * apply the same rules to the plugin's own table and to the web view's separate one.
 */
#include "FixtureResources.h"
#include "VRBResources.h"
#include "WebViewResources.h"
#include "resources/ResourceNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace resource_table_test {

namespace {

struct HashCase {
    std::string_view name;
    std::uint32_t hash;
};

// Each step computes hash * 31 + byte modulo 2^32, with the byte taken as signed. That has to hold
// on platforms where plain char is unsigned as well: "a\xE9" gives 3007 - 23 = 2984 = 0xba8, while
// an unsigned byte would give 3007 + 233 = 3240 = 0xca8.
TEST(ResourceNameHash, MultipliesByThirtyOneOverSignedBytesAndWraps)
{
    const HashCase cases[] = {
        {"VRB_html", 0x4d6fa744u},
        {"mainlite_js", 0x72e6a2a1u},
        {"index_js", 0x06b4bfd6u},
        {"hrtf_music_hd_44100_bino", 0x1cb91b1cu},
        {"Aa_js", 0x03c181a8u},
        {"BB_js", 0x03c181a8u},
        {"", 0u},
        {"\xE9", 0xffffffe9u},  // 0xE9 counts as -23
        {"a\xE9", 0x00000ba8u}, // 97 * 31 - 23
    };
    for (const auto& c : cases)
        EXPECT_EQ(VRB::resourceNameHash(c.name), c.hash) << c.name;
}

// Dropping hyphens lets two file names share one resource name: a-b.js and ab.js both give ab_js,
// which the generator refuses.
TEST(ResourceName, TurnsDotsIntoUnderscoresAndDropsHyphens)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"main-lite.js", "mainlite_js"},
        {"VRBLayout-lite.js", "VRBLayoutlite_js"},
        {"lit.min.js", "lit_min_js"},
        {"win-rotary.png", "winrotary_png"},
        {"hrtf_music_hd_44100.bino", "hrtf_music_hd_44100_bino"},
        {"EXEPixelPerfectEdited.woff2", "EXEPixelPerfectEdited_woff2"},
    };
    for (const auto& [fileName, name] : cases)
        EXPECT_EQ(VRB::resourceNameFor(fileName), name) << fileName;
}

// The first character must be a letter or an underscore, so the empty name, a digit, a dot and a
// hyphen fail there; further on, a slash or a blank fails.
TEST(ResourceName, AcceptsOnlyPlainFileNames)
{
    const std::pair<std::string_view, bool> cases[] = {
        {"VRB.html", true}, {"_x", true},     {"a-b.c_d9", true},     {"", false},       {"1st.js", false},
        {".hidden", false}, {"-x.js", false}, {"lib/js/a.js", false}, {"a b.js", false}, {"\xC3\xA9.js", false},
    };
    for (const auto& [fileName, valid] : cases)
        EXPECT_EQ(VRB::isValidResourceFileName(fileName), valid) << fileName;
}

struct FoundCase {
    const char* name;
    std::string_view bytes;
};

TEST(NamedResource, GivesEachFileOfTheTableByItsName)
{
    const FoundCase cases[] = {
        {"VRB_html", "<!DOCTYPE html><title>fixture page</title>\n"},
        {"mainlite_js", "import \"./VRB.js\";\n"},
        {"index_js", "export const fixture = \"index\";\n"},
        {"QVRotary_js", "export const fixture = \"rotary\";\n"},
        {"Coolvetica_woff", "wOFF fixture font\n"},
        {"hrtf_music_hd_44100_bino", "fixture HRIR set 44100\n"},
        {"Aa_js", "export const fixture = \"Aa\";\n"},
    };
    for (const auto& c : cases) {
        // -1 is no valid size, so the call has to set it.
        int size = -1;
        const char* data = FixtureResources::getNamedResource(c.name, size);
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_EQ(std::string_view(data, static_cast<std::size_t>(size)), c.bytes) << c.name;
        // A terminating zero follows the bytes and is not counted in size, so text files can be
        // read as C strings.
        EXPECT_EQ(data[size], '\0') << c.name;
    }
}

TEST(NamedResource, GivesNothingForNamesOutsideTheTable)
{
    // "BB_js" has the hash of "Aa_js", which is in the table.
    const char* const cases[] = {nullptr, "", "hrtf_music_hd_32000_bino", "BB_js", "VRB_HTML", "VRB.html", "VRB_htm"};
    // A look-up by hash alone would return Aa.js for BB_js, so the name itself has to be compared
    // too. Case counts, and the file name VRB.html is not the resource name.
    for (const char* name : cases) {
        // Starts non-zero, so the zero expected below must come from the call.
        int size = 7;
        EXPECT_EQ(FixtureResources::getNamedResource(name, size), nullptr) << (name ? name : "null");
        EXPECT_EQ(size, 0) << (name ? name : "null");
    }
}

TEST(NamedResource, ListsNamesAndFileNamesInTableOrder)
{
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"hrtf_music_hd_44100_bino", "hrtf_music_hd_44100.bino"},
        {"Coolvetica_woff", "Coolvetica.woff"},
        {"index_js", "index.js"},
        {"QVRotary_js", "QVRotary.js"},
        {"Aa_js", "Aa.js"},
        {"mainlite_js", "main-lite.js"},
        {"VRB_html", "VRB.html"},
    };
    // Stops here on a different size, since the loop indexes expected by the table's own size.
    ASSERT_EQ(FixtureResources::namedResourceListSize, static_cast<int>(std::size(expected)));
    for (int i = 0; i < FixtureResources::namedResourceListSize; ++i) {
        // The two lists are parallel: index i stands for the same file in both.
        EXPECT_EQ(FixtureResources::namedResourceList[i], expected[i].first) << i;
        EXPECT_EQ(FixtureResources::originalFilenames[i], expected[i].second) << i;
    }
}

} // namespace

namespace {

TEST(PluginResources, HoldTheFiftyOneFilesInTableOrder)
{
    const std::string_view expected[] = {
        "hrtf_music_hd_44100.bino",
        "hrtf_music_hd_48000.bino",
        "hrtf_music_hd_88200.bino",
        "hrtf_music_hd_96000.bino",
        "hrtf_music_hd_192000.bino",
        "trash.svg",
        "copy.svg",
        "folder.svg",
        "reload.svg",
        "EXEPixelPerfectEdited.woff2",
        "win-rotary.png",
        "Coolvetica.woff",
        "stainless_steel.jpg",
        "logo.svg",
        "save.svg",
        "next.svg",
        "previous.svg",
        "quorrel.svg",
        "noise.jpg",
        "resizer-nw-se.svg",
        "ItemCollection.js",
        "UI.js",
        "check_native_interop.js",
        "QVHeader.js",
        "QVDialog.js",
        "QVRotaryStyleCompass.js",
        "QVRotaryStyleEQ.js",
        "QVRotaryStyleOBQ.js",
        "QVRotaryStyleDefault.js",
        "QVRadioStyleDefault.js",
        "QVRadioStyleOBZ.js",
        "QVRadioStyleOBQ.js",
        "QVElement.js",
        "utils.js",
        "Plugin.js",
        "index.js",
        "QVLayout.js",
        "stackBlur.js",
        "lit.min.js",
        "QVRotary.js",
        "QVRadioGroup.js",
        "QVButton.js",
        "JuceParam.js",
        "QV.js",
        "VRBLayout-lite.js",
        "VRB.js",
        "VRB.css",
        "QV.css",
        "main-lite.js",
        "load.js",
        "VRB.html",
    };
    // The literal equals the number of names above; with a longer table the loop would read past
    // expected.
    ASSERT_EQ(BinaryData::namedResourceListSize, 51);
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i) {
        EXPECT_EQ(BinaryData::originalFilenames[i], expected[i]) << i;
        // The name list is checked against the naming rule instead of a second written list:
        // VRBLayout-lite.js must appear as VRBLayoutlite_js.
        EXPECT_EQ(BinaryData::namedResourceList[i], VRB::resourceNameFor(expected[i])) << i;
        int size = 0;
        EXPECT_NE(BinaryData::getNamedResource(BinaryData::namedResourceList[i], size), nullptr) << expected[i];
        EXPECT_GT(size, 0) << expected[i];
    }
}

struct ScriptCase {
    const char* name;
    // A piece of text that must occur somewhere in the script.
    std::string_view holds;
};

TEST(PluginResources, HoldTheBridgeScriptsAndTheWebViewItsBackend)
{
    const ScriptCase page[] = {
        {"check_native_interop_js", "window.__JUCE__"},
        {"index_js", "export function getNativeFunction(name)"},
        {"load_js", "function getJuceData(name)"},
    };
    for (const auto& [name, holds] : page) {
        int size = 0;
        const char* data = BinaryData::getNamedResource(name, size);
        ASSERT_NE(data, nullptr) << name;
        EXPECT_NE(std::string_view(data, static_cast<std::size_t>(size)).find(holds), std::string_view::npos) << name;
    }
    int size = 0;
    // The backend script belongs to the web view's own table, so the page's table must not answer
    // for it.
    EXPECT_EQ(BinaryData::getNamedResource("juce_backend_js", size), nullptr);
    const char* backend = WebViewResources::getNamedResource("juce_backend_js", size);
    ASSERT_NE(backend, nullptr);
    EXPECT_NE(std::string_view(backend, static_cast<std::size_t>(size))
                  .find("function vrbCreateJuceBackend(postMessage, initialisationData)"),
              std::string_view::npos);
    EXPECT_EQ(WebViewResources::namedResourceListSize, 1);
}

} // namespace

} // namespace resource_table_test
