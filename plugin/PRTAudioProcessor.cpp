#include "plugin/PRTAudioProcessor.h"

#include "plugin/core/UserDataFolder.h"
#include "runtime/Logger.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace QV {

namespace {

// A preset tree from preset JSON text that must be an object; none, with the
// reason logged, for anything else. A tree is made only from a text that
// reads completely.
PRT::PatcherStateUniquePtr parsePresetObject(const std::string& text)
{
    try {
        PRT::checkJsonNesting(text);
        const auto value = nlohmann::json::parse(text);
        if (!value.is_object()) {
            PRT::console().log(PRT::Error, "preset refused: not a JSON object");
            return nullptr;
        }
        auto tree = std::make_unique<PRT::PatcherState>();
        PRT::jsonToPatcherState(value, *tree);
        return tree;
    } catch (const std::exception& e) {
        PRT::console().log(PRT::Error, (std::string("preset refused: ") + e.what()).c_str());
    }
    return nullptr;
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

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

void ProcessingStatistics::reset() noexcept
{
    minBlockLength.store(INT_MAX, std::memory_order_relaxed);
    maxBlockLength.store(0, std::memory_order_relaxed);
    minChannels.store(INT_MAX, std::memory_order_relaxed);
    maxChannels.store(0, std::memory_order_relaxed);
    blockCount.store(0, std::memory_order_relaxed);
    peakDecibels[0].store(-100.0f, std::memory_order_relaxed);
    peakDecibels[1].store(-100.0f, std::memory_order_relaxed);
}

void ProcessingStatistics::update(int length, int channels) noexcept
{
    // Only the audio thread writes these between resets; plain loads and
    // stores keep every read whole.
    if (length < minBlockLength.load(std::memory_order_relaxed))
        minBlockLength.store(length, std::memory_order_relaxed);
    if (length > maxBlockLength.load(std::memory_order_relaxed))
        maxBlockLength.store(length, std::memory_order_relaxed);
    if (channels < minChannels.load(std::memory_order_relaxed))
        minChannels.store(channels, std::memory_order_relaxed);
    if (channels > maxChannels.load(std::memory_order_relaxed))
        maxChannels.store(channels, std::memory_order_relaxed);
    blockCount.fetch_add(1, std::memory_order_relaxed);
}

juce::var TrackData::toVar() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty("name", getName());
    object->setProperty("numOutputChannels", numOutputChannels);
    object->setProperty("numInputChannels", numInputChannels);
    return juce::var(object);
}

juce::String TrackData::getName() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return name;
}

void TrackData::setName(const juce::String& newName)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const bool changed = newName != name;
    if (changed)
        name = newName;
    nameChanged.store(changed);
}

juce::var PluginData::toVar() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty("state", getPluginState());
    object->setProperty("uiState", getUIState());
    return juce::var(object);
}

juce::var PluginData::getUIState() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return uiState.clone();
}

void PluginData::setUIState(const juce::var& state)
{
    juce::var copy = state.clone();
    const std::lock_guard<std::mutex> lock(mutex);
    std::swap(uiState, copy);
}

juce::var PluginData::getPluginState() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return pluginState.clone();
}

void PluginData::setPluginState(const juce::var& state)
{
    juce::var copy = state.clone();
    const std::lock_guard<std::mutex> lock(mutex);
    std::swap(pluginState, copy);
}

void PluginData::setProgramInfo(int type, int index, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock(mutex);
    programType = type;
    programIndex = index;
    programName = name;
}

void PluginData::setProgramValues(const juce::var& values)
{
    juce::var copy = values.clone();
    const std::lock_guard<std::mutex> lock(mutex);
    std::swap(programValues, copy);
}

juce::var PluginData::getProgramVar() const
{
    auto* object = new juce::DynamicObject();
    const std::lock_guard<std::mutex> lock(mutex);
    object->setProperty("type", programType);
    object->setProperty("index", programIndex);
    object->setProperty("name", programName);
    object->setProperty("values", programValues.clone());
    return juce::var(object);
}

void PluginData::setProgramFromVar(const juce::var& program)
{
    const int type = program.getProperty("type", 0);
    const int index = program.getProperty("index", 0);
    const juce::String name = program.getProperty("name", juce::String()).toString();
    juce::var values = program.getProperty("values", juce::var()).clone();
    const std::lock_guard<std::mutex> lock(mutex);
    programType = type;
    programIndex = index;
    programName = name;
    std::swap(programValues, values);
}

