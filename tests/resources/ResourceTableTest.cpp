#include "FixtureResources.h"
#include "VRBResources.h"
#include "resources/ResourceNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

struct HashCase {
    std::string_view name;
    std::uint32_t hash;
};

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
        int size = -1;
        const char* data = FixtureResources::getNamedResource(c.name, size);
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_EQ(std::string_view(data, static_cast<std::size_t>(size)), c.bytes) << c.name;
        EXPECT_EQ(data[size], '\0') << c.name;
    }
}

TEST(NamedResource, GivesNothingForNamesOutsideTheTable)
{
    // "BB_js" has the hash of "Aa_js", which is in the table.
    const char* const cases[] = {nullptr, "", "hrtf_music_hd_32000_bino", "BB_js", "VRB_HTML", "VRB.html", "VRB_htm"};
    for (const char* name : cases) {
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
    ASSERT_EQ(FixtureResources::namedResourceListSize, static_cast<int>(std::size(expected)));
    for (int i = 0; i < FixtureResources::namedResourceListSize; ++i) {
        EXPECT_EQ(FixtureResources::namedResourceList[i], expected[i].first) << i;
        EXPECT_EQ(FixtureResources::originalFilenames[i], expected[i].second) << i;
    }
}

} // namespace

namespace {

TEST(PluginResources, HoldTheBridgeScriptsInManifestOrder)
{
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"check_native_interop_js", "window.__JUCE__"},
        {"index_js", "export function getNativeFunction(name)"},
        {"juce_backend_js", "function vrbCreateJuceBackend(postMessage, initialisationData)"},
    };
    int previous = -1;
    for (const auto& [name, holds] : expected) {
        const auto* const begin = BinaryData::namedResourceList;
        const auto* const end = begin + BinaryData::namedResourceListSize;
        const int index = static_cast<int>(std::find(begin, end, name) - begin);
        EXPECT_GT(index, previous) << name;
        previous = index;
        int size = 0;
        const char* data = BinaryData::getNamedResource(std::string(name).c_str(), size);
        ASSERT_NE(data, nullptr) << name;
        EXPECT_NE(std::string_view(data, static_cast<std::size_t>(size)).find(holds), std::string_view::npos) << name;
    }
}

} // namespace
