/*
 * Turns the setup, preset, parameter, clock, MIDI, message and transport calls made on a patcher
 * into lines of text, all formatted by one helper and appended to one list in call order. Audio
 * processing is counted instead of recorded and fills the outputs with a constant. Preparing
 * stores the sample rate and block size, which the matching queries then return. The remaining
 * queries give fixed answers and leave no trace. Derived patchers build on this by overriding
 * single reactions and calling the base method where they still want the line.
 */
#pragma once

#include "runtime/PatcherInterface.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// A patcher that records every call it receives as one line of text, with
// numbers printed by "%g", so tests can compare call sequences as tables.
// Parameters: `numParameters` plain values, kept as given.
class RecordingPatcher : public PRT::PatcherInterfaceImpl {
public:
    // The count must not be negative, as it is cast to an unsigned size. Each parameter starts at
    // 0.
    explicit RecordingPatcher(PRT::ParameterIndex numParameters = 0)
        : values(static_cast<std::size_t>(numParameters), 0.0)
    {}

    std::vector<std::string> calls;
    std::vector<double> values;
    // Stays 0 until prepareToProcess is called. SchedulingPatcher divides by it in process, so
    // preparing has to come first there.
    double sampleRate = 0;
    PRT::Index blockSize = 0;
    double outputValue = 0; // what process writes to every output sample
    int processCount = 0;
    bool fixedBlockSize = false;

    // The implicit this counts as argument 1 in the format attribute, so the format string is 2
    // and the values start at 3. With this the compiler can check each call's values against its
    // format.
    void record(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char buffer[256];
        va_list args;
        va_start(args, format);
        // The line is limited to 255 characters plus the terminator; longer text, such as a long
        // MIDI message or list, is cut there. Since %g keeps six significant digits, a time of
        // 1000.001 appears as 1000, so tests that need exact times must store them separately, as
        // ScriptedPatcher does.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        calls.emplace_back(buffer);
    }

    PRT::ParameterIndex getNumParameters() const override { return static_cast<PRT::ParameterIndex>(values.size()); }
    PRT::ConstCharPointer getParameterName(PRT::ParameterIndex) const override { return "param"; }
    PRT::ConstCharPointer getParameterId(PRT::ParameterIndex) const override { return "param"; }
    void getParameterInfo(PRT::ParameterIndex, PRT::ParameterInfoRecord*) const override {}
    double getParameterValue(PRT::ParameterIndex index) override
    {
        return inRange(index) ? values[static_cast<std::size_t>(index)] : 0.0;
    }
    void setParameterValue(PRT::ParameterIndex index, double value, PRT::MillisecondsTime time) override
    {
        // Recorded before the range check, so a call with an invalid index still shows in the list
        // although no value changes.
        record("setParameterValue %lld %g %g", static_cast<long long>(index), value, time);
        if (inRange(index))
            values[static_cast<std::size_t>(index)] = value;
    }
    // Both conversions return their input, so a value of 0.25 is the same number in normalised and
    // plain form.
    double convertToNormalizedParameterValue(PRT::ParameterIndex, double value) const override { return value; }
    double convertFromNormalizedParameterValue(PRT::ParameterIndex, double value) const override { return value; }

    void initialize() override { record("initialize"); }
    PRT::Index getNumMidiInputPorts() const override { return 1; }
    PRT::Index getNumMidiOutputPorts() const override { return 0; }
    PRT::Index getNumInputChannels() const override { return 2; }
    PRT::Index getNumOutputChannels() const override { return 2; }
    void prepareToProcess(double rate, PRT::Index maxBlock, bool force) override
    {
        record("prepareToProcess %g %llu %d", rate, static_cast<unsigned long long>(maxBlock), force ? 1 : 0);
        sampleRate = rate;
        blockSize = maxBlock;
    }
    void process(const PRT::SampleValue* const*, PRT::Index, PRT::SampleValue* const* outputs, PRT::Index numOutputs,
                 PRT::Index frames) override
    {
        // Only counted, so that running many blocks does not fill the call list or allocate for
        // it.
        ++processCount;
        // Each output channel must hold at least the given number of frames. The inputs are not
        // read, so the output depends on outputValue alone.
        for (PRT::Index c = 0; c < numOutputs; ++c)
            std::fill_n(outputs[c], frames, outputValue);
    }

    void fillPreset(PRT::PatcherStateInterface&) override { record("fillPreset"); }
    void applyPreset(PRT::MillisecondsTime time, PRT::PatcherStateInterface&) override
    {
        record("applyPreset %g", time);
    }
    // The count of 0 goes with the null pointer below: there is no valid index to ask for.
    PRT::Index dataRefCount() const override { return 0; }
    PRT::DataRef* dataRefAt(PRT::Index) override { return nullptr; }
    PRT::Index countSignalInParams() const override { return 0; }
    PRT::Index countSignalOutParams() const override { return 0; }
    PRT::ConstCharPointer tagToString(PRT::MessageTag) const override { return ""; }
    PRT::Index messageCount() const override { return 0; }
    PRT::Index maxBlockSize() const override { return blockSize; }
    double currentSampleRate() const override { return sampleRate; }
    bool needsFixedBlockSize() const override { return fixedBlockSize; }
    PRT::MillisecondsTime currentPatcherTime() const override { return 0; }
    void notifyParameter(PRT::ParameterIndex, bool) override {}