juce::var jsonToVar(const nlohmann::ordered_json& value, int maxDepth)
{
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::object: {
        if (maxDepth <= 0)
            return {};
        auto* object = new juce::DynamicObject();
        // JUCE names no member with the empty text: such a member is left out.
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!it.key().empty())
                object->setProperty(juce::Identifier(fromUtf8(it.key())), jsonToVar(*it, maxDepth - 1));
        return juce::var(object);
    }
    case Type::array: {
        if (maxDepth <= 0)
            return {};
        juce::Array<juce::var> array;
        array.ensureStorageAllocated(static_cast<int>(std::min<std::size_t>(value.size(), 1u << 20)));
        for (const auto& element : value)
            array.add(jsonToVar(element, maxDepth - 1));
        return juce::var(std::move(array));
    }
    case Type::string:
        return fromUtf8(value.get_ref<const std::string&>());
    case Type::boolean:
        return value.get<bool>();
    case Type::number_integer: {
        const auto number = value.get<std::int64_t>();
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return static_cast<int>(number);
        return static_cast<juce::int64>(number);
    }
    case Type::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(number);
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<juce::int64>::max()))
            return static_cast<juce::int64>(number);
        return static_cast<double>(number);
    }
    case Type::number_float:
        return value.get<double>();
    default:
        return {};
    }
}

void CoreBlockProcessor::prepareBlockProcessing(double sampleRate, int blockSize)
{
    const auto length = static_cast<std::size_t>(std::max(blockSize, 0));
    silentInput.assign(length, 0.0f);
    unusedOutputs.assign(length * patchOutputs, 0.0f);
    core.prepareToProcess(sampleRate, static_cast<PRT::Index>(std::max(blockSize, 0)), false);
}

void CoreBlockProcessor::processBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                      int numFrames) noexcept
{
    const auto frames = static_cast<std::size_t>(numFrames);
    if (frames > silentInput.size()) {
        // Never prepared for this length: silence rather than a reallocation.
        for (int c = 0; c < numOutputs; ++c)
            std::memset(outputs[c], 0, frames * sizeof(float));
        return;
    }

    const float* in[patchInputs];
    float* out[patchOutputs];
    for (int c = 0; c < patchInputs; ++c)
        in[c] = c < numInputs ? inputs[c] : silentInput.data();
    for (int c = 0; c < patchOutputs; ++c)
        out[c] = c < numOutputs ? outputs[c] : unusedOutputs.data() + static_cast<std::size_t>(c) * silentInput.size();
    core.process(in, patchInputs, out, patchOutputs, static_cast<PRT::Index>(numFrames));

    for (int c = patchOutputs; c < numOutputs; ++c)
        std::memset(outputs[c], 0, frames * sizeof(float));
}

PRTAudioProcessor::PRTAudioProcessor(const nlohmann::json& patcherDescription, const nlohmann::json& factoryPresetList,
                                     const PRT::BinaryData& dataTable, PRTParameterFactory& factory,
                                     std::unique_ptr<PRT::PatcherInterface> patcher, const AnalyticsConfig& analytics,
                                     Backend::Services webServices)
    : PRT::JuceAudioProcessor(patcherDescription, factoryPresetList, dataTable, factory, std::move(patcher)),
      location(getUserDataLocation()), programFolder(getProgramsFolder(location.dataFolder)), parameterFactory(factory),
      coreBlockProcessor(getCoreObject()), backend(*this, std::move(webServices))
{
    // The log decides once whether it is on: the first processor of the
    // process starts it with its data folder.
    location.log->start(location.dataFolder);

    // The first factory preset is where the plug-in starts; the program
    // record shows its values.
    if (factoryPresetList.is_array() && !factoryPresetList.empty() && factoryPresetList[0].is_object() &&
        factoryPresetList[0].contains("preset")) {
        if (auto state = parsePresetObject(factoryPresetList[0]["preset"].dump())) {
            getCoreObject().applyPreset(std::move(state));
            initialProgram = getCoreObject().getPreset();
            pluginData.setProgramValues(getCurrentPresetValues(false));
        }
    }

    // One usage event per constructed processor, whether or not a preset was
    // applied. It goes out on its own thread; nothing waits for it.
    backend.sendStat(analytics.measurementId, analytics.apiSecret, {{"qv_type", "load"}});

    blockSizeAdapter.setBlockProcessor(&coreBlockProcessor);

    // What the patch reported while it started and took the first preset is
    // taken now, before any host listens, so it never reaches the host as
    // changes.
    deliverPendingEvents();
}

