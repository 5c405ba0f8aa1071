/*
 * Joins path names only and never touches the disk. Each function tests for an empty base first,
 * because joining a name to an empty path would give a relative path such as "log.html" in the
 * current folder.
 */
#include "plugin/core/state/UserDataFolder.h"

#include "plugin/core/ProductIdentity.h"

namespace QV {

std::filesystem::path getAppDataFolder(const std::filesystem::path& userApplicationDataFolder)
{
    if (userApplicationDataFolder.empty())
        return {};
    return userApplicationDataFolder / makerFolderName / productFolderName;
}

std::filesystem::path getLogFile(const std::filesystem::path& dataFolder)
{
    return dataFolder.empty() ? std::filesystem::path() : dataFolder / logFileName;
}

std::filesystem::path getProgramsFolder(const std::filesystem::path& dataFolder)
{
    return dataFolder.empty() ? std::filesystem::path() : dataFolder / programsFolderName;
}

std::string getVersionString() { return versionText; }

} // namespace QV
