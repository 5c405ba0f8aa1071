/*
 * Checks how a list of files becomes an embedded resource table, and why some lists are refused.
 * Each test works in its own temporary folder: file() puts an input there and returns its path,
 * and the paths go either to planResourceTable, which fills the entries and returns a reason, or
 * to runResourceTableGenerator, which takes the table name, header path, source path and inputs as
 * arguments. An empty reason means the plan succeeded; the command reports through its return code
 * and the error stream.
 */
#include "ResourceTableGenerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace resource_generator_test {

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class ResourceGenerator : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name keep test processes that run side by side out of one
        // another's folders.
        folder = fs::temp_directory_path() / ("vrb-resources-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Writes `relative` with `bytes` (no file at all when `bytes` is empty
    // optional) and gives its path.
    fs::path file(const std::string& relative, const std::optional<std::string>& bytes = "x")
    {
        const auto path = folder / relative;
        if (bytes) {
            // Needed for names such as a/x.js, and for the first file after a test has removed the
            // whole folder.
            fs::create_directories(path.parent_path());
            // The temporary stream closes at the end of this statement, so the bytes are in the
            // file before its path is returned.
            std::ofstream(path, std::ios::binary) << *bytes;
        }
        return path;
    }

    fs::path folder;
};

struct Refusal {
    const char* what;
    // Given to the planner in this order; of two clashing files the later one is refused. An empty
    // string makes an empty file, nullopt makes none.
    std::vector<std::pair<std::string, std::optional<std::string>>> files;
    std::string refusedFile; // the file the reason must name
    std::vector<std::string> reasonHolds;
};

TEST_F(ResourceGenerator, RefusesATableThatCannotWorkNamingTheFile)
{
    // Aa and BB clash because 65 * 31 + 97 and 66 * 31 + 66 are both 2112 and the rest of the
    // names is equal. bmgkAFT sums to 21 * 2^32, which wraps to 0.
    const Refusal cases[] = {
        {"blank in the name", {{"ok.js", "x"}, {"bad name.js", "x"}}, "bad name.js", {"^[A-Za-z_][A-Za-z0-9._-]*$"}},
        {"leading digit", {{"1st.js", "x"}}, "1st.js", {"^[A-Za-z_][A-Za-z0-9._-]*$"}},
        {"leading dot", {{".htaccess", "x"}}, ".htaccess", {"^[A-Za-z_][A-Za-z0-9._-]*$"}},
        {"one mangled name", {{"a-b.js", "x"}, {"ab.js", "x"}}, "ab.js", {"ab_js", "a-b.js"}},
        {"one file name in two folders", {{"a/x.js", "x"}, {"b/x.js", "x"}}, "b/x.js", {"x_js", "a/x.js"}},
        {"one hash", {{"Aa.js", "x"}, {"BB.js", "x"}}, "BB.js", {"BB_js", "0x03c181a8", "Aa_js"}},
        {"hash 0", {{"bmgkAFT", "x"}}, "bmgkAFT", {"hashes to 0"}},
        {"empty file", {{"empty.js", ""}}, "empty.js", {"is empty"}},
        {"missing file", {{"missing.js", std::nullopt}}, "missing.js", {"cannot be read"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        std::vector<fs::path> paths;
        for (const auto& [relative, bytes] : c.files)
            paths.push_back(file(relative, bytes));
        std::vector<VRB::ResourceTableEntry> entries;
        const auto reason = VRB::planResourceTable(paths, entries);
        // In a clash the reason names both files, so the colon after the full path ties the
        // refusal to the right one.
        EXPECT_NE(reason.find((folder / c.refusedFile).string() + ":"), std::string::npos) << c.what << ": " << reason;
        for (const auto& part : c.reasonHolds)
            EXPECT_NE(reason.find(part), std::string::npos) << c.what << ": " << reason;
    }
}

TEST_F(ResourceGenerator, DescribesAGoodTableInItsOrder)
{
    const std::vector<fs::path> paths = {file("js/main-lite.js", "abc"), file("VRB.html", "<html>")};
    std::vector<VRB::ResourceTableEntry> entries;
    ASSERT_EQ(VRB::planResourceTable(paths, entries), "");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "mainlite_js");
    EXPECT_EQ(entries[0].fileName, "main-lite.js");
    EXPECT_EQ(entries[0].hash, 0x72e6a2a1u);
    EXPECT_EQ(entries[0].size, 3);
    EXPECT_EQ(entries[1].name, "VRB_html");
    EXPECT_EQ(entries[1].hash, 0x4d6fa744u);
    EXPECT_EQ(entries[1].size, 6);
}

TEST_F(ResourceGenerator, CommandFailsWithTheReasonAndWritesNothing)
{
    const auto header = folder / "Table.h";
    const auto source = folder / "Table.cpp";
    std::ostringstream errors;
    const int result = VRB::runResourceTableGenerator(
        {"Table", header.string(), source.string(), file("Aa.js").string(), file("BB.js").string()}, errors);
    EXPECT_EQ(result, 1);
    EXPECT_NE(errors.str().find((folder / "BB.js").string()), std::string::npos) << errors.str();
    // Neither output may exist after a refusal, not even empty, or a later build step could take
    // it for a finished table.
    EXPECT_FALSE(fs::exists(header));
    EXPECT_FALSE(fs::exists(source));
}

TEST_F(ResourceGenerator, CommandWritesHeaderAndSource)
{
    const auto header = folder / "Table.h";
    const auto source = folder / "Table.cpp";
    std::ostringstream errors;
    ASSERT_EQ(
        VRB::runResourceTableGenerator({"Table", header.string(), source.string(), file("VRB.html").string()}, errors),
        0)
        << errors.str();
    std::ifstream in(source);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("case 0x4d6fa744u: // VRB_html"), std::string::npos) << text;
    // The bytes come in through the assembler, by the input's full path.
    EXPECT_NE(text.find(".incbin \"" + (folder / "VRB.html").string() + "\""), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(header));
}

} // namespace

} // namespace resource_generator_test
