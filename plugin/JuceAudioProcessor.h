#pragma once

// The runtime host adapter: turns the patch runtime into a
// juce::AudioProcessor. It owns the core object (with its engine and the
// patcher it is given), makes the buses from the patcher description, the
// host parameters through a parameter factory, keeps the patch's initial
// state and the factory preset list, applies factory programs by index and
// carries values that the patch changes back to the host within change
// gestures. Its service thread loads audio files into the patch's external
// data references and frees the blocks the engine gives back.

#include "plugin/DataRefAudioFile.h"
#include "plugin/PRTParameters.h"
#include "runtime/BinaryData.h"
#include "runtime/CoreObject.h"
#include "runtime/EventHandler.h"
#include "runtime/PatchStateJson.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

namespace QV {
class DebugLog;
}

namespace PRT {

// Posted to the data-reference listener (on the message thread) after a
// file was handed to a data reference.
class DataRefUpdatedMessage : public juce::Message
{
public:
    DataRefUpdatedMessage(juce::String refId, juce::String loadedFileName)
        : dataRefId(std::move(refId)), fileName(std::move(loadedFileName))
    {}

    const juce::String dataRefId;
    const juce::String fileName;
};

// Holds the core object. A base of the adapter placed before the
// juce::AudioProcessor part, so the core object exists when the buses and
// parameters are made and outlives the host parameters that refer to it.
// Blocks the engine gives back wait on the release queue, which outlives the
// core object, so an engine that returns blocks while it is destroyed never
// reaches a destroyed queue.
class CoreObjectHolder
{
public:
    // Blocks that can wait on the release queue without the audio thread
    // allocating: the processor never lends the engine more blocks than this
    // at once.
    static constexpr int releaseQueueCapacity = 32;

    CoreObjectHolder(EventHandler* handler, std::unique_ptr<PatcherInterface> patcher);
    // Destroys the core object, then frees the blocks still waiting.
    ~CoreObjectHolder();

    CoreObject& getCoreObject() noexcept { return *coreObject; }
    const CoreObject& getCoreObject() const noexcept { return *coreObject; }

