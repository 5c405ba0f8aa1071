#pragma once

#include "runtime/Engine.h"
#include "runtime/EventHandler.h"
#include "runtime/ParameterEventInterface.h"
#include "runtime/PatcherInterface.h"
#include "runtime/PatcherState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PRT {

// 64-bit working copies of a block's channels. The storage only grows: a
// block that fits in what is held allocates nothing, so once prepared for the
// host's largest block and channel count, the audio thread never allocates.
class DoubleChannelBuffers {
public:
    // Makes room for `count` channels of `length` samples. Contents are not
    // cleared.
    void size(Index count, Index length);

    SampleValue* const* channels() noexcept { return pointers_.data(); }
    Index channelCount() const noexcept { return count_; }
    Index length() const noexcept { return length_; }
    // How often storage had to grow (for tests and diagnostics).
    std::uint64_t growCount() const noexcept { return grows_; }

private:
    Index count_ = 0;
    Index length_ = 0;
    Index capacity_ = 0;
    std::vector<std::vector<SampleValue>> storage_;
    std::vector<SampleValue*> pointers_;
    std::uint64_t grows_ = 0;
};

// The one object through which the processor and the editor reach the patch:
// processing of 32-bit float audio, preparation, parameters, presets and
// parameter interfaces. It owns the engine, and through it the patcher its
// caller gives it (none installs the null patcher).
class CoreObject final : public BaseInterface, public ProbingInterface {
public:
    explicit CoreObject(EventHandler* handler = nullptr, std::unique_ptr<PatcherInterface> patcher = nullptr);
    ~CoreObject() override;

    CoreObject(const CoreObject&) = delete;
    CoreObject& operator=(const CoreObject&) = delete;

    // Parameters: names and descriptions come from the installed patcher
    // through the engine; values travel through this object's own interface
    // (shadow values on the caller's side, events to the audio thread).
    ParameterIndex getNumParameters() const override;
    ConstCharPointer getParameterName(ParameterIndex index) const override;
    ConstCharPointer getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const override;
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time = 0) override;
    void setNormalisedParameter(ParameterIndex index, ParameterValue normalised, MillisecondsTime time = 0) override;
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue normalised) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;

    void initialize() override {}
    Index getNumMidiInputPorts() const override;
    Index getNumMidiOutputPorts() const override;
    Index getNumInputChannels() const override;
    Index getNumOutputChannels() const override;

    void* probe() override { return engine_->probe(); }

    // Replaces the engine (and its parameter interface) by a fresh one.
    void makeEngine(EventHandler* handler);

    // Message thread. The engine takes the patcher over in every case.
    bool installPatcher(std::unique_ptr<PatcherInterface> patcher);

    // Message thread. Also makes room in the working buffers for blocks of up
    // to `maxBlockSize` frames with the patcher's channel counts.
    bool prepareToProcess(double sampleRate, Index maxBlockSize, bool force = false);

    // Audio thread: widens the inputs to doubles, runs the engine and rounds
    // the outputs back to floats. Both forms run the block with subnormal
    // numbers flushed to zero and give the thread back its own mode after it.
    void process(const float* const* inputs, Index numInputs, float* const* outputs, Index numOutputs, Index frames,
                 const MidiEventList* midiIn = nullptr, MidiEventList* midiOut = nullptr);
    // Audio thread: the engine directly.
    void process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs, Index numOutputs,
                 Index frames, const MidiEventList* midiIn = nullptr, MidiEventList* midiOut = nullptr);

    // A further client's parameter interface (the editor asks for type 0).
    std::unique_ptr<ParameterEventInterface> makeParameterInterface(int type, EventHandler* handler);

    // Any thread: a copy of the event crosses to the audio thread through
    // this object's interface queue; the caller's event is left valueless.
    void insertEvent(EventVariant&& event);

    // Any thread but the audio thread: presets through the engine, taken or
    // applied between two blocks (see Engine::fillPreset, applyPreset).
    bool applyPreset(PatcherStateUniquePtr state);
    PatcherStateSharedPtr getPreset();

    MillisecondsTime getCurrentTime() const;
    double getSampleRate() const;

    // External data references of the installed patcher, in its order.
    Index getNumExternalDataRefs() const;
    // The name of external reference `index`; empty when out of range.
    std::string getExternalDataId(std::int64_t index) const;
    // Loader thread: hands a data block to the named reference for the next
    // block. False when refused (unknown name, wrong type): the caller then
    // still owns the block and the release callback is not called.
    bool setExternalData(const char* name, char* data, std::uint64_t size, DataType type,
                         DataRefReleaseCallback release);

    Engine& engine() noexcept { return *engine_; }
    ParameterEventInterface& parameterInterface() noexcept { return *parameterInterface_; }
    const DoubleChannelBuffers& inputBuffers() const noexcept { return inputBuffers_; }
    const DoubleChannelBuffers& outputBuffers() const noexcept { return outputBuffers_; }

private:
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<ParameterEventInterface> parameterInterface_;
    DoubleChannelBuffers inputBuffers_;
    DoubleChannelBuffers outputBuffers_;
};

} // namespace PRT
