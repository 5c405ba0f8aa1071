#pragma once

// The maker's generic processor layer on the runtime host adapter: the block
// adapter that runs the patch at a fixed internal block size, the first
// factory preset and the initial program, editor registration, the host's
// track name, the data the page reads (UI and plug-in state, the program
// record), the debug log rows of prepare and registration, and the web
// services (the usage event at construction, the update check on request).
// The plug-in state blob (PluginStateBlob) and the page's programs
// (ProgramLibrary) are objects of their own that this layer owns.

#include "plugin/CoreBlockProcessor.h"
#include "plugin/JuceAudioProcessor.h"
#include "plugin/PRTParameterFactory.h"
#include "plugin/PluginData.h"
#include "plugin/PluginStateBlob.h"
#include "plugin/ProcessingStatistics.h"
#include "plugin/ProgramLibrary.h"
#include "plugin/TrackData.h"
#include "plugin/UserDataLocation.h"
#include "plugin/WebServices.h"
#include "plugin/core/audio/BlockSizeAdapter.h"
#include "plugin/core/audio/BlockTiming.h"
#include "plugin/core/state/DebugLog.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

namespace QV {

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

    // A product processor may follow the page's plug-in state; nothing here.
    virtual void pluginStateChanged(const juce::var& /*newState*/) {}

    // Counts the editor it creates and logs "Registered editor".
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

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

    // The host's track name (none: empty).
    void updateTrackProperties(const TrackProperties& properties) override;

    // Called by the product processor's prepare: with the log on, the row
    // "Prepared for Fs = <kHz, six decimals> kHz, N = <block size>" at level 7
    // under the track name, and the statistics start again. Nothing with the
    // log off.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;

    // The plug-in state blob (PluginStateBlob::save and ::restore). Never
    // throws into the host.
    void getStateInformation(juce::MemoryBlock& destination) override { stateBlob.save(destination); }
    void setStateInformation(const void* data, int sizeInBytes) override { stateBlob.restore(data, sizeInBytes); }

    // Stores the page's plug-in state and tells pluginStateChanged.
    void setPluginState(const juce::var& state);

    // --- programs (message thread; see ProgramLibrary) ---
    juce::var getCurrentPresetValues(bool includePreserved) const
    {
        return programs.getCurrentPresetValues(includePreserved);
    }
    std::optional<PRT::ParameterIndex> findParameterIndexByName(const juce::String& displayName) const
    {
        return programs.findParameterIndexByName(displayName);
    }
    bool loadProgramValues(const ProgramValues& values) { return programs.loadProgramValues(values); }
    bool saveProgramToFile(const std::string& name) { return programs.saveProgramToFile(name); }

    // The page's program functions.
    ProgramLibrary& getProgramLibrary() noexcept { return programs; }
    const ProgramFolder& getProgramFolder() const noexcept { return programs.getProgramFolder(); }

    TrackData& getTrackData() noexcept { return trackData; }
    PluginData& getPluginData() noexcept { return pluginData; }
    ProcessingStatistics& getProcessingStatistics() noexcept { return statistics; }
    BlockTiming& getBlockTiming() noexcept { return blockTiming; }
    DebugLog& getLog() const noexcept { return *location.log; }
    const std::filesystem::path& getDataFolder() const noexcept { return location.dataFolder; }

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

private:
    void logRow(const juce::String& message, int level);

    const UserDataLocation location;
    ProcessingStatistics statistics;
    BlockTiming blockTiming;
    TrackData trackData;
    PluginData pluginData;
    PRTParameterFactory parameterFactory;
    std::atomic<int> activeEditorCount{0};
    CoreBlockProcessor coreBlockProcessor;
    BlockSizeAdapter blockSizeAdapter;
    PRT::PatcherStateSharedPtr initialProgram;
    ProgramLibrary programs;
    PluginStateBlob stateBlob;

    std::mutex updateReplyMutex;
    juce::String updateReply;

    // Last member, so it goes first: no reply is handed to this object once
    // its destruction has begun.
    Backend backend;
};

} // namespace QV
