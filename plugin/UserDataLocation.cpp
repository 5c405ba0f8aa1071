/*
 * Decides which data folder and log a processor uses: an override if one is set, else the
 * platform's. ScopedUserDataLocation sets the override and its destructor puts the earlier one
 * back, so nested scopes must end in reverse order of their creation.
 */
#include "plugin/UserDataLocation.h"

#include "plugin/core/state/UserDataFolder.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>

namespace QV {

namespace {

std::mutex overrideMutex;
std::optional<UserDataLocation> locationOverride; // guarded by overrideMutex

} // namespace

std::filesystem::path getPlatformDataFolder()
{
    const juce::File base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    const juce::String path = base.getFullPathName();
    // Without a base folder the result stays empty, which means no files, instead of a path built
    // on nothing.
    if (path.isEmpty())
        return {};
    return getAppDataFolder(std::filesystem::u8path(path.toStdString()));
}

UserDataLocation getUserDataLocation()
{
    {
        const std::lock_guard<std::mutex> lock(overrideMutex);
        if (locationOverride.has_value()) {
            UserDataLocation location = *locationOverride;
            // The log is filled in on the copy, so the stored override keeps its null.
            if (location.log == nullptr)
                location.log = &getDebugLog();
            return location;
        }
    }
    return {getPlatformDataFolder(), &getDebugLog()};
}

ScopedUserDataLocation::ScopedUserDataLocation(UserDataLocation location)
{
    const std::lock_guard<std::mutex> lock(overrideMutex);
    hadPrevious = locationOverride.has_value();
    if (hadPrevious)
        previous = *locationOverride;
    locationOverride = std::move(location);
}

ScopedUserDataLocation::~ScopedUserDataLocation()
{
    const std::lock_guard<std::mutex> lock(overrideMutex);
    if (hadPrevious)
        locationOverride = previous;
    else
        locationOverride.reset();
}

} // namespace QV
