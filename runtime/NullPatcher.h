/*
 * Answers queries with zero, an empty string or null and gives its event handlers empty bodies, so
 * a caller can drive the full patcher interface without a special case. The counts and the lookups
 * agree: a caller that loops up to a count never reaches an index. Its only state is the sample
 * rate and block size, which prepareToProcess stores and two getters return.
 */
#pragma once

#include "runtime/PatcherInterface.h"

namespace PRT {

// Stands in whenever no real patcher is installed: no parameters, two output
// channels of silence, every event ignored.
class NullPatcher final : public PatcherInterfaceImpl {
public:
    ParameterIndex getNumParameters() const override { return 0; }
    // An empty string rather than null, so the result can be read as text without a check.
    ConstCharPointer getParameterName(ParameterIndex) const override { return ""; }
    ConstCharPointer getParameterId(ParameterIndex) const override { return ""; }
    // The record is left untouched: a caller that passes one anyway still finds its own earlier
    // contents in it.
    void getParameterInfo(ParameterIndex, ParameterInfoRecord*) const override {}
    ParameterValue getParameterValue(ParameterIndex) override { return 0.0; }
    void setParameterValue(ParameterIndex, ParameterValue, MillisecondsTime) override {}
    ParameterValue convertToNormalizedParameterValue(ParameterIndex, ParameterValue) const override { return 0.0; }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex, ParameterValue) const override { return 0.0; }

    void initialize() override {}
    Index getNumMidiInputPorts() const override { return 0; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 0; }
    // Two outputs against zero inputs, so a host sized from these counts still provides a stereo
    // buffer.
    Index getNumOutputChannels() const override { return 2; }

    // Both values are stored as given, with no range check, and the flag is ignored; a repeated
    // call simply overwrites them.
    void prepareToProcess(double sampleRate, Index maxBlockSize, bool) override
    {
        sampleRate_ = sampleRate;
        maxBlockSize_ = maxBlockSize;
    }
    void process(const SampleValue* const*, Index, SampleValue* const* outputs, Index numOutputs,
                 Index frameCount) override;

    // Writes nothing, so the state passed in keeps whatever it held.
    void fillPreset(PatcherStateInterface&) override {}
    void applyPreset(MillisecondsTime, PatcherStateInterface&) override {}
    Index dataRefCount() const override { return 0; }
    // Null for every index, in line with a count of 0; a caller that skips the count must test the
    // pointer.
    DataRef* dataRefAt(Index) override { return nullptr; }
    Index countSignalInParams() const override { return 0; }
    Index countSignalOutParams() const override { return 0; }
    ConstCharPointer tagToString(MessageTag) const override { return ""; }
    Index messageCount() const override { return 0; }
    Index maxBlockSize() const override { return maxBlockSize_; }
    double currentSampleRate() const override { return sampleRate_; }
    bool needsFixedBlockSize() const override { return false; }
    // Time stays at 0 however many blocks are processed, so it can't be used to measure progress.
    MillisecondsTime currentPatcherTime() const override { return 0.0; }
    void notifyParameter(ParameterIndex, bool) override {}

    void processMidiEvent(MillisecondsTime, MidiPort, const std::uint8_t*, Index) override {}
    void processClockEvent(MillisecondsTime, ClockId, bool, ParameterValue) override {}
    void onNormalisedParameterEvent(ParameterIndex, ParameterValue, MillisecondsTime) override {}
    void onParameterEvent(ParameterIndex, ParameterValue, MillisecondsTime) override {}
    void onOutletEvent(EngineLink*, OutletIndex, ParameterValue, MillisecondsTime) override {}
    void sendOutletNow(EngineLink*, OutletIndex, ParameterValue) override {}
    void onDataViewUpdate(DataRefIndex, MillisecondsTime) override {}
    void onNumberMessage(MessageTag, MessageTag, MillisecondsTime, ParameterValue) override {}
    void onListMessage(MessageTag, MessageTag, MillisecondsTime, const list&) override {}
    void onBangMessage(MessageTag, MessageTag, MillisecondsTime) override {}
    void onTempoEvent(MillisecondsTime, double) override {}
    void onTransportEvent(MillisecondsTime, std::int32_t) override {}
    void onBeatTimeEvent(MillisecondsTime, double) override {}
    void onTimeSignatureEvent(MillisecondsTime, std::int64_t, std::int64_t) override {}
    void onBarsBeatsUnitsEvent(MillisecondsTime, double, double, double) override {}
    void onParameterBang(ParameterIndex, MillisecondsTime) override {}

private:
    // Both fields read 0 until the first prepareToProcess, so the getters can return 0 before
    // then.
    double sampleRate_ = 0;
    Index maxBlockSize_ = 0;
};

} // namespace PRT
