#pragma once

// A processor told of the rate and the largest block the host announces
// before it activates the plug-in (VST3's setupProcessing), so that what the
// host reads right then (the latency) already fits them. JUCE's VST3 client,
// patched (plugin/juce/vst3-processor-hears-setup-processing.patch), calls it;
// JUCE itself prepares the processor only when the host activates it.

namespace QV {

class ProcessingSetupListener
{
public:
    virtual ~ProcessingSetupListener() = default;

    // Message thread, while the plug-in is inactive (no block runs).
    virtual void processingSetUp(double sampleRate, int maximumBlockSize) = 0;
};

} // namespace QV
