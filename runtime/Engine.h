#pragma once

#include "runtime/EngineCore.h"
#include "runtime/EventQueue.h"
#include "runtime/ExclusiveSection.h"
#include "runtime/ExternalDataRef.h"
#include "runtime/FixedPresetTree.h"
#include "runtime/ServiceNotification.h"
#include "runtime/TagHash.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace PRT {

using PatcherStateUniquePtr = std::unique_ptr<PatcherState>;

// The engine the system uses: runs blocks of audio through the installed
// patcher and installs patchers, and keeps the other threads' patcher work
// (presets, installation, preparation) apart from the audio thread's blocks.
//
// While audio runs, a preset is taken or applied by the audio thread itself,
// at the end of its next block, in a preset tree sized beforehand (no
// allocation, no lock); the caller waits for that block. Only when no block
// has started for a while (the host stopped processing, or the caller is the
// thread that runs the blocks) does the caller hold the patcher itself.
// Installation and preparation, which hosts never overlap with processing,
// hold it too.
//
// The audio thread never waits: a block that finds the patcher held by
// another thread outputs silence, keeps the engine's time running and is
// counted. A preset caller waits for the block that does its job (about one
// block period while audio plays); when none comes, it waits until no block
// has started for four block durations and 200 ms, then holds the patcher
// itself, waiting for a block in progress, if any, at most
// kExclusiveWaitLimit. Installation and preparation wait for the block in
// progress as long.
class Engine final : public EngineCore {
public:
    // How long a thread other than the audio thread waits for the patcher.
    static constexpr std::chrono::seconds kExclusiveWaitLimit{10};

    Engine();
    ~Engine() override;

    void retargetEvents(EventTarget* oldTarget, EventTarget* newTarget) override;
    void copyEventsForTarget(EventTarget* target) override;
    std::int32_t getEngineConstant() const override { return 32; }

    // Message thread. False while a patcher is being installed, for a sample
    // rate that is not a positive number, or when the patcher could not be
    // reached in time.
    bool prepareToProcess(double sampleRate, Index maxBlockSize, bool force = false);

    // Message thread. Installs the patcher (a null patcher when none is
    // given) behind its start-up markers; waits for a block in progress.
    // True when the given patcher was installed and set up.
    bool installPatcher(std::unique_ptr<PatcherInterface> patcher);

    // Audio thread.
    void process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs, Index numOutputs,
                 Index frames, const MidiEventList* midiIn = nullptr, MidiEventList* midiOut = nullptr);

    // Any thread but the audio thread. Applies the preset between a
    // before-set and an after-set notice, at a block boundary; the state is
    // destroyed in every case. False when nothing was applied or the patcher
    // failed (logged). Parameter changes the clients queued before the call
    // reach the patcher first, so none of them lands after the preset.
    bool applyPreset(PatcherStateUniquePtr state);
    // Any thread but the audio thread. The patcher's preset at a block
    // boundary, with every change the clients queued before the call
    // applied; an empty dummy preset while a patcher is being installed or
    // when it cannot be taken.
    PatcherStateSharedPtr fillPreset();

    // Audio thread, start of a block: applies the external data queued since
    // the last block; the patcher hears of each update in this block.
    void beginProcessDataRefs() override;
    void finishDataRefs() override;

    // Loader thread: hands a block of the host's to the external reference
    // of that name at the next block. Only a name the installed patcher
    // offers, whose reference is typed with the same content type code, is
    // accepted; otherwise nothing is queued, the release callback is dropped
    // without being called and false tells the caller the block is still its
    // own. An accepted block goes back through the callback exactly once,
    // when it is replaced, when its reference goes away with a patcher, or
    // when the engine is destroyed. The callback runs on the audio thread
    // (or on the thread installing a patcher or destroying the engine) and
    // must not call back into the engine.
    bool queueExternalData(const char* name, char* data, std::uint64_t size, DataType type,
                           DataRefReleaseCallback release);
    // Any thread: the installed patcher's external references, in its
    // data-reference order.
    Index getNumExternalDataRefs() const;
    // The name of an external reference; empty for an index out of range.
    std::string getExternalDataId(std::int64_t index) const;

    // Makes a parameter interface for a client: type 0 asynchronous over
    // single-producer queues (one client thread), 1 asynchronous over
    // multi-producer queues, 2 synchronous, 3 trigger. Other types give none.
    std::unique_ptr<ParameterEventInterface> makeParameterInterface(int type, EventHandler* handler);
    // Keeps an asynchronous interface's implementation alive while the engine
    // may still use it; drops those no longer registered.
    void keepInterface(std::shared_ptr<ParameterEventInterfaceImpl> implementation);

    // Any thread: queues the addition or removal of a parameter interface for
    // the start of the next block.
    void pushServiceNotification(const ServiceNotification& notification);

    bool isSwapping() const noexcept override { return swapping_.load(std::memory_order_acquire); }
    bool isBusy() const noexcept { return section_.isHeld(); }
    // Blocks that were skipped because the patcher was held elsewhere.
    std::uint64_t skippedBlockCount() const noexcept { return skippedBlocks_.load(std::memory_order_relaxed); }
    // Logs failures the audio thread recorded (it may not log itself).
    void reportFailures() { reportDeferredFailures(); }

