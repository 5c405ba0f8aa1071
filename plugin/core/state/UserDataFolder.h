#pragma once

#include "plugin/core/ProductIdentity.h"

#include <filesystem>
#include <string>

namespace QV {

inline constexpr const char* productFolderName = bundleId;
inline constexpr const char* logFileName = "log.html";
inline constexpr const char* programsFolderName = "programs";

// The plug-in's per-user data folder below the user's application-data
// folder (the caller passes the platform's; tests pass a temporary one):
// base / "Quorrel" / "com.tandrel.vellumorreverb-lite". An empty base gives an
// empty path, so that nothing is ever read or written relative to the root
// or the current folder. The folder is not created here.
std::filesystem::path getAppDataFolder(const std::filesystem::path& userApplicationDataFolder);

// dataFolder / "log.html" and dataFolder / "programs"; empty for an empty
// data folder.
std::filesystem::path getLogFile(const std::filesystem::path& dataFolder);
std::filesystem::path getProgramsFolder(const std::filesystem::path& dataFolder);

// The version the usage event and the update check send (ProductIdentity.h).
std::string getVersionString();

} // namespace QV
