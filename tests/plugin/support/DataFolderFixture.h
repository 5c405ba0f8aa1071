#pragma once

// A per-user data folder for processors under test: a temporary folder with
// the plug-in's "Quorrel/com.tandrel.vellumorreverb-lite" below it and a
// debug log of the test's own, so that no test reads or writes the user's
// home folder or shares the process-wide log.

#include "plugin/UserDataLocation.h"
#include "plugin/core/state/DebugLog.h"
#include "plugin/core/state/UserDataFolder.h"

#include "testsupport/TempFolder.h"

#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

struct TestDataFolder
{
    // With `logFileThere`, an empty "log.html" exists before any processor
    // is made, so the log of processors made in `scope` is on.
    explicit TestDataFolder(bool logFileThere = false)
    {
        std::filesystem::create_directories(dataFolder);
        if (logFileThere)
            writeTextFile(QV::getLogFile(dataFolder), "");
    }

    // Processors made while the returned object lives use this folder and log.
    std::unique_ptr<QV::ScopedUserDataLocation> scope()
    {
        return std::make_unique<QV::ScopedUserDataLocation>(QV::UserDataLocation{dataFolder, &log});
    }

    std::filesystem::path programs() const { return QV::getProgramsFolder(dataFolder); }

    // Everything the log holds once the rows written so far are in the file.
    std::string logText()
    {
        log.flush();
        return readTextFile(QV::getLogFile(dataFolder));
    }

    TempFolder root;
    std::filesystem::path dataFolder = QV::getAppDataFolder(root.path());
    QV::DebugLog log; // after the folder: stops writing before it goes
};

// How often `part` occurs in `text`.
inline int countOccurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace testsupport
