#include "plugin/PRTAudioProcessor.h"

#include "plugin/JsonToVar.h"
#include "plugin/PluginLog.h"
#include "plugin/core/state/UserDataFolder.h"
#include "runtime/Logger.h"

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
            logRefusal("preset refused: not a JSON object");
            return nullptr;
        }
        auto tree = std::make_unique<PRT::PatcherState>();
        PRT::jsonToPatcherState(value, *tree);
        return tree;
    } catch (const std::exception& e) {
        logRefusal(std::string("preset refused: ") + e.what());
    }
    return nullptr;
}

} // namespace

PRTAudioProcessor::PRTAudioProcessor(const nlohmann::json& patcherDescription, const nlohmann::json& factoryPresetList,
                                     const PRT::BinaryData& dataTable, PRTParameterFactory& factory,
                                     std::unique_ptr<PRT::PatcherInterface> patcher, const AnalyticsConfig& analytics,
                                     Backend::Services webServices)
    : PRT::JuceAudioProcessor(patcherDescription, factoryPresetList, dataTable, factory, std::move(patcher)),
      location(getUserDataLocation()), parameterFactory(factory), coreBlockProcessor(getCoreObject()),
      programs(*this, getProgramsFolder(location.dataFolder)), stateBlob(*this), backend(*this, std::move(webServices))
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
        auto copy = std::make_unique<PRT::PatcherState>();
        PRT::copyPatcherState(*initialProgram, *copy);
        getCoreObject().applyPreset(std::move(copy));
        return;
    }
    PRT::JuceAudioProcessor::setCurrentProgram(index + 1);
}

void PRTAudioProcessor::setPluginState(const juce::var& state)
{
    pluginData.setPluginState(state);
    pluginStateChanged(state);
}

} // namespace QV
