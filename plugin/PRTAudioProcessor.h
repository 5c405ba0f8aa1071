#pragma once

// The maker's generic processor layer on the runtime host adapter: the block
// adapter that runs the patch at a fixed internal block size, the first
// factory preset and the initial program, editor registration, the factory
// programs as the host and the page see them, the plug-in state, and the web
// services (the usage event at construction, the update check on request).

#include "plugin/JuceAudioProcessor.h"
#include "plugin/PRTParameterFactory.h"
#include "plugin/WebServices.h"
#include "plugin/core/BlockSizeAdapter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace QV {

// Runs the block adapter's blocks through the core object: always 2 inputs
// and 4 outputs of exactly the prepared size, so the core object sizes its
// working buffers once, at prepare.
class CoreBlockProcessor final : public BlockProcessor
{
public:
    static constexpr int patchInputs = 2;
    static constexpr int patchOutputs = 4;

    explicit CoreBlockProcessor(PRT::CoreObject& core) noexcept : core(core) {}

    void prepareBlockProcessing(double sampleRate, int blockSize) override;
    void processBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int numFrames) noexcept override;

private:
    PRT::CoreObject& core;
    // Silence for missing inputs and a sink for outputs the caller does not
    // take (the warm-up reads only the first two); one prepared block each.
    std::vector<float> silentInput;
    std::vector<float> unusedOutputs;
};

class PRTAudioProcessor : public PRT::JuceAudioProcessor, public Frontend
{
public:
    // Builds the adapter with the factory, keeps a copy of the factory with
    // the maps it recorded, applies the first factory preset, keeps the
    // result as the initial program, sends the usage event (once per
    // construction, through `webServices`) and links the block adapter to the
    // core object.
    PRTAudioProcessor(const nlohmann::json& patcherDescription, const nlohmann::json& factoryPresetList,
                      const PRT::BinaryData& dataTable, PRTParameterFactory& parameterFactory,
                      std::unique_ptr<PRT::PatcherInterface> patcher, const AnalyticsConfig& analytics,
                      Backend::Services webServices);
    ~PRTAudioProcessor() override;

    // The product's editor; may give none while the product has no editor.
    virtual juce::AudioProcessorEditor* createPluginEditor() = 0;

    // Counts the editor it creates.
    juce::AudioProcessorEditor* createEditor() override;
    // The web editor is not part of the plug-in yet.
    bool hasEditor() const override { return false; }

    // An editor announces itself when it opens and when it closes; the meters
    // run only while at least one is open. The count never goes below 0.
    void editorOpened() noexcept;
    void editorClosed() noexcept;
    int getActiveEditorCount() const noexcept { return activeEditorCount.load(std::memory_order_relaxed); }

    // Programs: the host sees none; the page chooses factory programs by
    // index (0 = the first factory preset).
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;

    // The plug-in state: a JSON object whose "prt" member holds the patch's
    // preset JSON as text, followed by one NUL byte. A blob that is not such
    // an object, or whose preset does not parse, is refused with a logged
    // reason and changes nothing.
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    const PRTParameterFactory& getParameterFactory() const noexcept { return parameterFactory; }
    const PRT::PatcherStateSharedPtr& getInitialProgram() const noexcept { return initialProgram; }
    BlockSizeAdapter& getBlockSizeAdapter() noexcept { return blockSizeAdapter; }
    const BlockSizeAdapter& getBlockSizeAdapter() const noexcept { return blockSizeAdapter; }

    // Message thread: asks the update service for the newest version; the
    // reply (status 200 only) arrives later through handleUpdateCheckResult.
    void checkForUpdate() { backend.checkForUpdate(); }

    // Message thread: keeps the update check's reply, replacing one that
    // nobody has taken yet.
    void handleUpdateCheckResult(const std::string& reply) override;

    // Gives the stored update reply and empties the store (empty when none).
    juce::String takeUpdateReply();

    // Largest plug-in state blob accepted from a host.
    static constexpr int maxStateBytes = 16 * 1024 * 1024;

private:
    PRTParameterFactory parameterFactory;
    std::atomic<int> activeEditorCount{0};
    CoreBlockProcessor coreBlockProcessor;
    BlockSizeAdapter blockSizeAdapter;
    PRT::PatcherStateSharedPtr initialProgram;

    std::mutex updateReplyMutex;
    juce::String updateReply;

    // Last member, so it goes first: no reply is handed to this object once
    // its destruction has begun.
    Backend backend;
};

} // namespace QV
