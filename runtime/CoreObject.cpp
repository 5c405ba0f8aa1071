/*
 * Puts one object in front of an engine and a parameter interface made from it. Descriptions,
 * presets and external data go to the engine, while values and events go through the interface.
 * Float blocks are copied into 64-bit buffers, processed and converted back; 64-bit blocks reach
 * the engine uncopied. The constructor makes the engine before it installs a patcher, and
 * prepareToProcess sizes the buffers ahead of the first block.
 */
#include "runtime/CoreObject.h"

#include "runtime/FlushToZero.h"

#include <algorithm>

namespace PRT {

void DoubleChannelBuffers::size(Index count, Index length)
{
    // Growth in one dimension keeps the other at its maximum: holding 2 channels of 512 and asked
    // for 4 of 256, it ends with 4 of 512. Later requests within both limits skip this branch.
    if (count > storage_.size() || length > capacity_) {
        const Index channels = std::max<Index>(count, storage_.size());
        const Index samples = std::max(length, capacity_);
        storage_.resize(channels);
        for (auto& channel : storage_)
            channel.resize(samples);
        // Resizing may move the samples, so every channel pointer is taken again.
        pointers_.resize(channels);
        for (Index c = 0; c < channels; ++c)
            pointers_[c] = storage_[c].data();
        capacity_ = samples;
        ++grows_;
    }
    // These record the current request and may be smaller than what is stored.
    count_ = count;
    length_ = length;
}

CoreObject::CoreObject(EventHandler* handler, std::unique_ptr<PatcherInterface> patcher)
{
    makeEngine(handler);
    if (patcher)
        installPatcher(std::move(patcher));
}

CoreObject::~CoreObject()
{
    // The interface must go before the engine it is registered with.
    parameterInterface_.reset();
    engine_.reset();
}

void CoreObject::makeEngine(EventHandler* handler)
{
    // The old interface must go before the assignment below destroys the engine it came from.
    // Until the last line it is null, and the parameter calls dereference it unchecked, so no
    // other call may overlap this one. The fresh engine is not given the previous patcher, so the
    // caller has to install and prepare again. References from engine() and parameterInterface()
    // become invalid.
    parameterInterface_.reset();
    engine_ = std::make_unique<Engine>();
    parameterInterface_ = engine_->makeParameterInterface(1, handler);
}

ParameterIndex CoreObject::getNumParameters() const { return engine_->getNumParameters(); }
ConstCharPointer CoreObject::getParameterName(ParameterIndex index) const { return engine_->getParameterName(index); }
ConstCharPointer CoreObject::getParameterId(ParameterIndex index) const { return engine_->getParameterId(index); }
void CoreObject::getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const
{
    engine_->getParameterInfo(index, info);
}

ParameterValue CoreObject::getParameterValue(ParameterIndex index)
{
    return parameterInterface_->getParameterValue(index);
}

void CoreObject::setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time)
{
    parameterInterface_->setParameterValue(index, value, time);
}

void CoreObject::setNormalisedParameter(ParameterIndex index, ParameterValue normalised, MillisecondsTime time)
{
    parameterInterface_->setNormalisedParameter(index, normalised, time);
}

ParameterValue CoreObject::convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const
{
    return parameterInterface_->convertToNormalizedParameterValue(index, value);
}

ParameterValue CoreObject::convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue normalised) const
{
    return parameterInterface_->convertFromNormalizedParameterValue(index, normalised);
}

ParameterValue CoreObject::constrainParameterValue(ParameterIndex index, ParameterValue value) const
{
    return parameterInterface_->constrainParameterValue(index, value);
}

Index CoreObject::getNumMidiInputPorts() const { return engine_->patcherLink()->getNumMidiInputPorts(); }
Index CoreObject::getNumMidiOutputPorts() const { return engine_->patcherLink()->getNumMidiOutputPorts(); }
Index CoreObject::getNumInputChannels() const { return engine_->patcherLink()->getNumInputChannels(); }
Index CoreObject::getNumOutputChannels() const { return engine_->patcherLink()->getNumOutputChannels(); }