PRTAudioProcessor::~PRTAudioProcessor() { blockSizeAdapter.setBlockProcessor(nullptr); }

void PRTAudioProcessor::handleUpdateCheckResult(const std::string& reply)
{
    const std::lock_guard<std::mutex> lock(updateReplyMutex);
    updateReply = juce::String::fromUTF8(reply.data(), static_cast<int>(reply.size()));
}

juce::String PRTAudioProcessor::takeUpdateReply()
{
    const std::lock_guard<std::mutex> lock(updateReplyMutex);
    juce::String taken;
    std::swap(taken, updateReply);
    return taken;
}

void PRTAudioProcessor::logRow(const juce::String& message, int level)
{
    auto& log = getLog();
    if (!log.isEnabled())
        return;
    log.writeLog(message.toStdString(), level, trackData.getName().toStdString());
}

juce::AudioProcessorEditor* PRTAudioProcessor::createEditor()
{
    editorOpened();
    logRow("Registered editor", LogLevel::ui);
    auto* editor = createPluginEditor();
    if (editor == nullptr)
        editorClosed();
    return editor;
}

void PRTAudioProcessor::editorOpened() noexcept { activeEditorCount.fetch_add(1, std::memory_order_relaxed); }

void PRTAudioProcessor::editorClosed() noexcept
{
    int count = activeEditorCount.load(std::memory_order_relaxed);
    while (count > 0 && !activeEditorCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
    }
}

void PRTAudioProcessor::updateTrackProperties(const TrackProperties& properties) { trackData.setName(properties.name); }

void PRTAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (!getLog().isEnabled())
        return;
    logRow(juce::String(formatPreparedMessage(sampleRate, maximumExpectedSamplesPerBlock)), LogLevel::prepare);
    statistics.reset();
}

int PRTAudioProcessor::getCurrentProgram()
{
    const auto& presets = getFactoryPresets();
    if (presets.has_value() && presets->size() >= 2)
        return getAdapterCurrentProgram() - 1;
    return 0;
}

const juce::String PRTAudioProcessor::getProgramName(int index)
{
    const auto& presets = getFactoryPresets();
    if (index == 0 && (!presets.has_value() || presets->size() <= 1))
        return "Default";
    if (!presets.has_value() || index < -1)
        return {};
    if (index == -1)
        return "inital";
    if (static_cast<std::size_t>(index) < presets->size() && (*presets)[static_cast<std::size_t>(index)] != nullptr)
        return fromUtf8((*presets)[static_cast<std::size_t>(index)]->name);
    return {};
}

void PRTAudioProcessor::setCurrentProgram(int index)
{
    const auto& presets = getFactoryPresets();
    if ((!presets.has_value() || presets->size() <= 1) && index == 0 && initialProgram != nullptr &&
        !initialProgram->isEmpty()) {
        // Applied by the engine at the start of its next block.
        auto copy = std::make_shared<PRT::PatcherState>();
        PRT::copyPatcherState(*initialProgram, *copy);
        PRT::EventVariant event(PRT::PresetEvent(0, PRT::PresetType::Set, std::move(copy), nullptr));
        getCoreObject().parameterInterface().insertEvent(std::move(event));
        return;
    }
    PRT::JuceAudioProcessor::setCurrentProgram(index + 1);
}

void PRTAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    try {
        const auto preset = getCoreObject().getPreset();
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
        getLog().logError(message, trackData.getName().toStdString());
    }
}

void PRTAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const std::string category = trackData.getName().toStdString();
    auto refuse = [&](const std::string& reason) {
        const std::string message = "State refused: " + reason;
        PRT::console().log(PRT::Error, message.c_str());
        getLog().logError(message, category);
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
        if (restore.preset != nullptr && !getCoreObject().applyPreset(std::move(restore.preset))) {
            refuse("the engine did not take the patch state");
            return;
        }

        pluginData.setEditorWidth(restore.editorWidth);
        pluginData.setSkin(restore.skin);
        if (restore.uiState.has_value())
            pluginData.setUIState(jsonToVar(*restore.uiState));
        if (restore.pluginState.has_value()) {
            setPluginState(jsonToVar(*restore.pluginState));
            pluginData.setDirtyFlags(PluginData::pluginStateRestored);
        }
        if (restore.program.has_value())
            pluginData.setProgramFromVar(programRecordToVar(*restore.program));

        // The host parameters carry the restored values before this returns.
        deliverPendingEvents();

        for (const auto& note : restore.notes) {
            const std::string message = "State: " + note;
            PRT::console().log(PRT::Warning, message.c_str());
            getLog().logError(message, category);
        }
    } catch (const std::exception& e) {
        refuse(e.what());
    }
}

void PRTAudioProcessor::setPluginState(const juce::var& state)
{
    pluginData.setPluginState(state);
    pluginStateChanged(state);
}

bool PRTAudioProcessor::isExposedName(std::string_view patchParameterName) const
{
    const auto category = PRTParameterFactory::getParameterCategory(fromUtf8(std::string(patchParameterName)));
    return !category.has_value() || PRTParameterFactory::isExposedCategory(*category);
}

bool PRTAudioProcessor::isPreservedName(std::string_view baseName) const
{
    return parameterFactory.getPreservedNames().count(fromUtf8(std::string(baseName))) > 0;
}

juce::var PRTAudioProcessor::valuesToVar(const ProgramValues& values) const
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : values)
        object->setProperty(juce::Identifier(fromUtf8(name)), value);
    return juce::var(object);
}

juce::var PRTAudioProcessor::getCurrentPresetValues(bool includePreserved)
{
    const auto state = getCoreObject().getPreset();
    if (state == nullptr || state->isEmpty())
        return false;
    return valuesToVar(presetToValues(
        *state, includePreserved, [this](std::string_view name) { return isExposedName(name); },
        [this](std::string_view name) { return isPreservedName(name); }));
}

std::optional<PRT::ParameterIndex> PRTAudioProcessor::findParameterIndexByName(const juce::String& displayName) const
{
    const auto& names = parameterFactory.getDisplayNameMap();
    const auto found = names.find(displayName.toStdString());
    if (found == names.end())
        return std::nullopt;
    return found->second;
}

bool PRTAudioProcessor::loadProgramValues(const ProgramValues& values)
{
    if (initialProgram == nullptr || initialProgram->isEmpty())
        return false;
    try {
        auto state = std::make_unique<PRT::PatcherState>();
        applyProgramValues(*initialProgram, values, *state,
                           [this](std::string_view name) { return isExposedName(name); });
        return getCoreObject().applyPreset(std::move(state));
    } catch (const std::exception& e) {
        getLog().logError(std::string("Program not applied: ") + e.what(), trackData.getName().toStdString());
        return false;
    }
}

bool PRTAudioProcessor::saveProgramToFile(const std::string& name)
{
    juce::DynamicObject::Ptr object(new juce::DynamicObject());
    for (auto* parameter : getParameters()) {
        const juce::String displayName = parameter->getName(512);
        const auto index = findParameterIndexByName(displayName);
        if (!index.has_value())
            continue;
        const double value = getCoreObject().getParameterValue(*index);
        // Stored at 32-bit precision; what a float cannot hold is written as
        // null.
        if (std::isfinite(value) && std::abs(value) <= static_cast<double>(FLT_MAX))
            object->setProperty(juce::Identifier(displayName), static_cast<double>(static_cast<float>(value)));
        else
            object->setProperty(juce::Identifier(displayName), juce::var());
    }
    const juce::String text = juce::JSON::toString(juce::var(object.get()), false, 15);
    if (!programFolder.saveProgram(name, text.toStdString())) {
        getLog().logError("Program not saved: " + name, trackData.getName().toStdString());
        return false;
    }
    pluginData.setProgramValues(getCurrentPresetValues(true));
    return true;
}

