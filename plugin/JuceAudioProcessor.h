#pragma once

// The runtime host adapter: turns the patch runtime into a
// juce::AudioProcessor. It owns the core object (with its engine and the
// patcher it is given), makes the buses from the patcher description, the
// host parameters through a parameter factory, keeps the patch's initial
// state and the factory preset list, applies factory programs by index and
// carries values that the patch changes back to the host within change
// gestures.

#include "plugin/PRTParameters.h"
#include "runtime/BinaryData.h"
#include "runtime/CoreObject.h"
#include "runtime/EventHandler.h"
#include "runtime/PatchStateJson.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

namespace PRT {

// Holds the core object. A base of the adapter placed before the
// juce::AudioProcessor part, so the core object exists when the buses and
// parameters are made and outlives the host parameters that refer to it.
// Blocks the engine gives back wait on the release queue, which outlives the
// core object, so an engine that returns blocks while it is destroyed never
// reaches a destroyed queue.
class CoreObjectHolder
{
public:
    CoreObjectHolder(EventHandler* handler, std::unique_ptr<PatcherInterface> patcher);
    // Destroys the core object, then frees the blocks still waiting.
    ~CoreObjectHolder();

    CoreObject& getCoreObject() noexcept { return *coreObject; }
    const CoreObject& getCoreObject() const noexcept { return *coreObject; }

protected:
    // Blocks released by the engine (audio thread), freed on the service thread.
    moodycamel::ReaderWriterQueue<float*> releaseQueue{32};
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
    JuceAudioProcessor(const nlohmann::json& patcherDescription, const nlohmann::json& factoryPresetList,
                       const BinaryData& dataTable, JuceAudioParameterFactory& parameterFactory,
                       std::unique_ptr<PatcherInterface> patcher);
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
    const juce::String getName() const override { return "Vellumor Reverb Lite"; }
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
    const PatcherStateSharedPtr& getInitialPatchState() const noexcept { return initialPatchState; }
    int getAdapterCurrentProgram() const noexcept { return currentProgram; }
    // Patch parameter index -> host parameter index.
    const std::unordered_map<ParameterIndex, int>& getIndexMap() const noexcept { return indexMap; }
    const std::set<ParameterIndex>& getNotifySet() const noexcept { return notifySet; }
    // The host parameter for a patch parameter, or null.
    FloatParameter* getHostParameterForPatchIndex(ParameterIndex index) const;

    // The callback handed to the engine with every block this processor lends
    // it: puts the block on the release queue (audio thread, no allocation in
    // steady state) for the service thread to free.
    void queueDataRefDealloc(const char* name, char* data);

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

    std::optional<NamedPresetList> factoryPresets;
    PatcherStateSharedPtr initialPatchState;
    int currentProgram = 0;
    bool startupRunning = false;
    bool presetLoading = false;
    std::unordered_map<ParameterIndex, int> indexMap;
    std::set<ParameterIndex> notifySet;
    std::mutex deliveryMutex;

    // The service thread "fileLoadAndDealloc": frees the blocks the engine
    // released. A complete object of its own, started when it is made: a
    // thread started from a base of the processor would call into the
    // processor while the layers above were still being constructed.
    class ServiceThread final : public juce::Thread
    {
    public:
        explicit ServiceThread(JuceAudioProcessor& owner) : juce::Thread("fileLoadAndDealloc"), owner(owner) {}
        void run() override;

    private:
        JuceAudioProcessor& owner;
    };
    ServiceThread serviceThread{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JuceAudioProcessor)
};

} // namespace PRT
