/*
 * Carries out the page's requests on programs, working between the core object, the programs
 * folder and the processor's plugin data. Results go back as a juce::var: a value object or the
 * program list on success, a plain false otherwise. Loading a user program parses its text, lays
 * the values over the initial program, hands the state to the core, then reads the values back and
 * records them. Saving takes parameter values from the core, writes the file and only then updates
 * the record.
 */
#include "plugin/ProgramLibrary.h"

#include "plugin/JsonToVar.h"
#include "plugin/PRTAudioProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

namespace QV {

namespace {

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

juce::var valuesToVar(const ProgramValues& values)
{
    // The var made at the end takes a counted reference to this object, so nothing here deletes
    // it.
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : values)
        object->setProperty(juce::Identifier(fromUtf8(name)), value);
    return juce::var(object);
}

} // namespace

ProgramLibrary::ProgramLibrary(PRTAudioProcessor& owner, std::filesystem::path folder)
    : processor(owner), programFolder(std::move(folder))
{}

void ProgramLibrary::logError(const std::string& message) const
{
    processor.getLog().logError(message, processor.getTrackData().getName().toStdString());
}

// A name without a category counts as exposed; only a name whose category is known and not an
// exposed one is held back.
bool ProgramLibrary::isExposedName(std::string_view patchParameterName) const
{
    const auto category = PRTParameterFactory::getParameterCategory(fromUtf8(std::string(patchParameterName)));
    return !category.has_value() || PRTParameterFactory::isExposedCategory(*category);
}

bool ProgramLibrary::isPreservedName(std::string_view baseName) const
{
    return processor.getParameterFactory().getPreservedNames().count(fromUtf8(std::string(baseName))) > 0;
}

juce::var ProgramLibrary::getCurrentPresetValues(bool includePreserved) const
{
    const auto state = processor.getCoreObject().getPreset();
    // The false becomes a boolean var. Callers hand it to the page and to the plugin data as it
    // is, so both must accept a boolean in place of an object.
    if (state == nullptr || state->isEmpty())
        return false;
    return valuesToVar(presetToValues(
        *state, includePreserved, [this](std::string_view name) { return isExposedName(name); },
        [this](std::string_view name) { return isPreservedName(name); }));
}

// The match is on the whole display name. No match gives nullopt, which makes saving pass over
// that host parameter.
std::optional<PRT::ParameterIndex> ProgramLibrary::findParameterIndexByName(const juce::String& displayName) const
{
    const auto& names = processor.getParameterFactory().getDisplayNameMap();
    const auto found = names.find(displayName.toStdString());
    if (found == names.end())
        return std::nullopt;
    return found->second;
}

bool ProgramLibrary::loadProgramValues(const ProgramValues& values)
{
    const auto& initialProgram = processor.getInitialProgram();
    if (initialProgram == nullptr || initialProgram->isEmpty())
        return false;
    // The state is built apart from the running one and handed over whole. An exception on the way
    // becomes a log row and false, so callers need to test only the result.
    try {
        auto state = std::make_unique<PRT::PatcherState>();
        applyProgramValues(*initialProgram, values, *state,
                           [this](std::string_view name) { return isExposedName(name); });
        // Ownership of the state moves to the core object. Its refusal is passed on as false
        // without a log row from here.
        return processor.getCoreObject().applyPreset(std::move(state));
    } catch (const std::exception& e) {
        logError(std::string("Program not applied: ") + e.what());
        return false;
    }
}

