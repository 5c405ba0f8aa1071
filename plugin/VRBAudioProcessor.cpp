/*
 * Runs the patch on the host's audio by way of a four-channel working buffer. prepareToPlay sizes
 * that buffer and the block adapter and reports the latency; processBlock then lets the adapter
 * cut each host block into pieces, calling one lambda to load a piece and another to store the
 * result. processingSetUp reports the latency ahead of time with the same calculation. The level
 * meters are fed only while an editor is open.
 */
#include "plugin/VRBAudioProcessor.h"

#include "editor/VRBAudioEditor.h"

#include "patch/PatcherDescription.h"
#include "patch/prtmain.h"

#include <algorithm>
#include <cstring>

VRBAudioProcessor::VRBAudioProcessor(const nlohmann::json& patcherDescription, const nlohmann::json& factoryPresetList,
                                     const PRT::BinaryData& dataTable, std::unique_ptr<PRT::PatcherInterface> patcher,
                                     QV::Backend::Services webServices)
    // The services are copied, not moved: the analytics values are read from
    // them in the same call, and arguments have no fixed order of evaluation.
    : QV::PRTAudioProcessor(patcherDescription, factoryPresetList, dataTable,
                            *std::make_unique<QV::PRTParameterFactory>(patcherDescription), std::move(patcher),
                            QV::analyticsConfigFrom(webServices.settings), webServices)
{
    // The cast gives null for parameters of another type, which are passed over. If no parameter
    // has this ID, the pointer stays null and getBypassParameter returns null.
    for (auto* parameter : getParameters())
        if (auto* hosted = dynamic_cast<PRT::FloatParameter*>(parameter);
            hosted != nullptr && hosted->getParameterID() == "Bypass")
            bypassParameter = hosted;
}

VRBAudioProcessor::~VRBAudioProcessor() = default;

bool VRBAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // A missing bus counts as 0 channels and so fails the rule. Mono to stereo passes; stereo to
    // mono does not.
    const int inputs = layouts.inputBuses.isEmpty() ? 0 : layouts.getMainInputChannels();
    const int outputs = layouts.outputBuses.isEmpty() ? 0 : layouts.getMainOutputChannels();
    return (inputs == 1 || inputs == 2) && outputs == 2;
}

void VRBAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    auto& adapter = getBlockSizeAdapter();
    // This must run before the latency is worked out, which uses the adapter's host block size.
    const bool changed = adapter.prepare(sampleRate, maximumExpectedSamplesPerBlock);

    // Made here once, not per block.
    const int length = std::max(maximumExpectedSamplesPerBlock, 0);
    // Old samples are not kept. A length of 0 leaves the buffer empty, which processBlock takes as
    // not prepared.
    if (working.getNumSamples() != length || working.getNumChannels() != QV::BlockSizeAdapter::outputChannels)
        working.setSize(QV::BlockSizeAdapter::outputChannels, length, false, true, false);

    const int latency = latencyFor(sampleRate, adapter.getHostBlockSize());
    if (latency != getLatencySamples())
        setLatencySamples(latency);

    // The maker layer's prepare row and statistics.
    QV::PRTAudioProcessor::prepareToPlay(sampleRate, maximumExpectedSamplesPerBlock);
    getBlockTiming().prepared(sampleRate, maximumExpectedSamplesPerBlock, QV::systemMilliseconds());

    // An unchanged setup skips this, and a rate of 0 never reaches the meters.
    if (changed && sampleRate > 0.0)
        levelMeters.prepare(sampleRate);
}

void VRBAudioProcessor::processingSetUp(double sampleRate, int maximumBlockSize)
{
    // Only the latency is updated here; the buffers and the adapter wait for prepareToPlay.
    const int latency = latencyFor(sampleRate, maximumBlockSize);
    if (latency != getLatencySamples())
        setLatencySamples(latency);
}

// Works from its arguments and patchLatency alone, so it can answer before the adapter has been
// prepared.
int VRBAudioProcessor::latencyFor(double sampleRate, int hostBlockSize) noexcept
{
    // The block adapter picks the same internal block size when it prepares.
    return QV::latencySamplesFor(patchLatency, sampleRate, hostBlockSize, QV::internalBlockSizeFor(hostBlockSize));
}

void VRBAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    // Noted ahead of the early return, so empty blocks reach the timing too.
    getBlockTiming().blockProcessed(n, QV::systemMilliseconds());
    if (n <= 0 || c <= 0)
        return;

    // Read before anything below writes to the buffer, since writing can change the flag.
    const bool inputClear = buffer.hasBeenCleared();

    // A mono input is duplicated into the second channel.
    const int inputs = getTotalNumInputChannels();
    // With 1 input and 2 channels, k is 1 and channel 0 is copied to channel 1. With 2 inputs and
    // 2 channels the loop does nothing. A cleared buffer is silent already and needs no copy.
    if (inputs > 0 && !inputClear)
        for (int k = inputs; k < c; ++k)
            buffer.copyFrom(k, 0, buffer, inputs - 1, 0, n);

    const int workingLength = working.getNumSamples();
    if (workingLength <= 0) {
        // Not prepared: nothing has run, so nothing comes out.
        for (int k = 0; k < std::min(c, 2); ++k)
            buffer.clear(k, 0, n);
        return;
    }

    const bool metering = getActiveEditorCount() > 0;
    const int meteredChannels = std::min(c, 2);
    // Taking the write pointers makes JUCE mark the buffer as not cleared, so that copyFrom in
    // unload copies its samples instead of writing silence.
    float* const* work = working.getArrayOfWritePointers();

    // The adapter splits a host block longer than announced; each piece it
    // hands here fits the working buffer, which is made at prepare for the
    // announced size.
    const auto load = [&](int offset, int len) {
        jassert(len <= workingLength);
        // A null pointer stands for a silent or absent channel. The offset applies to the host
        // buffer only; each piece starts at sample 0 of the working buffer.
        const float* hostIn[2] = {nullptr, nullptr};
        for (int k = 0; k < meteredChannels; ++k)
            hostIn[k] = inputClear ? nullptr : buffer.getReadPointer(k, offset);

        if (metering)
            levelMeters.updateInput(hostIn, meteredChannels, len);

        // Both channels are filled for every piece, because the previous piece's output may still
        // lie in them.
        for (int k = 0; k < 2; ++k) {
            if (hostIn[k] != nullptr)
                std::memcpy(work[k], hostIn[k], static_cast<std::size_t>(len) * sizeof(float));
            else
                std::memset(work[k], 0, static_cast<std::size_t>(len) * sizeof(float));
        }
    };
    const auto unload = [&](int offset, int len) {
        if (metering) {
            // Channels 2 and 3 carry the meter signals; the audio for the host is in 0 and 1.
            const float* wet[2] = {work[2], work[3]};
            levelMeters.updateOutput(wet, meteredChannels, len);
        }
        for (int k = 0; k < meteredChannels; ++k)
            buffer.copyFrom(k, offset, working, k, 0, len);
    };
    // Both lambdas capture locals by reference, so they are valid only during this call.
    getBlockSizeAdapter().processHostBlockInPieces(work, QV::CoreBlockProcessor::patchInputs,
                                                   QV::CoreBlockProcessor::patchOutputs, n, load, unload);

    // Counts the host block once at its full length, not the adapter's pieces, and only while an
    // editor is open and the log is on.
    if (metering && getLog().isEnabled())
        getProcessingStatistics().update(n, c);
}

void VRBAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

juce::AudioProcessorParameter* VRBAudioProcessor::getBypassParameter() const { return bypassParameter; }

juce::AudioProcessorEditor* VRBAudioProcessor::createPluginEditor()
{
    levelMeters.clearWindows();
    return new VRBAudioEditor(*this, getCoreObject());
}

// JUCE calls this to make a plug-in instance and owns the result. The description, presets and
// table are locals that end with this function, so the processor must not keep references to them.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    const nlohmann::json description = VRB::patcherDescription();
    const nlohmann::json presets = VRB::factoryPresets();
    const PRT::BinaryDataMap noEntries;
    const PRT::BinaryDataImpl dataTable(noEntries);
    return new VRBAudioProcessor(description, presets, dataTable, std::make_unique<VRB::prtmain>());
}
