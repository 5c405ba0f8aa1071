#pragma once

// The maker's generic processor layer on the runtime host adapter: the block
// adapter that runs the patch at a fixed internal block size, the first
// factory preset and the initial program, editor registration, the host's
// track name, the data the page reads (UI and plug-in state, the program
// record), the plug-in state blob, factory and user programs, the debug
// log rows of prepare and registration, and the web services (the usage
// event at construction, the update check on request).

#include "plugin/JuceAudioProcessor.h"
#include "plugin/PRTParameterFactory.h"
#include "plugin/UserDataLocation.h"
#include "plugin/WebServices.h"
#include "plugin/core/BlockSizeAdapter.h"
#include "plugin/core/DebugLog.h"
#include "plugin/core/PluginState.h"
#include "plugin/core/ProgramFiles.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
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

// Block lengths and channel counts the audio thread saw, for the debug log's
// statistics row. Written by the audio thread, read and reset by the editor
// and by prepare; every field is atomic on its own.
struct ProcessingStatistics
{
    std::atomic<int> minBlockLength{INT_MAX};
    std::atomic<int> maxBlockLength{0};
    std::atomic<int> minChannels{INT_MAX};
    std::atomic<int> maxChannels{0};
    std::atomic<int> blockCount{0};
    std::atomic<float> peakDecibels[2]{-100.0f, -100.0f};

    void reset() noexcept;
    // Audio thread: one block of `length` samples and `channels` channels.
    void update(int length, int channels) noexcept;
};

// The host's track as the page sees it. The name is written by the host's
// calls and read by the editor and the log rows on other threads: it is
// guarded, and a reader always gets a whole string.
class TrackData
{
public:
    virtual ~TrackData() = default;

    // {"name", "numOutputChannels", "numInputChannels"}.
    virtual juce::var toVar() const;

    juce::String getName() const;
    // Stores the name; sets the changed flag when it differs from the stored
    // one and clears it otherwise.
    void setName(const juce::String& newName);
    // Reads and clears the changed flag in one step (the editor's timer).
    bool takeNameChanged() noexcept { return nameChanged.exchange(false); }

    int numInputChannels = 0;
    int numOutputChannels = 0;

private:
    std::atomic<bool> nameChanged{false};
    mutable std::mutex mutex;
    juce::String name; // guarded by mutex
};

// What the page and the state blob carry beside the patch: the page's UI
// state and plug-in state (opaque values), the program record, the skin and
// the editor width. The message thread writes these while the host may be
// saving the state on its own thread: the values are guarded, kept as deep
// copies that nobody else holds, and handed out as deep copies.
class PluginData
{
public:
    // Bit 0 of the dirty flags: a restore brought a plug-in state.
    static constexpr std::uint8_t pluginStateRestored = 1;

    virtual ~PluginData() = default;

    // {"state", "uiState"}.
    virtual juce::var toVar() const;

    std::uint8_t takeDirtyFlags() noexcept { return dirtyFlags.exchange(0); }
    void setDirtyFlags(std::uint8_t flags) noexcept { dirtyFlags.fetch_or(flags); }

    juce::var getUIState() const;
    void setUIState(const juce::var& state);
    juce::var getPluginState() const;
    void setPluginState(const juce::var& state);

    // The program record: type (0 factory, 1 user), index (-1 for user
    // programs), name and values (an object of base name -> number, void or
    // false). Starts as factory program 0, "Factory/Default", no values.
    void setProgramInfo(int type, int index, const juce::String& name);
    void setProgramValues(const juce::var& values);
    // {"type", "index", "name", "values"}.
    juce::var getProgramVar() const;
    // Missing members read as 0, 0, "" and void.
    void setProgramFromVar(const juce::var& program);

    int getSkin() const noexcept { return skin.load(std::memory_order_relaxed); }
    void setSkin(int value) noexcept { skin.store(value, std::memory_order_relaxed); }
    int getEditorWidth() const noexcept { return editorWidth.load(std::memory_order_relaxed); }
    void setEditorWidth(int value) noexcept { editorWidth.store(value, std::memory_order_relaxed); }

private:
    std::atomic<std::uint8_t> dirtyFlags{0};
    mutable std::mutex mutex;
    // Guarded by mutex.
    juce::var uiState;
    juce::var pluginState;
    int programType = 0;
    int programIndex = 0;
    juce::String programName{"Factory/Default"};
    juce::var programValues;

    std::atomic<int> skin{0};
    std::atomic<int> editorWidth{0};
};