juce::var PRTAudioProcessor::getPluginPrograms()
{
    juce::Array<juce::var> factoryItems;
    const auto& presets = getFactoryPresets();
    const int factoryCount = std::max(1, presets.has_value() ? static_cast<int>(presets->size()) : 0);
    for (int i = 0; i < factoryCount; ++i)
        factoryItems.add(getProgramName(i));

    juce::Array<juce::var> userItems;
    for (const auto& name : programFolder.listUserPrograms())
        userItems.add(fromUtf8(name));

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
    list->setProperty("current", pluginData.getProgramVar());
    return juce::var(list);
}

juce::var PRTAudioProcessor::loadPluginProgram(int type, int index, const std::string& name)
{
    const std::string category = trackData.getName().toStdString();
    if (type == 0) {
        // -1 is the initial state, 0 up the factory presets; nothing else
        // names a program.
        const auto& presets = getFactoryPresets();
        const int count = presets.has_value() ? static_cast<int>(presets->size()) : 0;
        if (!presets.has_value() || index < -1 || index >= std::max(count, 1)) {
            getLog().logError("No factory program " + std::to_string(index), category);
            return false;
        }
        setCurrentProgram(index);
        pluginData.setProgramInfo(0, index, getProgramName(index));
        const juce::var values = getCurrentPresetValues(false);
        pluginData.setProgramValues(values);
        return values;
    }
    if (type == 1) {
        const std::string& pageName = name;
        const auto text = programFolder.readUserProgram(pageName);
        if (!text.has_value()) {
            getLog().logError("No readable user program " + pageName, category);
            return false;
        }
        std::string error;
        const auto values = parseProgramValues(*text, error);
        if (!values.has_value()) {
            getLog().logError("User program " + pageName + " refused: " + error, category);
            return false;
        }
        if (!loadProgramValues(*values))
            return false;
        pluginData.setProgramInfo(1, -1, fromUtf8(name));
        const juce::var current = getCurrentPresetValues(true);
        pluginData.setProgramValues(current);
        return current;
    }
    getLog().logError("No program type " + std::to_string(type), category);
    return false;
}

bool PRTAudioProcessor::revealPluginProgram(const std::string& pageName)
{
    // Refused: a name that fails the check, or one that leads out of the
    // programs folder through a link.
    const std::string fileName = getProgramFileName(pageName);
    std::error_code error;
    const bool folderThere = std::filesystem::is_directory(programFolder.getFolder(), error);
    if (!isSafeProgramFileName(fileName) || (folderThere && !programFolder.getProgramFile(fileName).has_value())) {
        getLog().logError("Program name refused: " + pageName, trackData.getName().toStdString());
        return false;
    }
    if (startsWith(pageName, userProgramPrefix))
        programFolder.revealUserProgram(pageName, processLauncher);
    return true;
}

juce::var PRTAudioProcessor::deletePluginProgram(const std::string& name)
{
    if (!programFolder.deleteUserProgram(name))
        return false;
    return getPluginPrograms();
}

juce::var PRTAudioProcessor::exportPluginProgram(const std::string& name)
{
    if (!saveProgramToFile(name))
        return false;
    return getPluginPrograms();
}

juce::var PRTAudioProcessor::duplicatePluginProgram(const std::string& sourceName, const std::string& newName)
{
    if (!programFolder.duplicateProgram(sourceName, newName))
        return false;
    return getPluginPrograms();
}

juce::var PRTAudioProcessor::importPluginPrograms(const juce::var& programs)
{
    const std::string category = trackData.getName().toStdString();
    const auto* array = programs.getArray();
    if (array == nullptr) {
        getLog().logError("Import refused: not a list of programs", category);
        return false;
    }
    // Every entry is checked before anything is written: one bad name
    // refuses the whole import.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : *array) {
        const juce::var name = entry.getProperty("name", juce::var());
        const juce::var json = entry.getProperty("json", juce::var());
        const std::string fileName = getImportFileName(name.toString().toStdString());
        if (!name.isString() || !json.isString() || !isSafeProgramFileName(fileName)) {
            getLog().logError("Import refused: program \"" + name.toString().toStdString() + "\"", category);
            return false;
        }
        files.emplace_back(name.toString().toStdString(), json.toString().toStdString());
    }
    bool allWritten = true;
    for (const auto& [name, text] : files)
        if (!programFolder.importProgram(name, text)) {
            getLog().logError("Import: program \"" + name + "\" not written", category);
            allWritten = false;
        }
    if (!allWritten)
        return false;
    return getPluginPrograms();
}

} // namespace QV
