#pragma once

#include "plugin/VRBAudioProcessor.h"

namespace testsupport {

// Prepares the processor for 48 kHz in 512-sample blocks and runs `blocks`
// blocks of silence through it, then delivers what the engine reported, so
// that the patch holds every value set before and the host parameters what
// the patch reports.
inline void playSilence(VRBAudioProcessor& processor, int blocks = 4)
{
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b) {
        buffer.clear();
        processor.processBlock(buffer, midi);
    }
    processor.deliverPendingEvents();
}

} // namespace testsupport
