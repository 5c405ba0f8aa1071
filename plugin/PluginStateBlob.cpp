#include "plugin/PluginStateBlob.h"

#include "plugin/JsonToVar.h"
#include "plugin/PRTAudioProcessor.h"
#include "plugin/PluginLog.h"
#include "runtime/Logger.h"

#include <string>

namespace QV {

namespace {

juce::var programRecordToVar(const ProgramRecord& record)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("type", record.type);
    object->setProperty("index", record.index);
    object->setProperty("name", fromUtf8(record.name));
    object->setProperty("values", jsonToVar(record.values));
    return juce::var(object);
}

} // namespace

void PluginStateBlob::save(juce::MemoryBlock& destination) const
{
    auto& pluginData = processor.getPluginData();
    try {
        const auto preset = processor.getCoreObject().getPreset();
        const std::string presetText = preset != nullptr ? PRT::serializePatcherState(*preset) : std::string("{}");

        juce::DynamicObject::Ptr object(new juce::DynamicObject());
        object->setProperty("prt", fromUtf8(presetText));
        object->setProperty("ui_w", pluginData.getEditorWidth());
        object->setProperty("ui_skin", pluginData.getSkin());
        object->setProperty("state_ui", pluginData.getUIState());
        object->setProperty("state_plugin", pluginData.getPluginState());
        object->setProperty("program", pluginData.getProgramVar());
        const juce::String text = juce::JSON::toString(juce::var(object.get()), false, 15);

        destination.reset();
        juce::MemoryOutputStream stream(destination, false);
        stream.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
        stream.writeByte(0);
    } catch (const std::exception& e) {
        // The host gets no state rather than an exception.
        destination.reset();
        const std::string message = std::string("State not saved: ") + e.what();
        PRT::console().log(PRT::Error, message.c_str());
        processor.getLog().logError(message, processor.getTrackData().getName().toStdString());
    }
}

void PluginStateBlob::restore(const void* data, int sizeInBytes)
{
    auto& pluginData = processor.getPluginData();
    const std::string category = processor.getTrackData().getName().toStdString();
    auto refuse = [&](const std::string& reason) {
        logRefusal(processor.getLog(), "State refused: " + reason, category);
    };

    try {
        auto result = readPluginStateBlob(data, sizeInBytes > 0 ? static_cast<std::size_t>(sizeInBytes) : 0u);
        if (!result.restore.has_value()) {
            refuse(result.error);
            return;
        }
        auto& restore = *result.restore;

        // The patch first: should the engine refuse it, nothing else of the
        // blob is applied either.
        if (restore.preset != nullptr && !processor.getCoreObject().applyPreset(std::move(restore.preset))) {
            refuse("the engine did not take the patch state");
            return;
        }

        pluginData.setEditorWidth(restore.editorWidth);
        pluginData.setSkin(restore.skin);
        if (restore.uiState.has_value())
            pluginData.setUIState(jsonToVar(*restore.uiState));
        if (restore.pluginState.has_value()) {
            processor.setPluginState(jsonToVar(*restore.pluginState));
            pluginData.setDirtyFlags(PluginData::pluginStateRestored);
        }
        if (restore.program.has_value())
            pluginData.setProgramFromVar(programRecordToVar(*restore.program));

        // The host parameters carry the restored values before this returns.
        processor.deliverPendingEvents();

        for (const auto& note : restore.notes) {
            const std::string message = "State: " + note;
            PRT::console().log(PRT::Warning, message.c_str());
            processor.getLog().logError(message, category);
        }
    } catch (const std::exception& e) {
        refuse(e.what());
    }
}

} // namespace QV