// A JSON value from outside as a juce::var: objects (members in their order),
// arrays, texts, numbers (whole numbers as integers), booleans; null as void.
// Nesting below maxDepth levels is left out (void), so no value from outside
// can make the conversion or JUCE's writer recurse without bound.
juce::var jsonToVar(const nlohmann::ordered_json& value, int maxDepth = maxOutsideJsonDepth);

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
    virtual void pluginStateChanged(const juce::var& newState) {}

    // Counts the editor it creates and logs "Registered editor".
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

    // The host's track name (none: empty).
    void updateTrackProperties(const TrackProperties& properties) override;

    // Called by the product processor's prepare: with the log on, the row
    // "Prepared for Fs = <kHz, six decimals> kHz, N = <block size>" at level 7
    // under the track name, and the statistics start again. Nothing with the
    // log off.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;

    // The plug-in state blob: a JSON object with, in this order, "prt" (the
    // patch's preset JSON as text), "ui_w", "ui_skin", "state_ui",
    // "state_plugin" and "program", followed by one NUL byte. Never throws
    // into the host: a failure leaves the block empty and is logged.
    void getStateInformation(juce::MemoryBlock& destination) override;
    // Restores a blob whole or not at all: a blob that is not a JSON object,
    // nests too deeply, or has no usable patch preset in "prt" is refused with
    // a logged reason and changes nothing. Otherwise the editor width (0 when
    // missing, else clamped to the editor's widths) and skin are set, the UI
    // state, the plug-in state (with the dirty bit) and the program record
    // are replaced when present and valid, the preset is applied and the host
    // parameters carry its values before this returns. What was clamped or
    // left out is logged.
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Stores the page's plug-in state and tells pluginStateChanged.
    void setPluginState(const juce::var& state);

    // --- programs (message thread) ---
    // The engine's current exposed parameter values as {base name: value},
    // without the preserved ones unless asked; false when the engine gives
    // no state.
    juce::var getCurrentPresetValues(bool includePreserved);
    // The patch parameter of a host parameter's display name.
    std::optional<PRT::ParameterIndex> findParameterIndexByName(const juce::String& displayName) const;
    // Applies the initial program with `values` in place of the exposed
    // parameters they name. False without an initial program or when the
    // engine refuses it.
    bool loadProgramValues(const ProgramValues& values);
    // Writes the current host parameter values (as 32-bit floats) as a
    // program file for the page's name "User/<path>" or "<path>"; on success
    // the program record takes the current values. False for a name that
    // could leave the programs folder or when the file cannot be written.
    bool saveProgramToFile(const std::string& name);

    // The page's program functions. Names are the page's UTF-8 texts as
    // they came (a NUL byte in one is refused, never cut off).
    // {"categories": [{"items": factory names, "name": "factory"},
    //                 {"items": user names, "name": "user"}], "current": record}
    juce::var getPluginPrograms();
    // Type 0: factory program `index` (false outside the list); type 1: the
    // user program "User/<path>" (false when it is missing, unsafe or not a
    // JSON object). Gives the new program values or false.
    juce::var loadPluginProgram(int type, int index, const std::string& name);
    // Shows a user program's folder in the file manager. False only for a
    // name that could leave the programs folder.
    bool revealPluginProgram(const std::string& name);
    // Deletes a user program: the program list, or false (factory names,
    // unsafe names, no such file).
    juce::var deletePluginProgram(const std::string& name);
    // Saves the current values under a name: the program list, or false.
    juce::var exportPluginProgram(const std::string& name);
    // Copies one user program to another name: the program list, or false.
    juce::var duplicatePluginProgram(const std::string& sourceName, const std::string& newName);
    // Writes each {"name", "json"} of the array as a program file (".qvp"
    // appended when missing); unsafe names are skipped and logged. The list.
    juce::var importPluginPrograms(const juce::var& programs);

    // How reveal starts the file manager (tests record instead).
    void setProcessLauncher(ProcessLauncher launcher) { processLauncher = std::move(launcher); }

    TrackData& getTrackData() noexcept { return trackData; }
    PluginData& getPluginData() noexcept { return pluginData; }
    ProcessingStatistics& getProcessingStatistics() noexcept { return statistics; }
    DebugLog& getLog() const noexcept { return *location.log; }
    const std::filesystem::path& getDataFolder() const noexcept { return location.dataFolder; }
    const ProgramFolder& getProgramFolder() const noexcept { return programFolder; }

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
    bool isExposedName(std::string_view patchParameterName) const;
    bool isPreservedName(std::string_view baseName) const;
    juce::var valuesToVar(const ProgramValues& values) const;
    void logRow(const juce::String& message, int level);

    const UserDataLocation location;
    const ProgramFolder programFolder;
    ProcessLauncher processLauncher = launchDetachedProcess;

    ProcessingStatistics statistics;
    TrackData trackData;
    PluginData pluginData;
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
