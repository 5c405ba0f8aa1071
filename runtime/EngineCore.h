#pragma once

#include "runtime/EngineInterface.h"
#include "runtime/Events.h"
#include "runtime/ParameterEventInterface.h"
#include "runtime/PatcherInterface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace PRT {

class EventHandler;
class PatcherState;
using PatcherStateSharedPtr = std::shared_ptr<PatcherState>;

// Destroys a patcher through its `destroy` operation.
struct PatcherDestroyer {
    void operator()(PatcherInterface* patcher) const noexcept { destroyPatcher(patcher); }
};
using UniquePatcherPtr = std::unique_ptr<PatcherInterface, PatcherDestroyer>;

// MIDI messages entering or leaving a block, in time order.
using MidiEventList = std::vector<MidiEvent>;

// The scheduler of the patch: keeps every pending event in time order, hands
// a block's events to the installed patcher at their times, and serves the
// patcher's requests (clocks, MIDI, outlets, messages, parameter reports).
//
// Everything here runs on the audio thread inside a block, or on another
// thread while the derived engine holds the patcher exclusively.
class EngineCore : public EngineInterface, public ParameterEventInterface, public ProbingInterface {
public:
    EngineCore();
    ~EngineCore() override;

    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    // --- services for the patcher -------------------------------------------
    void scheduleClockEvent(EventTarget* target, ClockId clockId, MillisecondsTime time) override;
    void scheduleClockEventWithValue(EventTarget* target, ClockId clockId, MillisecondsTime time,
                                     ParameterValue value) override;
    void flushClockEvents(EventTarget* target, ClockId clockId, bool execute) override;
    void flushClockEventsWithValue(EventTarget* target, ClockId clockId, ParameterValue value, bool execute) override;
    void sendMidiEvent(MidiPort port, int byte1, int byte2, int byte3, MillisecondsTime time) override;
    void sendMidiEventList(MidiPort port, const list& data, MillisecondsTime time) override;
    void sendOutlet(EngineLink* sender, OutletIndex index, ParameterValue value, std::uint64_t sampleOffset) override;
    void sendDataRefUpdated(DataRefIndex index) override;
    void postTempo(double tempo) override;
    void postTransport(std::int32_t state) override;
    void postBeatTime(double beatTime) override;
    void postTimeSignature(std::int64_t numerator, std::int64_t denominator) override;
    void postNumber(MessageTag tag, MessageTag objectId, double number, MillisecondsTime time) override;
    void postList(MessageTag tag, MessageTag objectId, const list& payload, MillisecondsTime time) override;
    void postBang(MessageTag tag, MessageTag objectId, MillisecondsTime time) override;
    void notifyParameterValueChanged(ParameterIndex index, ParameterValue value, bool ignoreValue) override;
    void queueParameterChange(ParameterIndex index, ParameterValue value, MillisecondsTime offset) override;
    void queueParameterBang(ParameterIndex index, MillisecondsTime offset) override;
    // The start of the block being processed (also during dispatch).
    MillisecondsTime getCurrentTime() const override { return currentTime_.load(std::memory_order_relaxed); }
    void markPresetTouched() override;

    // --- the engine seen as a parameter interface ---------------------------
    ParameterIndex getNumParameters() const override;
    ConstCharPointer getParameterName(ParameterIndex index) const override;
    ConstCharPointer getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const override;
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex, ParameterValue, MillisecondsTime) override {}
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue normalised) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;
    // The scheduler's entry: places the event by time (see the clock rule).
    void insertEvent(EventVariant&& event) override;
    void setScheduleHook(ScheduleHook hook) override { scheduleHook_ = std::move(hook); }
    void deliverEvents() override {}

    void* probe() override { return patcher_->probe(); }

    // --- engine operations ---------------------------------------------------
    PatcherInterface* patcherLink() const noexcept { return patcher_.get(); }
    virtual std::int32_t getEngineConstant() const { return 4; }

    // Dispatches every event due up to `endTime` (inclusive) to the patcher.
    void dispatchEvents(MillisecondsTime endTime);
    // Carries out a preset event at dispatch time: set, or get with callback.
    void applyPresetEvent(PresetEvent& event);
    // Gives every interface its own copy of the event.
    void sendToInterfaces(EventVariant&& event);
    // Applies a preset between a before-set and an after-set notice to every
    // interface, with parameter changes reported at once.
    void applyStateToPatcher(MillisecondsTime time, PatcherStateInterface& state);

    // While a patcher is being installed the schedule hook is not called.
    virtual bool isSwapping() const noexcept { return false; }

    virtual void beginProcessDataRefs() = 0;
    virtual void finishDataRefs() = 0;

    // Synchronous interfaces list and unlist themselves directly; only while
    // the engine is not processing.
    void addInterfaceDirectly(ParameterEventInterfaceImpl* iface) { parameterInterfaces_.push_back(iface); }
    void removeInterfaceDirectly(ParameterEventInterfaceImpl* iface) { std::erase(parameterInterfaces_, iface); }

    bool isDispatching() const noexcept { return dispatching_; }
    bool isLoadingState() const noexcept { return loadingState_; }
    double msPerSample() const noexcept { return msPerSample_; }
    const std::vector<ParameterEventInterfaceImpl*>& parameterInterfaces() const noexcept
    {
        return parameterInterfaces_;
    }
    std::size_t scheduledEventCount() const noexcept { return scheduledEvents_.size(); }

    // Any thread: the installed patcher's parameter values as last reported
    // (read at installation, then kept by every reported change), one per
    // parameter. Lets a client thread take the current values without
    // touching the patcher, which a block may be changing.
    std::vector<ParameterValue> publishedParameterValues() const;

