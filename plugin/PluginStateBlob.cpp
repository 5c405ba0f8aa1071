#include "plugin/PluginStateBlob.h"

#include "plugin/JsonToVar.h"
#include "plugin/PRTAudioProcessor.h"
#include "plugin/PluginLog.h"
#include "runtime/Logger.h"

#include <cstring>
#include <optional>
#include <string>

namespace QV {

namespace {

// An output stream that keeps nothing and counts what it is given.
class ByteCounter : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return static_cast<juce::int64>(count); }
    bool write(const void*, std::size_t bytes) override
    {
        count += bytes;
        return true;
    }
    bool writeRepeatedByte(juce::uint8, std::size_t repeats) override
    {
        count += repeats;
        return true;
    }

    std::size_t count = 0;
};

juce::var programRecordToVar(const ProgramRecord& record)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("type", record.type);
    object->setProperty("index", record.index);
    object->setProperty("name", fromUtf8(record.name));
    object->setProperty("values", jsonToVar(record.values));
    return juce::var(object);
}

// Adds the object members in `value` (array elements do not count) to
// `members`, stopping once they are more than `limit`.
void countObjectMembers(const juce::var& value, std::size_t limit, std::size_t& members)
{
    if (const auto* array = value.getArray()) {
        for (const auto& element : *array) {
            countObjectMembers(element, limit, members);
            if (members > limit)
                return;
        }
    } else if (auto* object = value.getDynamicObject()) {
        members += static_cast<std::size_t>(object->getProperties().size());
        for (const auto& property : object->getProperties()) {
            countObjectMembers(property.value, limit, members);
            if (members > limit)
                return;
        }
    }
}

} // namespace

std::size_t blobMemberBytes(const juce::var& value)
{
    // Written as the one member of an object, the value is indented as the
    // blob indents its members; the object's own braces and name are taken
    // off again.
    static const juce::Identifier name{"v"};
    juce::DynamicObject::Ptr holder(new juce::DynamicObject());
    holder->setProperty(name, value);
    ByteCounter counter;
    juce::JSON::writeToStream(counter, juce::var(holder.get()), false, 15);
    ByteCounter framing;
    holder->setProperty(name, juce::var());
    juce::JSON::writeToStream(framing, juce::var(holder.get()), false, 15);
    return counter.count - framing.count + std::strlen("null");
}

bool nestsDeeperThan(const juce::var& value, int maxDepth)
{
    if (const auto* array = value.getArray()) {
        if (maxDepth <= 0)
            return true;
        for (const auto& element : *array)
            if (nestsDeeperThan(element, maxDepth - 1))
                return true;
    } else if (auto* object = value.getDynamicObject()) {
        if (maxDepth <= 0)
            return true;
        for (const auto& property : object->getProperties())
            if (nestsDeeperThan(property.value, maxDepth - 1))
                return true;
    }
    return false;
}

std::string checkPageState(const juce::var& value)
{
    if (nestsDeeperThan(value, maxPageStateDepth))
        return "nested deeper than " + std::to_string(maxPageStateDepth) + " levels";
    std::size_t members = 0;
    countObjectMembers(value, maxPageStateMembers, members);
    if (members > maxPageStateMembers)
        return "more than " + std::to_string(maxPageStateMembers) + " object members";
    if (const auto bytes = blobMemberBytes(value); bytes > maxPageStateBytes)
        return std::to_string(bytes) + " bytes as saved, more than " + std::to_string(maxPageStateBytes);
    return {};
}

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

        // What is kept from the blob must fit its share of the next blob
        // saved, else it is left as it was.
        const auto keptPageState = [&](const nlohmann::ordered_json& json,
                                       const char* what) -> std::optional<juce::var> {
            auto value = jsonToVar(json);
            if (const auto refusal = checkPageState(value); !refusal.empty()) {
                restore.notes.push_back(std::string(what) + " " + refusal + "; left as it was");
                return std::nullopt;
            }
            return value;
        };

        pluginData.setEditorWidth(restore.editorWidth);
        pluginData.setSkin(restore.skin);
        if (restore.uiState.has_value())
            if (const auto value = keptPageState(*restore.uiState, "UI state"))
                pluginData.setUIState(*value);
        if (restore.pluginState.has_value()) {
            if (const auto value = keptPageState(*restore.pluginState, "plug-in state")) {
                processor.setPluginState(*value);
                pluginData.setDirtyFlags(PluginData::pluginStateRestored);
            }
        }
        if (restore.program.has_value()) {
            const auto program = programRecordToVar(*restore.program);
            if (const auto bytes = blobMemberBytes(program); bytes > maxProgramRecordBytes)
                restore.notes.push_back("program record " + std::to_string(bytes) + " bytes as saved, more than " +
                                        std::to_string(maxProgramRecordBytes) + "; left as it was");
            else
                pluginData.setProgramFromVar(program);
        }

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
