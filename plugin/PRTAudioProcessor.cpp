#include "plugin/PRTAudioProcessor.h"

#include "runtime/Logger.h"

#include <algorithm>
#include <cstring>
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

} // namespace

void CoreBlockProcessor::prepareBlockProcessing(double sampleRate, int blockSize)
{
    const auto length = static_cast<std::size_t>(std::max(blockSize, 0));
    silentInput.assign(length, 0.0f);
    unusedOutputs.assign(length * patchOutputs, 0.0f);
    core.prepareToProcess(sampleRate, static_cast<PRT::Index>(std::max(blockSize, 0)), false);
}

void CoreBlockProcessor::processBlock(const float* const* inputs, int numInputs, float* const* outputs,
                                      int numOutputs, int numFrames) noexcept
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
                                     std::unique_ptr<PRT::PatcherInterface> patcher,
                                     const AnalyticsConfig& analytics, Backend::Services webServices)
    : PRT::JuceAudioProcessor(patcherDescription, factoryPresetList, dataTable, factory, std::move(patcher)),
      parameterFactory(factory),
      coreBlockProcessor(getCoreObject()),
      backend(*this, std::move(webServices))
{
    // The first factory preset is where the plug-in starts.
    if (factoryPresetList.is_array() && !factoryPresetList.empty() && factoryPresetList[0].is_object()
        && factoryPresetList[0].contains("preset")) {
        if (auto state = parsePresetObject(factoryPresetList[0]["preset"].dump())) {
            getCoreObject().applyPreset(std::move(state));
            initialProgram = getCoreObject().getPreset();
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

PRTAudioProcessor::~PRTAudioProcessor()
{
    blockSizeAdapter.setBlockProcessor(nullptr);
}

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

juce::AudioProcessorEditor* PRTAudioProcessor::createEditor()
{
    editorOpened();
    auto* editor = createPluginEditor();
    if (editor == nullptr)
        editorClosed();
    return editor;
}

void PRTAudioProcessor::editorOpened() noexcept
{
    activeEditorCount.fetch_add(1, std::memory_order_relaxed);
}

void PRTAudioProcessor::editorClosed() noexcept
{
    int count = activeEditorCount.load(std::memory_order_relaxed);
    while (count > 0 && !activeEditorCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
    }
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
        return juce::String(juce::CharPointer_UTF8((*presets)[static_cast<std::size_t>(index)]->name.c_str()));
    return {};
}

void PRTAudioProcessor::setCurrentProgram(int index)
{
    const auto& presets = getFactoryPresets();
    if ((!presets.has_value() || presets->size() <= 1) && index == 0 && initialProgram != nullptr
        && !initialProgram->isEmpty()) {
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
    const auto preset = getCoreObject().getPreset();
    const std::string presetText = preset != nullptr ? PRT::serializePatcherState(*preset) : std::string("{}");

    auto* object = new juce::DynamicObject();
    object->setProperty("prt", juce::String(juce::CharPointer_UTF8(presetText.c_str())));
    const juce::String text = juce::JSON::toString(juce::var(object), false, 15);

    destination.reset();
    juce::MemoryOutputStream stream(destination, false);
    stream.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
    stream.writeByte(0);
}

void PRTAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0) {
        PRT::console().log(PRT::Error, "plug-in state refused: empty");
        return;
    }
    if (sizeInBytes > maxStateBytes) {
        PRT::console().log(PRT::Error, "plug-in state refused: larger than 16 MiB");
        return;
    }

    // The text ends at the first NUL byte or at the end of the data.
    const auto* bytes = static_cast<const char*>(data);
    const auto* end = static_cast<const char*>(std::memchr(bytes, 0, static_cast<std::size_t>(sizeInBytes)));
    const std::string_view text(bytes, end != nullptr ? static_cast<std::size_t>(end - bytes)
                                                      : static_cast<std::size_t>(sizeInBytes));

    juce::var parsed;
    try {
        PRT::checkJsonNesting(text);
    } catch (const std::exception& e) {
        PRT::console().log(PRT::Error, (std::string("plug-in state refused: ") + e.what()).c_str());
        return;
    }
    const juce::Result result =
        juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), parsed);
    if (result.failed() || !parsed.isObject()) {
        PRT::console().log(PRT::Error, "plug-in state refused: not a JSON object");
        return;
    }

    const juce::var prt = parsed.getProperty("prt", juce::var());
    if (!prt.isString()) {
        PRT::console().log(PRT::Error, "plug-in state refused: no \"prt\" text");
        return;
    }
    auto state = parsePresetObject(prt.toString().toStdString());
    if (state == nullptr)
        return;
    getCoreObject().applyPreset(std::move(state));
    // The host parameters carry the restored values before this returns.
    deliverPendingEvents();
}

} // namespace QV