bool ProgramLibrary::saveProgramToFile(const std::string& name)
{
    const std::string fileName = getProgramFileName(name);
    // The name and its length are checked before any value is read or written, so a refused save
    // leaves both the file and the program record untouched.
    if (!isSafeProgramFileName(fileName)) {
        logError("Program not saved: not a name of a file in the programs folder (\"" + name + "\")");
        return false;
    }
    if (const auto overLimit = programFolder.findNameOverLimit(fileName); !overLimit.empty()) {
        // The reason first: the log cuts long lines, and the name may be long.
        logError("Program not saved: " + overLimit + " (\"" + name + "\")");
        return false;
    }
    // The Ptr keeps the object alive through every early return; the var made for the JSON text
    // only adds another reference.
    juce::DynamicObject::Ptr object(new juce::DynamicObject());
    for (auto* parameter : processor.getParameters()) {
        const juce::String displayName = parameter->getName(512);
        // The host parameter supplies just the name. Those with no patch parameter behind them are
        // left out of the file.
        const auto index = findParameterIndexByName(displayName);
        if (!index.has_value())
            continue;
        // The value comes from the core by index, not from the host parameter. Rounded to a float,
        // 0.1 is written as 0.100000001490116 at the 15 decimal places used below; 1e39 and NaN
        // become null.
        const double value = processor.getCoreObject().getParameterValue(*index);
        // Stored at 32-bit precision; what a float cannot hold is written as
        // null.
        if (std::isfinite(value) && std::abs(value) <= static_cast<double>(FLT_MAX))
            object->setProperty(juce::Identifier(displayName), static_cast<double>(static_cast<float>(value)));
        else
            object->setProperty(juce::Identifier(displayName), juce::var());
    }
    const juce::String text = juce::JSON::toString(juce::var(object.get()), false, 15);
    if (!programFolder.saveProgram(name, text.toStdString())) {
        logError("Program not saved: its file could not be written (\"" + name + "\")");
        return false;
    }
    // Recorded only after the file is written. The preserved values are included, as they are when
    // a user program is loaded.
    processor.getPluginData().setProgramValues(getCurrentPresetValues(true));
    return true;
}

juce::var ProgramLibrary::getPluginPrograms() const
{
    juce::Array<juce::var> factoryItems;
    const auto& presets = processor.getFactoryPresets();
    // At least one factory item is listed: with no presets, or an empty list, the count is still 1
    // and the name comes from getProgramName(0).
    const int factoryCount = std::max(1, presets.has_value() ? static_cast<int>(presets->size()) : 0);
    for (int i = 0; i < factoryCount; ++i)
        factoryItems.add(processor.getProgramName(i));

    juce::Array<juce::var> userItems;
    for (const auto& name : programFolder.listUserPrograms())
        userItems.add(fromUtf8(name));

    // These raw objects are owned by the vars that wrap them further down; until then nothing else
    // holds them.
    auto* factory = new juce::DynamicObject();
    factory->setProperty("items", factoryItems);
    factory->setProperty("name", "factory");
    auto* user = new juce::DynamicObject();
    user->setProperty("items", userItems);
    user->setProperty("name", "user");

    juce::Array<juce::var> categories;
    categories.add(juce::var(factory));
    categories.add(juce::var(user));

    auto* list = new juce::DynamicObject();
    list->setProperty("categories", categories);
    list->setProperty("current", processor.getPluginData().getProgramVar());
    return juce::var(list);
}

juce::var ProgramLibrary::loadPluginProgram(int type, int index, const std::string& name)
{
    auto& pluginData = processor.getPluginData();
    if (type == 0) {
        // -1 is the initial state, 0 up the factory presets; nothing else
        // names a program.
        const auto& presets = processor.getFactoryPresets();
        const int count = presets.has_value() ? static_cast<int>(presets->size()) : 0;
        // With 3 presets, -1 to 2 pass and 3 is refused. With an empty list the floor of 1 still
        // lets -1 and 0 through, in line with the single item getPluginPrograms shows.
        if (!presets.has_value() || index < -1 || index >= std::max(count, 1)) {
            logError("No factory program " + std::to_string(index));
            return false;
        }
        // The switch has to come first: the name and values recorded below describe the program
        // now loaded. Preserved values are left out here, unlike for a user program.
        processor.setCurrentProgram(index);
        pluginData.setProgramInfo(0, index, processor.getProgramName(index));
        const juce::var values = getCurrentPresetValues(false);
        pluginData.setProgramValues(values);
        return values;
    }
    if (type == 1) {
        const std::string& pageName = name;
        const auto text = programFolder.readUserProgram(pageName);
        if (!text.has_value()) {
            logError("No readable user program " + pageName);
            return false;
        }
        std::string error;
        // The parser's message is kept for the log row, so the row says why the text was refused.
        const auto values = parseProgramValues(*text, error);
        if (!values.has_value()) {
            logError("User program " + pageName + " refused: " + error);
            return false;
        }
        // Every refusal up to here returns before the record is touched, so it goes on naming the
        // former program.
        if (!loadProgramValues(*values))
            return false;
        // User programs are found by name, so the index is stored as -1.
        pluginData.setProgramInfo(1, -1, fromUtf8(name));
        const juce::var current = getCurrentPresetValues(true);
        pluginData.setProgramValues(current);
        return current;
    }
    logError("No program type " + std::to_string(type));
    return false;
}

