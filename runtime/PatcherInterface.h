#pragma once

#include "runtime/List.h"
#include "runtime/ParameterInfo.h"
#include "runtime/TagHash.h"
#include "runtime/Types.h"

#include <cstdint>

namespace PRT {

class EngineInterface;
class PatcherStateInterface;
class DataRef;

using ConstCharPointer = const char*;

// Name of a message a patcher understands; patchers of this system describe none.
struct MessageInfo {
    const char* name = "";
};

// Root of parameter access: implemented by patchers, the engine and the core object.
class ParameterInterface {
public:
    virtual ~ParameterInterface() = default;

    virtual ParameterIndex getNumParameters() const = 0;
    virtual ConstCharPointer getParameterName(ParameterIndex index) const = 0;
    virtual ConstCharPointer getParameterId(ParameterIndex index) const = 0;
    virtual void getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const = 0;
    virtual ParameterValue getParameterValue(ParameterIndex index) = 0;
    virtual void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time) = 0;

    virtual ParameterValue getNormalisedParameter(ParameterIndex index)
    {
        return convertToNormalizedParameterValue(index, getParameterValue(index));
    }
    virtual void setNormalisedParameter(ParameterIndex index, ParameterValue normalised, MillisecondsTime time)
    {
        setParameterValue(index, convertFromNormalizedParameterValue(index, normalised), time);
    }

    virtual ParameterValue convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const = 0;
    virtual ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                               ParameterValue normalised) const = 0;
    virtual ParameterValue constrainParameterValue(ParameterIndex, ParameterValue value) const { return value; }
};

// Adds set-up and port counts.
class BaseInterface : public ParameterInterface {
public:
    virtual void initialize() = 0;
    virtual Index getNumMidiInputPorts() const = 0;
    virtual Index getNumMidiOutputPorts() const = 0;
    virtual Index getNumInputChannels() const = 0;
    virtual Index getNumOutputChannels() const = 0;
};

// Adds preparation and processing. `process` must write every output channel
// it is given.
class ProcessInterface : public BaseInterface {
public:
    virtual void prepareToProcess(double sampleRate, Index maxBlockSize, bool force = false) = 0;
    virtual void process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs,
                         Index numOutputs, Index frameCount) = 0;
    ~ProcessInterface() override = default;
};

// The two operations every event receiver has.
class EventTarget {
public:
    virtual ~EventTarget() = default;
    virtual void processMidiEvent(MillisecondsTime time, MidiPort port, const std::uint8_t* data, Index length) = 0;
    virtual void processClockEvent(MillisecondsTime time, ClockId clockId, bool hasValue, ParameterValue value) = 0;
};

class EngineLink;

// The operations the event router calls.
class PatcherEventTarget : public EventTarget {
public:
    virtual void onNormalisedParameterEvent(ParameterIndex index, ParameterValue normalised, MillisecondsTime time) = 0;
    virtual void onParameterEvent(ParameterIndex index, ParameterValue value, MillisecondsTime time) = 0;
    virtual void onOutletEvent(EngineLink* sender, OutletIndex index, ParameterValue value, MillisecondsTime time) = 0;
    virtual void sendOutletNow(EngineLink* sender, OutletIndex index, ParameterValue value) = 0;
    virtual void onDataViewUpdate(DataRefIndex index, MillisecondsTime time) = 0;
    virtual void onNumberMessage(MessageTag tag, MessageTag objectId, MillisecondsTime time, ParameterValue number) = 0;
    virtual void onListMessage(MessageTag tag, MessageTag objectId, MillisecondsTime time, const list& payload) = 0;
    virtual void onBangMessage(MessageTag tag, MessageTag objectId, MillisecondsTime time) = 0;
    virtual void onTempoEvent(MillisecondsTime time, double tempo) = 0;
    virtual void onTransportEvent(MillisecondsTime time, std::int32_t state) = 0;
    virtual void onBeatTimeEvent(MillisecondsTime time, double beatTime) = 0;
    virtual void onTimeSignatureEvent(MillisecondsTime time, std::int64_t numerator, std::int64_t denominator) = 0;
    virtual void onBarsBeatsUnitsEvent(MillisecondsTime time, double bars, double beats, double units) = 0;
    virtual void onParameterBang(ParameterIndex index, MillisecondsTime time) = 0;
};

// The engine a patcher is bound to.
class EngineLink {
public:
    virtual ~EngineLink() = default;
    virtual EngineInterface* engineLink() = 0;
};

// Answers with nothing in every class of this system.
class ProbingInterface {
public:
    virtual ~ProbingInterface() = default;
    virtual void* probe() = 0;
};

// What the engine runs: every generated patcher and the null patcher.
class PatcherInterface : public ProcessInterface,
                         public PatcherEventTarget,
                         public EngineLink,
                         public ProbingInterface {
public:
    // Deletes the object through its virtual destructor.
    virtual void destroy() { delete this; }
    virtual void spareHook() {}
    virtual void saveStateEntries(PatcherStateInterface&) {}
    // The default ignores the state and runs `initialize`.
    virtual void setUpFromState(PatcherStateInterface&) { initialize(); }
    virtual void fillPreset(PatcherStateInterface& state) = 0;
    virtual void applyPreset(MillisecondsTime time, PatcherStateInterface& state) = 0;
    virtual Index dataRefCount() const = 0;
    virtual DataRef* dataRefAt(Index index) = 0;
    virtual Index countSignalInParams() const = 0;
    virtual Index countSignalOutParams() const = 0;
    virtual ConstCharPointer tagToString(MessageTag tag) const = 0;
    virtual Index messageCount() const = 0;
    virtual const MessageInfo& messageInfoAt(Index index) const;
    virtual Index maxBlockSize() const = 0;
    virtual double currentSampleRate() const = 0;
    virtual bool needsFixedBlockSize() const = 0;
    virtual MillisecondsTime currentPatcherTime() const = 0;
    virtual void notifyParameter(ParameterIndex index, bool ignoreValue) = 0;

    // Binding done by the engine on installation, and by a parent for its
    // children: the engine to ask for services, and the parent's event target
    // (none for the top level).
    void setEngineAndPatcher(EngineInterface* engine, PatcherEventTarget* parent) noexcept
    {
        engineLink_ = engine;
        patcherLink_ = parent;
    }
    EngineInterface* engineLink() override { return engineLink_; }
    PatcherEventTarget* patcherEventTargetLink() const noexcept { return patcherLink_; }

protected:
    EngineInterface* engineLink_ = nullptr;
    PatcherEventTarget* patcherLink_ = nullptr;
};

// Deletes a patcher through `destroy`; nothing for no patcher.
inline void destroyPatcher(PatcherInterface* patcher)
{
    if (patcher != nullptr)
        patcher->destroy();
}

// Runtime defaults every generated patcher class and the null patcher keep.
class PatcherInterfaceImpl : public PatcherInterface {
public:
    void onNormalisedParameterEvent(ParameterIndex index, ParameterValue normalised, MillisecondsTime time) override
    {
        setNormalisedParameter(index, normalised, time);
    }
    void onParameterEvent(ParameterIndex index, ParameterValue value, MillisecondsTime time) override
    {
        setParameterValue(index, value, time);
    }
    // Sets the parameter again to its current value at the bang's time, so its
    // setter runs once more.
    void onParameterBang(ParameterIndex index, MillisecondsTime time) override
    {
        setParameterValue(index, getParameterValue(index), time);
    }
    void* probe() override { return nullptr; }
};

} // namespace PRT
