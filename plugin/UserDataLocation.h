#pragma once

// Where a processor keeps its per-user files (the programs) and writes its
// HTML debug log. The platform's location is JUCE's user application-data
// folder / "Quorrel" / "com.tandrel.vellumorreverb-lite" with the process-wide
// log; tests put a temporary folder and a log of their own in its place, so
// that no test ever reads or writes the user's home folder.

#include "plugin/core/state/DebugLog.h"

#include <filesystem>

namespace QV {

struct UserDataLocation
{
    std::filesystem::path dataFolder; // may be empty: no files then
    DebugLog* log = nullptr;          // never null in what getUserDataLocation gives
};

// The location a processor made now uses: the one a ScopedUserDataLocation
// set, else the platform's. Message thread.
UserDataLocation getUserDataLocation();

// The platform's per-user data folder: JUCE's userApplicationDataDirectory
// (on Linux ~/.config below $HOME; JUCE reads no $XDG_CONFIG_HOME from the
// environment), then "Quorrel", then
// "com.tandrel.vellumorreverb-lite". Not created here.
std::filesystem::path getPlatformDataFolder();

// While one lives, processors made use `location` (a null log means the
// process-wide one). They nest; each restores what was there before.
class ScopedUserDataLocation
{
public:
    explicit ScopedUserDataLocation(UserDataLocation location);
    ~ScopedUserDataLocation();

    ScopedUserDataLocation(const ScopedUserDataLocation&) = delete;
    ScopedUserDataLocation& operator=(const ScopedUserDataLocation&) = delete;

private:
    bool hadPrevious;
    UserDataLocation previous;
};

} // namespace QV