bool ProgramLibrary::revealPluginProgram(const std::string& pageName) const
{
    // Refused: a name that fails the check, or one that leads out of the
    // programs folder through a link.
    const std::string fileName = getProgramFileName(pageName);
    std::error_code error;
    // The error_code overload reports trouble without throwing. A folder that is missing or can't
    // be examined counts as not there, and then the name check alone decides.
    const bool folderThere = std::filesystem::is_directory(programFolder.getFolder(), error);
    if (!isSafeProgramFileName(fileName) || (folderThere && !programFolder.getProgramFile(fileName).has_value())) {
        logError("Program name refused: " + pageName);
        return false;
    }
    // A name without the user prefix passes the checks and gives true, but no file manager is
    // started for it.
    if (startsWith(pageName, userProgramPrefix))
        programFolder.revealUserProgram(pageName, processLauncher);
    return true;
}

juce::var ProgramLibrary::deletePluginProgram(const std::string& name) const
{
    // A failed delete gives false with no log row from here.
    if (!programFolder.deleteUserProgram(name))
        return false;
    return getPluginPrograms();
}

juce::var ProgramLibrary::exportPluginProgram(const std::string& name)
{
    // Exporting is a full save, so on success it also updates the recorded program values.
    if (!saveProgramToFile(name))
        return false;
    return getPluginPrograms();
}

juce::var ProgramLibrary::duplicatePluginProgram(const std::string& sourceName, const std::string& newName) const
{
    // The length limit is looked up only after the copy has failed, to explain the failure. When
    // the limit is not the cause, false goes back without a log row from here.
    if (!programFolder.duplicateProgram(sourceName, newName)) {
        const auto overLimit = programFolder.findNameOverLimit(getProgramFileName(newName));
        if (!overLimit.empty())
            logError("Program not copied: " + overLimit + " (\"" + sourceName + "\" to \"" + newName + "\")");
        return false;
    }
    return getPluginPrograms();
}

juce::var ProgramLibrary::importPluginPrograms(const juce::var& programs) const
{
    const auto* array = programs.getArray();
    if (array == nullptr) {
        logError("Import refused: not a list of programs");
        return false;
    }
    // Entries are handled one by one: a refused one is logged and skipped, and the files already
    // written stay.
    int written = 0;
    for (const auto& entry : *array) {
        if (!entry.isObject()) {
            logError("Import: an entry that is not a program skipped");
            continue;
        }
        const juce::var name = entry.getProperty("name", juce::var());
        const juce::var json = entry.getProperty("json", juce::var());
        const std::string nameText = name.toString().toStdString();
        // The slash is refused separately because an import goes directly into the programs
        // folder, whereas saving accepts a path. The safety check runs on the final file name,
        // after getImportFileName has worked on it.
        if (!name.isString() || !json.isString() || nameText.find('/') != std::string::npos ||
            !isSafeProgramFileName(getImportFileName(nameText))) {
            logError("Import: program \"" + nameText + "\" refused");
            continue;
        }
        if (programFolder.importProgram(nameText, json.toString().toStdString())) {
            ++written;
        } else {
            const auto overLimit = programFolder.findNameOverLimit(getImportFileName(nameText));
            logError("Import: program not written" + (overLimit.empty() ? "" : ": " + overLimit) + " (\"" + nameText +
                     "\")");
        }
    }
    // One file written out of three entries is enough to return the list; an empty array gives
    // false.
    if (written == 0)
        return false;
    return getPluginPrograms();
}

} // namespace QV
