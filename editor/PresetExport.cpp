// The preset export: the save dialog and the file of the current patch
// parameter values, {id: {"value": v}} in parameter index order.

#include "editor/PRTAudioEditor.h"

#include "plugin/core/ProductIdentity.h"
#include "runtime/CoreObject.h"

namespace QV {

std::unique_ptr<juce::FileChooser> PRTAudioEditor::createPresetExportChooser(const juce::File& defaultFile)
{
    return std::make_unique<juce::FileChooser>("Please select where to export the current preset (.json file)",
                                               defaultFile, "*.json", true);
}

void PRTAudioEditor::exportPluginPreset(Completion completion)
{
    const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    const auto defaultFile =
        desktop == juce::File() ? juce::File() : desktop.getChildFile(juce::String(productName) + ".json");
    presetChooser = createPresetExportChooser(defaultFile);
    presetChooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                               [this, completion](const juce::FileChooser& chooser) {
                                   bool written = false;
                                   try {
                                       written = writePresetExportFile(chooser.getResult());
                                   } catch (...) {
                                       written = false;
                                   }
                                   completion(written);
                               });
}

bool PRTAudioEditor::writePresetExportFile(const juce::File& file)
{
    if (file == juce::File() || file.isDirectory())
        return false;
    auto* preset = new juce::DynamicObject();
    const juce::var presetVar(preset);
    for (PRT::ParameterIndex i = 0; i < coreObject.getNumParameters(); ++i) {
        const char* id = coreObject.getParameterId(i);
        auto* entry = new juce::DynamicObject();
        entry->setProperty("value", static_cast<double>(coreObject.getParameterValue(i)));
        preset->setProperty(juce::Identifier(juce::String::fromUTF8(id != nullptr ? id : "")), juce::var(entry));
    }
    juce::MemoryOutputStream text;
    juce::JSON::writeToStream(text, presetVar, false, 15);
    // The new content goes to a temporary file beside the target, which then
    // replaces it: a failed write leaves the old file as it was. A write can
    // fail after the file opened (a full disk, a size limit), also part way
    // without an error: the bytes on disk are counted.
    juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream out(temporary.getFile(), 32768);
        if (!out.openedOk())
            return false;
        const bool written = out.write(text.getData(), text.getDataSize());
        out.flush();
        if (!written || out.getStatus().failed() ||
            temporary.getFile().getSize() != static_cast<juce::int64>(text.getDataSize()))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace QV
