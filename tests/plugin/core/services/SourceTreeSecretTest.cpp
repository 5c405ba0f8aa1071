/*
 * Walks the source tree on disk and checks which files contain the default API secret and the
 * default measurement identifier. The search returns a set of paths relative to the root, and the
 * test compares the whole set with the one expected path, so a missing match fails just as an
 * extra one does.
 */
#include "plugin/core/services/WebServiceSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

namespace fs = std::filesystem;

// The analytics key lives in one place only: the settings default. No other
// source, test, script or document of the tree may carry it (or the
// measurement identifier it belongs to).
std::set<std::string> filesContaining(const std::string& needle)
{
    const fs::path root = VRB_SOURCE_DIR;
    const std::set<std::string> skippedFolders = {".git", "build", "build-tsan", "build-asan"};
    std::set<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        const auto name = it->path().filename().string();
        if (it->is_directory()) {
            // Depth 0 means the root's own entries, so a folder named build deeper in the tree is
            // still searched.
            if (it.depth() == 0 && (skippedFolders.count(name) > 0 || name.rfind("build", 0) == 0))
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->file_size() > 8 * 1024 * 1024)
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The generic form has forward slashes on every platform and so compares equal to the
        // expected literal.
        if (text.find(needle) != std::string::npos)
            found.insert(fs::relative(it->path(), root).generic_string());
    }
    return found;
}

TEST(SourceTree, TheAnalyticsKeyAppearsOnlyInTheSettingsDefault)
{
    const auto defaults = QV::WebServiceSettings::defaults();
    const std::set<std::string> onlyThere = {"plugin/core/services/WebServiceSettings.cpp"};
    EXPECT_EQ(filesContaining(defaults.apiSecret), onlyThere);
    EXPECT_EQ(filesContaining(defaults.measurementId), onlyThere);
}

} // namespace
