#include "plugin/PluginStateBlob.h"

#include "plugin/JsonToVar.h"
#include "plugin/PRTAudioProcessor.h"
#include "plugin/PluginLog.h"
#include "runtime/Logger.h"

#include <cmath>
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

// Adds the values inside `value` (object members and array elements, at any
// depth) to `values`, stopping once they are more than `limit`.
void countValues(const juce::var& value, std::size_t limit, std::size_t& values)
{
    if (const auto* array = value.getArray()) {
        for (const auto& element : *array) {
            if (++values > limit)
                return;
            countValues(element, limit, values);
            if (values > limit)
                return;
        }
    } else if (auto* object = value.getDynamicObject()) {
        for (const auto& property : object->getProperties()) {
            if (++values > limit)
                return;
            countValues(property.value, limit, values);
            if (values > limit)
                return;
        }
    }
}

// Adds the bytes the member names in `value` (at any depth) take as the
// blob writes them (between their quotes) to `bytes`, stopping once they are
// more than `limit`.
void countNameBytes(const juce::var& value, std::size_t limit, std::size_t& bytes)
{
    if (const auto* array = value.getArray()) {
        for (const auto& element : *array) {
            countNameBytes(element, limit, bytes);
            if (bytes > limit)
                return;
        }
    } else if (auto* object = value.getDynamicObject()) {
        for (const auto& property : object->getProperties()) {
            ByteCounter written;
            juce::JSON::writeToStream(written, property.name.toString(), true);
            bytes += written.count - 2;
            if (bytes > limit)
                return;
            countNameBytes(property.value, limit, bytes);
            if (bytes > limit)
                return;
        }
    }
}

// The number that JUCE's JSON writer writes for `number` reads back as,
// through the same reader as the blob's; a number whose text would read as
// beyond a double's range becomes the largest one whose text reads back
// (counted in `clamped`).
double savedNumber(double number, std::size_t& clamped)
{
    // "1.797693134862315e308" is the largest text of JUCE's 16 significant
    // digits that reads back as a finite double.
    static const double largest = nlohmann::json::parse("1.797693134862315e308").get<double>();
    // The text of a number read from such a text reads back as that number:
    // the loop ends after the second round at the latest.
    for (int round = 0; round < 4; ++round) {
        const auto text = juce::var(number).toString();
        const auto read = nlohmann::json::parse(text.toRawUTF8(), nullptr, false);
        double next = 0.0;
        if (read.is_number()) {
            next = read.get<double>();
        } else {
            next = std::copysign(largest, number);
            ++clamped;
        }
        if (std::memcmp(&next, &number, sizeof(double)) == 0)
            break;
        number = next;
    }
    return number;
}

juce::var savedForm(const juce::var& value, int depth, std::size_t& clamped)
{
    if (value.isDouble())
        return savedNumber(static_cast<double>(value), clamped);
    if (depth <= 0)
        return value;
    if (const auto* array = value.getArray()) {
        juce::Array<juce::var> copy;
        copy.ensureStorageAllocated(array->size());
        for (const auto& element : *array)
            copy.add(savedForm(element, depth - 1, clamped));
        return copy;
    }
    if (auto* object = value.getDynamicObject()) {
        auto* copy = new juce::DynamicObject();
        for (const auto& property : object->getProperties())
            copy->setProperty(property.name, savedForm(property.value, depth - 1, clamped));
        return juce::var(copy);
    }
    return value;
}

} // namespace

std::string clampedNote(std::size_t clamped)
{
    return std::to_string(clamped) + (clamped == 1 ? " number" : " numbers") +
           " beyond what a saved state can hold clamped to +-1.797693134862315e308";
}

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

juce::var savedForm(const juce::var& value, std::size_t& clamped)
{
    return savedForm(value, maxOutsideJsonDepth, clamped);
}

std::string checkPageState(const juce::var& value)
{
    if (nestsDeeperThan(value, maxPageStateDepth))
        return "nested deeper than " + std::to_string(maxPageStateDepth) + " levels";
    std::size_t values = 0;
    countValues(value, maxPageStateValues, values);
    if (values > maxPageStateValues)
        return "more than " + std::to_string(maxPageStateValues) + " values";
    std::size_t nameBytes = 0;
    countNameBytes(value, maxPageStateNameBytes, nameBytes);
    if (nameBytes > maxPageStateNameBytes)
        return "more than " + std::to_string(maxPageStateNameBytes) + " bytes of member names as saved";
    if (const auto bytes = blobMemberBytes(value); bytes > maxPageStateBytes)
        return std::to_string(bytes) + " bytes as saved, more than " + std::to_string(maxPageStateBytes);
    return {};
}

std::optional<juce::var> pageStateToKeep(const juce::var& value, std::string& refusal, std::size_t& clamped)
{
    if (nestsDeeperThan(value, maxPageStateDepth)) {
        refusal = checkPageState(value);
        return std::nullopt;
    }
    auto kept = savedForm(value, clamped);
    refusal = checkPageState(kept);
    if (!refusal.empty())
        return std::nullopt;
    return kept;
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
        // saved, else it is left as it was; its numbers are kept as that
        // blob will give them back.
        const auto keptPageState = [&](const nlohmann::ordered_json& json,
                                       const char* what) -> std::optional<juce::var> {
            std::string refusal;
            std::size_t clamped = 0;
            auto value = pageStateToKeep(jsonToVar(json), refusal, clamped);
            if (!value)
                restore.notes.push_back(std::string(what) + " " + refusal + "; left as it was");
            else if (clamped > 0)
                restore.notes.push_back(std::string(what) + ": " + clampedNote(clamped));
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
            std::size_t clamped = 0;
            const auto program = savedForm(programRecordToVar(*restore.program), clamped);
            std::size_t nameBytes = 0;
            countNameBytes(program, maxProgramRecordNameBytes, nameBytes);
            if (const auto bytes = blobMemberBytes(program); bytes > maxProgramRecordBytes) {
                restore.notes.push_back("program record " + std::to_string(bytes) + " bytes as saved, more than " +
                                        std::to_string(maxProgramRecordBytes) + "; left as it was");
            } else if (nameBytes > maxProgramRecordNameBytes) {
                restore.notes.push_back("program record with more than " + std::to_string(maxProgramRecordNameBytes) +
                                        " bytes of member names as saved; left as it was");
            } else {
                pluginData.setProgramFromVar(program);
                if (clamped > 0)
                    restore.notes.push_back("program values: " + clampedNote(clamped));
            }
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