private:
    // Looks names up by their tag hash without making a key.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return tagHash(name); }
    };
    using ExternalDataRefMap =
        std::unordered_map<std::string, std::shared_ptr<ExternalDataRef>, NameHash, std::equal_to<>>;

    void applyServiceNotifications();
    void rebindExternalDataRefs();
    void applyExternalData(ExternalDataEvent& event);
    enum class PresetJob { Fill, Apply };
    // The caller's side of a preset job: hands it to the audio thread and
    // waits for the block that does it, or, when no block comes, holds the
    // patcher and does it itself. The callers take turns on presetCallers_.
    bool runPresetJob(PresetJob job, PatcherStateInterface& tree);
    // Whoever holds the patcher, between two blocks: the clients' queued
    // changes first, then the job (the patcher's preset written into `tree`,
    // or `tree` applied), then the clients told. No allocation when `tree` is
    // the preset tree's; a failure is kept (noteJobFailure), not logged.
    bool servePresetJob(PresetJob job, PatcherStateInterface& tree) noexcept;
    // Keeps what made a job fail, for its caller to log.
    void noteJobFailure(const char* what) noexcept;
    // Audio thread, after a block: does the job a caller handed over, if any.
    void serveRequestedPresetJob() noexcept;
    // Whether a block may still come to serve a job: one started lately on
    // another thread.
    bool blocksMayCome() const noexcept;
    // Adds the duration of skipped blocks to the engine time; called by the
    // holder of the patcher.
    void catchUpSkippedTime();

    std::mutex keepAliveMutex_;
    std::vector<std::shared_ptr<ParameterEventInterfaceImpl>> keptInterfaces_;
    std::mutex notificationMutex_;
    SingleProducerQueue<ServiceNotification> serviceNotifications_;

    // The map and list change only while a patcher is installed (the audio
    // thread is then outside its block) and under externalDataMutex_, which
    // the loader thread takes to look a name up and to queue. The audio
    // thread reads them without the lock.
    mutable std::mutex externalDataMutex_;
    ExternalDataRefMap externalDataRefs_;
    std::vector<ExternalDataRef*> externalDataRefList_;
    SingleProducerQueue<ExternalDataEvent> externalDataEvents_;

    std::atomic<bool> swapping_{false};
    ExclusiveSection section_;

    // Preset jobs. One caller at a time owns presetTree_ and the job fields;
    // while request_ says the job is handed over, the audio thread does.
    enum : int { kNoJob, kJobHandedOver, kJobTaken, kJobDone };
    std::mutex presetCallers_;
    FixedPresetTree presetTree_;
    std::atomic<int> request_{kNoJob};
    PresetJob requestedJob_ = PresetJob::Fill;
    PatcherStateInterface* requestedTree_ = nullptr;
    bool requestSucceeded_ = false;
    char jobFailure_[256] = {};
    // When the last block started (steady clock, ns; 0 never), on which
    // thread, and how long a block lasts in audio time.
    std::atomic<std::int64_t> lastBlockStart_{0};
    std::atomic<std::thread::id> lastBlockThread_{};
    std::atomic<double> blockMs_{0.0};
    std::atomic<std::uint64_t> skippedFrames_{0};
    std::atomic<std::uint64_t> skippedBlocks_{0};
};

} // namespace PRT
