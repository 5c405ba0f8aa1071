#pragma once

// The product processor: the bus-layout rule, the audio block with its
// 4-channel working buffer and level meters, prepare with latency, and the
// editor factory.

#include "plugin/PRTAudioProcessor.h"
#include "plugin/ProcessingSetupListener.h"
#include "plugin/core/audio/LevelMeters.h"

class VRBAudioProcessor final : public QV::PRTAudioProcessor, public QV::ProcessingSetupListener
{
public:
    // The description and the preset list are read during construction only.
    // `patcher` is the patch to run (the top-level patcher in the plug-in).
    // `webServices` are the web services' settings and platform links; the
    // plug-in passes the platform's (makePlatformWebServices), tests their own.
    VRBAudioProcessor(const nlohmann::json& patcherDescription, const nlohmann::json& factoryPresetList,
                      const PRT::BinaryData& dataTable, std::unique_ptr<PRT::PatcherInterface> patcher,
                      QV::Backend::Services webServices = QV::makePlatformWebServices());
    ~VRBAudioProcessor() override;

    // Exactly 1 or 2 input channels on the main input bus and 2 on the main
    // output bus.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Picks the internal block size, sizes the block adapter, prepares the
    // patch and lets it settle on about a second of silence (only when the
    // rate or block size changed), and reports the latency.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;

    // Reports the latency a prepare for this rate and block size will have:
    // hosts read it between announcing them and activating the plug-in
    // (JUCE's own hosts do), and the restart that announces a change made in
    // prepareToPlay reaches them later, from the plug-in's message thread
    // (late on a busy machine).
    void processingSetUp(double sampleRate, int maximumBlockSize) override;

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The host's bypass: the buffer leaves as it came.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    // How long the reverb may still sound after its input stops, for the
    // host to keep processing (and rendering) it: the longest ring measured,
    // 121 s until the output stayed below -90 dBFS (Decay 100 %, Volume
    // +18 dB, a second of a full-scale 80 Hz tone; 96 s at Volume 0 dB, 46 s
    // after full-scale noise; 4 s at the default Decay), rounded up. One
    // figure for every setting, as hosts read it once.
    double getTailLengthSeconds() const override { return kTailSeconds; }
    static constexpr double kTailSeconds = 128.0;

    // The patch's own Bypass parameter, so the host's bypass switch is the
    // patch's (with its crossfade) and no second "Bypass" appears.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    // Clears the meters' windows and makes the product's editor.
    juce::AudioProcessorEditor* createPluginEditor() override;

    QV::LevelMeters& getLevelMeters() noexcept { return levelMeters; }

    // The patch's own delay, which the reported latency adds to the block
    // adapter's: half a host block plus the rate-dependent delay of the
    // binaural stage and the look-ahead of the output limiter, one sample less
    // at 96 kHz.
    static constexpr QV::PatchLatency patchLatency{.perHostSample = 0.5,
                                                   .perHertz = 0.0009398242055442867,
                                                   .offset = 130.553752535497,
                                                   .addedSamples = 11,
                                                   .correctedRate = 96000,
                                                   .rateCorrection = -1};

private:
    // The latency reported for a prepare at this rate and host block size.
    static int latencyFor(double sampleRate, int hostBlockSize) noexcept;

    // The host parameter of the patch parameter "Bypass", if any.
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    QV::LevelMeters levelMeters;
    // 4 channels of the host's block size, made at prepare: the patch's
    // stereo input in, its stereo output and the two meter signals out.
    juce::AudioBuffer<float> working;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VRBAudioProcessor)
};