protected:
    // One block through the patcher: events, processing, notifications. The
    // caller holds the patcher exclusively.
    void runBlock(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs, Index numOutputs,
                  Index frames, const MidiEventList* midiIn, MidiEventList* midiOut);

    // Milliseconds per frame at the patcher's rate; msPerSample while the
    // patcher has no usable rate, so time stays finite.
    double blockMsPerFrame() const noexcept;
    void setCurrentTime(MillisecondsTime time) noexcept { currentTime_.store(time, std::memory_order_relaxed); }
    MillisecondsTime now() const noexcept { return currentTime_.load(std::memory_order_relaxed); }

    // Records a failure seen on the audio thread, to be logged later from
    // another thread (the audio thread writes no log).
    void recordAudioThreadFailure(const char* what) noexcept;
    // Logs a recorded failure once, from a thread that may log.
    void reportDeferredFailures();

    // Outside a block, while the caller holds the patcher exclusively: takes
    // in what the clients have queued and dispatches what is due now, as the
    // start of a block does. So a preset taken or applied between blocks sees
    // every change a client made before it, whether or not audio runs. Events
    // the patch scheduled keep their place for the next block (before the
    // first block they hold the start-up, which waits for the patcher's
    // preparation).
    void takeInClientEvents();
    // After the patcher has processed a block, or after work on it between
    // blocks: coalesced notifications, the preset-touched notice and the
    // handlers' wake-up calls, so clients hear of changes also when no audio
    // runs.
    void notifyInterfaces(MillisecondsTime start);

    static void zeroOutputs(SampleValue* const* outputs, Index from, Index to, Index frames) noexcept;

    // Reads every parameter value from the installed patcher into the
    // published values; only while no block runs.
    void publishParameterValues();

    UniquePatcherPtr patcher_;
    std::vector<EventVariant> blockEvents_;
    std::vector<EventVariant> scheduledEvents_;
    std::vector<ParameterEventInterfaceImpl*> parameterInterfaces_;
    ScheduleHook scheduleHook_;
    double msPerSample_ = kDefaultMsPerSample;
    bool processing_ = false;
    bool loadingState_ = false;
    bool presetTouched_ = false;
    MidiEventList* midiOut_ = nullptr;

private:
    // Dispatches the block's events up to `end`; the schedule's due events
    // are already among them.
    void dispatchBlockEvents(MillisecondsTime end);
    void scheduleClock(EventTarget* target, ClockId clockId, MillisecondsTime time, double value, bool hasValue);
    void moveDueEvents(MillisecondsTime endTime);
    void flushClocks(EventTarget* target, ClockId clockId, bool withValue, double value, bool execute);
    void emitMidi(MidiPort port, std::uint64_t length, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                  MillisecondsTime time);
    void postMessage(MessageEvent&& message);

    std::atomic<MillisecondsTime> currentTime_{0.0};

    // Resized only by publishParameterValues (no block running) under the
    // mutex, which readers on other threads take; blocks store into the
    // values without it.
    mutable std::mutex publishedMutex_;
    std::unique_ptr<std::atomic<ParameterValue>[]> publishedValues_;
    std::size_t publishedCount_ = 0;

    // Set only while one event is being dispatched.
    bool dispatching_ = false;
    MillisecondsTime dispatchEnd_ = 0;
    std::size_t dispatchIndex_ = 0;

    // Clock events taken out by a flush, waiting to be delivered. Nested
    // flushes stack their events on top.
    std::vector<EventVariant> flushedClocks_;

    // A failure on the audio thread: 0 none, 1 being written, 2 ready.
    std::atomic<int> failureState_{0};
    char failureText_[256] = {};
    std::atomic<std::uint64_t> failureCount_{0};

public:
    std::uint64_t audioThreadFailureCount() const noexcept { return failureCount_.load(std::memory_order_relaxed); }
};

} // namespace PRT