bool CoreObject::installPatcher(std::unique_ptr<PatcherInterface> patcher)
{
    return engine_->installPatcher(std::move(patcher));
}

bool CoreObject::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    const PatcherInterface* patcher = engine_->patcherLink();
    // Signal parameters count as channels in addition to the audio ones. A float block with more
    // channels or frames than reserved here still works, but makes size() allocate on the audio
    // thread.
    inputBuffers_.size(patcher->countSignalInParams() + patcher->getNumInputChannels(), maxBlockSize);
    outputBuffers_.size(patcher->countSignalOutParams() + patcher->getNumOutputChannels(), maxBlockSize);
    // The result is the engine's alone; the buffers keep their new size even when it is false.
    return engine_->prepareToProcess(sampleRate, maxBlockSize, force);
}

void CoreObject::process(const float* const* inputs, Index numInputs, float* const* outputs, Index numOutputs,
                         Index frames, const MidiEventList* midiIn, MidiEventList* midiOut)
{
    // Declared first and so destroyed last, which keeps the conversion loops in the same mode as
    // the engine.
    const ScopedFlushToZero flushToZero;
    inputBuffers_.size(numInputs, frames);
    SampleValue* const* in = inputBuffers_.channels();
    // Copying each float into a double widens it without loss. All inputs are copied before any
    // output is written, so the caller may pass the same arrays for both.
    for (Index c = 0; c < numInputs; ++c)
        std::copy_n(inputs[c], frames, in[c]);

    // Sizing leaves old samples in place, so what the caller receives depends on the engine
    // writing each requested frame.
    outputBuffers_.size(numOutputs, frames);
    SampleValue* const* out = outputBuffers_.channels();

    engine_->process(in, numInputs, out, numOutputs, frames, midiIn, midiOut);

    for (Index c = 0; c < numOutputs; ++c)
        std::transform(out[c], out[c] + frames, outputs[c], [](SampleValue s) { return static_cast<float>(s); });
}

void CoreObject::process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs,
                         Index numOutputs, Index frames, const MidiEventList* midiIn, MidiEventList* midiOut)
{
    // No working buffers are involved here: the engine sees the caller's own arrays, including any
    // overlap between inputs and outputs.
    const ScopedFlushToZero flushToZero;
    engine_->process(inputs, numInputs, outputs, numOutputs, frames, midiIn, midiOut);
}

std::unique_ptr<ParameterEventInterface> CoreObject::makeParameterInterface(int type, EventHandler* handler)
{
    return engine_->makeParameterInterface(type, handler);
}

void CoreObject::insertEvent(EventVariant&& event)
{
    parameterInterface_->insertEvent(std::move(event));
    // A move alone need not empty its source, so the reset makes sure of it.
    event.reset();
}

bool CoreObject::applyPreset(PatcherStateUniquePtr state) { return engine_->applyPreset(std::move(state)); }

PatcherStateSharedPtr CoreObject::getPreset() { return engine_->fillPreset(); }

MillisecondsTime CoreObject::getCurrentTime() const { return engine_->getCurrentTime(); }

// Read from the patcher, since this object keeps no copy of the rate.
double CoreObject::getSampleRate() const { return engine_->patcherLink()->currentSampleRate(); }

} // namespace PRT

namespace PRT {

Index CoreObject::getNumExternalDataRefs() const { return engine_->getNumExternalDataRefs(); }

std::string CoreObject::getExternalDataId(std::int64_t index) const { return engine_->getExternalDataId(index); }

bool CoreObject::setExternalData(const char* name, char* data, std::uint64_t size, DataType type,
                                 DataRefReleaseCallback release)
{
    return engine_->queueExternalData(name, data, size, type, std::move(release));
}

} // namespace PRT
