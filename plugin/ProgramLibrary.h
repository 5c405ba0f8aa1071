#pragma once

// The processor's programs as the page sees them: the factory programs and
// the user's program files, loading, saving, revealing, deleting, exporting,
// duplicating and importing them, and the current preset's values by name.

#include "plugin/core/state/PluginState.h"
#include "plugin/core/state/ProcessLauncher.h"
#include "plugin/core/state/ProgramFiles.h"
#include "runtime/Types.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace QV {

class PRTAudioProcessor;

// Owned by the processor, which it serves; every operation runs on the
// message thread. Names are the page's UTF-8 texts as they came (a NUL byte
// in one is refused, never cut off). Refusals and failures are logged in the
// debug log under the host's track name.
class ProgramLibrary
{
public:
    // `programFolder` is where the user's program files live; the processor
    // outlives this object.
    ProgramLibrary(PRTAudioProcessor& processor, std::filesystem::path programFolder);

    // The engine's current exposed parameter values as {base name: value},
    // without the preserved ones unless asked; false when the engine gives
    // no state.
    juce::var getCurrentPresetValues(bool includePreserved) const;
    // The patch parameter of a host parameter's display name.
    std::optional<PRT::ParameterIndex> findParameterIndexByName(const juce::String& displayName) const;
    // Applies the initial program with `values` in place of the exposed
    // parameters they name. False without an initial program or when the
    // engine refuses it.
    bool loadProgramValues(const ProgramValues& values);
    // Writes the current host parameter values (as 32-bit floats) as a
    // program file for the page's name "User/<path>" or "<path>"; on success
    // the program record takes the current values. False for a name that
    // could leave the programs folder or when the file cannot be written.
    bool saveProgramToFile(const std::string& name);

    // {"categories": [{"items": factory names, "name": "factory"},
    //                 {"items": user names, "name": "user"}], "current": record}
    juce::var getPluginPrograms() const;
    // Type 0: factory program `index` (false outside the list); type 1: the
    // user program "User/<path>" (false when it is missing, unsafe or not a
    // JSON object). Gives the new program values or false.
    juce::var loadPluginProgram(int type, int index, const std::string& name);
    // Shows a user program's folder in the file manager. False only for a
    // name that could leave the programs folder.
    bool revealPluginProgram(const std::string& name) const;
    // Deletes a user program: the program list, or false (factory names,
    // unsafe names, no such file).
    juce::var deletePluginProgram(const std::string& name) const;
    // Saves the current values under a name: the program list, or false.
    juce::var exportPluginProgram(const std::string& name);
    // Copies one user program to another name: the program list, or false.
    juce::var duplicatePluginProgram(const std::string& sourceName, const std::string& newName) const;
    // Writes each {"name", "json"} of the array as a program file directly
    // in the programs folder (".qvp" appended when missing), which must
    // exist. Entries that are not objects, lack a text name or text, or
    // whose name is not one safe file name are skipped and logged. The list
    // when at least one file was written, else false.
    juce::var importPluginPrograms(const juce::var& programs) const;

    // How reveal starts the file manager (tests record instead).
    void setProcessLauncher(ProcessLauncher launcher) { processLauncher = std::move(launcher); }
    const ProcessLauncher& getProcessLauncher() const noexcept { return processLauncher; }

    const ProgramFolder& getProgramFolder() const noexcept { return programFolder; }

private:
    bool isExposedName(std::string_view patchParameterName) const;
    bool isPreservedName(std::string_view baseName) const;
    void logError(const std::string& message) const;

    PRTAudioProcessor& processor;
    const ProgramFolder programFolder;
    ProcessLauncher processLauncher = launchDetachedProcess;
};

} // namespace QV