    void processMidiEvent(PRT::MillisecondsTime time, PRT::MidiPort port, const std::uint8_t* data,
                          PRT::Index length) override
    {
        std::string bytes;
        for (PRT::Index i = 0; i < length; ++i) {
            // Room for two hex digits and the terminator. The bytes are joined without separators,
            // so 0x90 0x3C 0x64 becomes 903C64, and an empty message leaves the field empty.
            char b[4];
            std::snprintf(b, sizeof b, "%02X", data[i]);
            bytes += b;
        }
        record("processMidiEvent %g %d %s", time, port, bytes.c_str());
    }
    void processClockEvent(PRT::MillisecondsTime time, PRT::ClockId id, bool hasValue, double value) override
    {
        // The value is printed even when the flag before it is 0, so each clock line has the same
        // number of fields.
        record("processClockEvent %g %lld %d %g", time, static_cast<long long>(id), hasValue ? 1 : 0, value);
    }
    void onNormalisedParameterEvent(PRT::ParameterIndex index, double value, PRT::MillisecondsTime time) override
    {
        record("onNormalisedParameterEvent %lld %g %g", static_cast<long long>(index), value, time);
    }
    // Only records: the stored value stays as it was. ScriptedPatcher and SchedulingPatcher
    // override this to run their setter as well.
    void onParameterEvent(PRT::ParameterIndex index, double value, PRT::MillisecondsTime time) override
    {
        record("onParameterEvent %lld %g %g", static_cast<long long>(index), value, time);
    }
    void onOutletEvent(PRT::EngineLink*, PRT::OutletIndex index, double value, PRT::MillisecondsTime time) override
    {
        record("onOutletEvent %llu %g %g", static_cast<unsigned long long>(index), value, time);
    }
    void sendOutletNow(PRT::EngineLink*, PRT::OutletIndex, double) override {}
    void onDataViewUpdate(PRT::DataRefIndex index, PRT::MillisecondsTime time) override
    {
        record("onDataViewUpdate %llu %g", static_cast<unsigned long long>(index), time);
    }
    void onNumberMessage(PRT::MessageTag tag, PRT::MessageTag id, PRT::MillisecondsTime time, double number) override
    {
        record("onNumberMessage %u %u %g %g", tag, id, time, number);
    }
    void onListMessage(PRT::MessageTag tag, PRT::MessageTag id, PRT::MillisecondsTime time,
                       const PRT::list& payload) override
    {
        std::string items;
        for (std::uint64_t i = 0; i < payload.length(); ++i) {
            char b[32];
            // The comma goes before each item except the first, so a list of 1 and 2.5 gives
            // [1,2.5] and an empty list gives [].
            std::snprintf(b, sizeof b, "%s%g", i ? "," : "", payload.at(i));
            items += b;
        }
        record("onListMessage %u %u %g [%s]", tag, id, time, items.c_str());
    }
    void onBangMessage(PRT::MessageTag tag, PRT::MessageTag id, PRT::MillisecondsTime time) override
    {
        record("onBangMessage %u %u %g", tag, id, time);
    }
    void onTempoEvent(PRT::MillisecondsTime time, double tempo) override { record("onTempoEvent %g %g", time, tempo); }
    void onTransportEvent(PRT::MillisecondsTime time, std::int32_t state) override
    {
        record("onTransportEvent %g %d", time, state);
    }
    void onBeatTimeEvent(PRT::MillisecondsTime time, double beats) override
    {
        record("onBeatTimeEvent %g %g", time, beats);
    }
    void onTimeSignatureEvent(PRT::MillisecondsTime time, std::int64_t num, std::int64_t den) override
    {
        record("onTimeSignatureEvent %g %lld %lld", time, static_cast<long long>(num), static_cast<long long>(den));
    }
    void onBarsBeatsUnitsEvent(PRT::MillisecondsTime time, double bars, double beats, double units) override
    {
        record("onBarsBeatsUnitsEvent %g %g %g %g", time, bars, beats, units);
    }
    void onParameterBang(PRT::ParameterIndex index, PRT::MillisecondsTime time) override
    {
        record("onParameterBang %lld %g", static_cast<long long>(index), time);
    }

private:
    // Valid indices run from 0 to one below the size: with three parameters, 2 passes while 3 and
    // -1 are refused. The getter then returns 0 and the setter stores nothing.
    bool inRange(PRT::ParameterIndex index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < values.size();
    }
};

} // namespace testsupport
