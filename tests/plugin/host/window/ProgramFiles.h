#pragma once

// The user's program files (.qvp) in the plug-in's programs folder and the
// folders below it, as the window test looks for what a Save wrote.

#include <filesystem>
#include <set>
#include <system_error>

namespace vst3host {

inline std::set<std::filesystem::path> programFiles(const std::filesystem::path& folder)
{
    std::set<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.path().extension() == ".qvp")
            found.insert(entry.path());
    return found;
}

// A program file in `folder` that is not one of `before`, or an empty path.
inline std::filesystem::path newProgramFile(const std::filesystem::path& folder,
                                            const std::set<std::filesystem::path>& before)
{
    for (const auto& file : programFiles(folder))
        if (before.count(file) == 0)
            return file;
    return {};
}

} // namespace vst3host