    // The callback handed to the engine with every block the processor lends
    // it: puts the block on the release queue for the service thread to free.
    // Audio thread (or the thread destroying the core object); no allocation,
    // as no more blocks are lent at once than the queue holds.
    void queueDataRefDealloc(const char* name, char* data);

protected:
    // Blocks released by the engine (audio thread), freed on the service thread.
    moodycamel::ReaderWriterQueue<float*> releaseQueue{releaseQueueCapacity};
    // Set by the audio thread when the patch has events for this processor.
    std::atomic<bool> eventsPending{false};
    std::unique_ptr<CoreObject> coreObject;
};

class JuceAudioProcessor : public EventHandler,
                           public CoreObjectHolder,
                           public juce::AudioProcessor,
                           private juce::Timer
{
public:
    // Message thread. The description and the preset list are read during
    // construction only; so is the factory, which records what it made.
    //
    // Each element of the description's "externalDataRefs" with a "file" and
    // an "id" names an audio file for the external data reference of that id.
    // The file is looked up by name in `dataTable` and read from there at
    // once; a name the table does not hold is looked for below
    // `dataRefFolder` (none when empty), confined to it, and loaded by the
    // service thread. A name that could leave the folder (a "..", an
    // absolute path, a link to outside) is refused and logged.
    JuceAudioProcessor(const nlohmann::json& patcherDescription, const nlohmann::json& factoryPresetList,
                       const BinaryData& dataTable, JuceAudioParameterFactory& parameterFactory,
                       std::unique_ptr<PatcherInterface> patcher, const std::filesystem::path& dataRefFolder = {});
    ~JuceAudioProcessor() override;

    // --- EventHandler ---
    // Audio thread: only raises a flag; the message thread delivers.
    void onEventsPending() override;
    void onParameterChanged(const ParameterEvent& event) override;
    void onMessageReceived(const MessageEvent& event) override;
    void onPresetNotice(const PresetEvent& event) override;
    void onStartupNotice(const StartupEvent& event) override;

    // Hands the events the patch left for this processor to the handler
    // operations above, on the calling thread. The message thread calls it
    // when the audio thread has flagged events, and a state restore calls it
    // from the host's thread: the two are serialised.
    void deliverPendingEvents();

    // --- juce::AudioProcessor ---
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;
    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    void releaseResources() override {}
    void changeProgramName(int, const juce::String&) override {}
    // Index 0 applies the initial patch state, 1 up to the number of factory
    // presets applies that preset; any other index is recorded only. Nothing
    // happens when no factory preset list was read.
    void setCurrentProgram(int index) override;

    // --- what the layers above read ---
    const std::optional<NamedPresetList>& getFactoryPresets() const noexcept { return factoryPresets; }
    int getAdapterCurrentProgram() const noexcept { return currentProgram; }
    // Patch parameter index -> host parameter index.
    const std::unordered_map<ParameterIndex, int>& getIndexMap() const noexcept { return indexMap; }
    const std::set<ParameterIndex>& getNotifySet() const noexcept { return notifySet; }
    // The host parameter for a patch parameter, or null.
    FloatParameter* getHostParameterForPatchIndex(ParameterIndex index) const;

    // --- external data references ---
    // Any thread but the audio thread. Reads the reader's whole audio into an
    // interleaved 32-bit float block and lends it to the engine for the
    // external data reference `dataRefId`, which the patcher sees from its
    // next block; records `fileName` for that id and posts a
    // DataRefUpdatedMessage to the listener. Without a reader nothing
    // happens. Audio beyond the limits of DataRefAudioFile.h, a reference the
    // patcher does not offer for 32-bit float audio, a failed read, or more
    // than releaseQueueCapacity blocks lent and not yet freed: refused and
    // logged, the reference keeps what it had.
    void loadDataRef(const juce::String& dataRefId, const juce::String& fileName,
                     std::unique_ptr<juce::AudioFormatReader> reader);
    // Any thread but the audio thread (it locks and may allocate). Puts the
    // request on the load queue and wakes
    // the service thread, which opens the file with the registered formats
    // (by its extension) and loads it as loadDataRef does, under the file's
    // own name. A file that is missing, not a regular file or not audio is
    // refused and logged. The file is taken as given: confining a name from
    // outside to a folder is the caller's job (see the constructor).
    void queueDataRefLoad(const juce::String& dataRefId, const juce::File& file);
    // Any thread. The file name last loaded into `dataRefId`; empty when none.
    juce::String getDataRefFileName(const juce::String& dataRefId) const;
    // Any thread. The listener told of every load from now on; null for none.
    // Set it to null before the listener is deleted.
    void setDataRefListener(juce::MessageListener* listener);

    // Whether the service thread "fileLoadAndDealloc" is running.
    bool isServiceThreadRunning() const { return serviceThread.isThreadRunning(); }

    // The buses the description's "inlets" and "outlets" give, or, failing
    // that, those of the core object's channel counts.
    static BusesProperties makeBusesProperties(const nlohmann::json& patcherDescription, const CoreObject& core);

    // Tag and object id of the message that sets the latency.
    static constexpr MessageTag latencyMessageTag = 0xF0EC649C;

private:
    void timerCallback() override;
    void freeReleasedBlocks();
    void loadQueuedDataRefs();
    void loadDescribedDataRefs(const nlohmann::json& description, const BinaryData& dataTable,
                               const std::filesystem::path& dataRefFolder);
    void refuseDataRef(const juce::String& dataRefId, const juce::String& fileName, const juce::String& reason);

    std::optional<NamedPresetList> factoryPresets;
    PatcherStateSharedPtr initialPatchState;
    int currentProgram = 0;
    bool startupRunning = false;
    bool presetLoading = false;
    std::unordered_map<ParameterIndex, int> indexMap;
    std::set<ParameterIndex> notifySet;
    std::mutex deliveryMutex;

    // Where refusals are logged: the log of the user data location this
    // processor was made in (the service thread logs too).
    QV::DebugLog* refusalLog = nullptr;
    // File name last loaded per data-reference id and the listener, both
    // under dataRefMutex.
    std::unordered_map<juce::String, juce::String> dataRefFiles;
    mutable std::mutex dataRefMutex;
    juce::AudioFormatManager formatManager;
    juce::MessageListener* dataRefListener = nullptr;
    // Blocks lent to the engine and not yet freed.
    std::atomic<int> lentBlocks{0};
    struct LoadRequest
    {
        juce::String dataRefId;
        juce::File file;
    };
    // Requests for the service thread; producers take loadRequestMutex.
    moodycamel::ReaderWriterQueue<LoadRequest> loadQueue{32};
    std::mutex loadRequestMutex;

    // The service thread "fileLoadAndDealloc": loads the requested files and
    // frees the blocks the engine released. A complete object of its own, started when it is made: a
    // thread started from a base of the processor would call into the
    // processor while the layers above were still being constructed.
    class ServiceThread final : public juce::Thread
    {
    public:
        explicit ServiceThread(JuceAudioProcessor& processor) : juce::Thread("fileLoadAndDealloc"), owner(processor) {}
        void run() override;

    private:
        JuceAudioProcessor& owner;
    };
    ServiceThread serviceThread{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JuceAudioProcessor)
};

} // namespace PRT
