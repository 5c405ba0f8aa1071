/*
 * Checks how a page path becomes a resource, a MIME type and log rows. The fixture gives
 * `QV::getResource` three callbacks: a lookup in a fixture table, live data that a flag turns on,
 * and a log that collects rows. Two tests go through that function with a real browser component,
 * one asks the component for relative paths, and one checks the extension table alone. The flag
 * and the rows are fixture members that the callbacks read and write, so a loop over cases sets
 * them afresh for each path.
 */
#include "FakeWebViewPeer.h"
#include "FixtureResources.h"

#include "editor/JuceWebBrowserComponent.h"
#include "editor/ResourceProvider.h"

#include <gtest/gtest.h>

#include <string_view>

namespace resource_provider_test {

namespace {

using QV::JuceWebBrowserComponent;

// The fixture table's files (tests/resources/fixtures/page).
constexpr std::string_view vrbHtml = "<!DOCTYPE html><title>fixture page</title>\n";
constexpr std::string_view mainLiteJs = "import \"./VRB.js\";\n";
constexpr std::string_view indexJs = "export const fixture = \"index\";\n";
constexpr std::string_view rotaryJs = "export const fixture = \"rotary\";\n";
constexpr std::string_view coolveticaWoff = "wOFF fixture font\n";

struct LogRow
{
    juce::String message;
    int level;
    juce::String category;
};

// `logged` lists the expected messages in order; an empty list means the request must stay silent.
// `mimeType` is compared only when there is a resource.
struct PathCase
{
    const char* path;
    bool withDrawData;
    std::optional<std::string_view> bytes; // no value: no resource
    const char* mimeType;
    std::vector<std::string_view> logged;
};

struct ResourceProviderTest : ::testing::Test
{
    // Declared before `browser`: members are built in order and destroyed in reverse, so JUCE is
    // up for the component's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    JuceWebBrowserComponent browser{JuceWebBrowserComponent::Options()};
    std::vector<LogRow> rows;
    bool withDrawData = false;

    QV::ResourceSources sources()
    {
        QV::ResourceSources s;
        s.lookup = FixtureResources::getNamedResource;
        s.dynamicData = [this](const juce::String& name) -> std::optional<juce::var> {
            // The name comes without its leading slash. Any name but this one has no live data, so
            // "/x.json" finds nothing even with the flag on.
            if (name != "draw.json" || !withDrawData)
                return std::nullopt;
            // The second number has 18 decimals, more than the served text keeps, so that its
            // rounding to 0.123456789012346 can be seen.
            return juce::JSON::parse(R"({"peak": {"dry": [0.5, 0.123456789012345678]}})");
        };
        s.log = [this](const juce::String& message, int level, const juce::String& category) {
            rows.push_back({message, level, category});
        };
        return s;
    }

    // The view points into the resource's own bytes and is valid only as long as `r` is.
    static std::string_view text(const QV::WebView::Resource& r)
    {
        return {reinterpret_cast<const char*>(r.data.data()), r.data.size()};
    }
};

TEST_F(ResourceProviderTest, AnswersEachPathFromTheTableOrTheLiveData)
{
    // A miss is logged for the svg and for "VRB.HTML", whose case differs from the table's, while
    // favicon.ico and the two .json paths miss silently. The woff file is found but has an empty
    // MIME type.
    const PathCase cases[] = {
        {"/", false, vrbHtml, "text/html", {}},
        {"", false, vrbHtml, "text/html", {}},
        {"index.js", false, vrbHtml, "text/html", {}}, // no "/": the root path does not occur
        {"/lib/js/QV/components/QVRotary.js", false, rotaryJs, "text/javascript", {}},
        {"/QVRotary.js", false, rotaryJs, "text/javascript", {}},
        {"/lib/js/juce/index.js", false, indexJs, "text/javascript", {}},
        {"/js/main-lite.js", false, mainLiteJs, "text/javascript", {}},
        {"/lib/font/Coolvetica.woff", false, coolveticaWoff, "", {}},
        {"/img/compass.svg", false, std::nullopt, "", {"Failed to load resource img/compass.svg"}},
        {"/VRB.HTML", false, std::nullopt, "", {"Failed to load resource VRB.HTML"}},
        {"/favicon.ico", false, std::nullopt, "", {}},
        {"/x.json", true, std::nullopt, "", {}},
        {"/draw.json", false, std::nullopt, "", {}},
    };
    for (const auto& c : cases) {
        rows.clear();
        withDrawData = c.withDrawData;
        const auto answer = QV::getResource(browser, c.path, sources());
        // Ends the test on a mismatch, because `*c.bytes` below is read whenever there is an
        // answer.
        ASSERT_EQ(answer.has_value(), c.bytes.has_value()) << c.path;
        if (answer) {
            EXPECT_EQ(text(*answer), *c.bytes) << c.path;
            EXPECT_EQ(answer->mimeType, c.mimeType) << c.path;
        }
        // The counts must agree before the loop uses the index of one list in the other.
        ASSERT_EQ(rows.size(), c.logged.size()) << c.path;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].message, juce::String(c.logged[i].data(), c.logged[i].size())) << c.path;
            EXPECT_EQ(rows[i].level, 2) << c.path;
            EXPECT_EQ(rows[i].category, "UI") << c.path;
        }
    }
}

TEST_F(ResourceProviderTest, ServesDrawDataAsOneLineOfJsonWhileThereIsSome)
{
    withDrawData = true;
    const auto answer = QV::getResource(browser, "/draw.json", sources());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->mimeType, "application/json");
    const auto json = text(*answer);
    EXPECT_EQ(json.find('\n'), std::string_view::npos) << json;
    EXPECT_NE(json.find("0.123456789012346"), std::string_view::npos) << json; // 15 decimal places
    const auto parsed = juce::JSON::parse(juce::String(json.data(), json.size()));
    // 0.5 is exact in binary, so it survives the trip through text and needs no tolerance.
    EXPECT_EQ(static_cast<double>(parsed["peak"]["dry"][0]), 0.5);
    EXPECT_TRUE(rows.empty());
}

TEST_F(ResourceProviderTest, RelativePathIsTheTextAfterTheRootPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/lib/js/load.js", "lib/js/load.js"},
        {"/", "VRB.html"},
        {"", "VRB.html"},
        {"VRB.html", "VRB.html"},
        {"lib", "VRB.html"},
    };
    for (const auto& [path, relative] : cases)
        EXPECT_EQ(browser.getRelativePath(path), relative) << path;
    EXPECT_EQ(JuceWebBrowserComponent::getRootURL(), "juce://juce.backend/");
}

TEST(MimeForExtension, HoldsThirteenTypesAndNothingElse)
{
    // "HTML" repeats a type to show that case is ignored here. An unknown extension gives an empty
    // string, not a null pointer, which `EXPECT_STREQ` would tell apart.
    const std::pair<const char*, const char*> cases[] = {
        {"htm", "text/html"},
        {"html", "text/html"},
        {"HTML", "text/html"},
        {"txt", "text/plain"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"svg", "image/svg+xml"},
        {"ico", "image/vnd.microsoft.icon"},
        {"json", "application/json"},
        {"png", "image/png"},
        {"css", "text/css"},
        {"map", "application/json"},
        {"js", "text/javascript"},
        {"woff2", "font/woff2"},
        {"woff", ""},
        {"bino", ""},
        {"", ""},
    };
    for (const auto& [extension, mime] : cases)
        EXPECT_STREQ(QV::getMimeForExtension(extension), mime) << extension;
}

} // namespace

} // namespace resource_provider_test
