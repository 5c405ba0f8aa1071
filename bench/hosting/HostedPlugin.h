// Loading a plug-in the way a host does, for the benchmarks that measure the
// plug-in from outside: JUCE's VST3 hosting for a .vst3 bundle (its
// GetPluginFactory entry point, JUCE's VST3 client inside), JUCE's LV2
// hosting (lilv) for an LV2 plug-in named by its URI. Message thread only:
// loading, preparing and releasing run on the thread that owns the JUCE
// message manager. Failures come back as an empty pointer and a reason.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "HostLikeLoad.h"

namespace vrbbench {

// Loads the first plug-in in `bundle` (a .vst3 folder) and prepares it with
// one stereo input bus and one stereo output bus at `rate` with host blocks of
// at most `block` frames. On failure returns null and sets `error`.
std::unique_ptr<juce::AudioPluginInstance> loadVst3(const juce::File& bundle, double rate, int block,
                                                    juce::String& error);

// The same for the installed LV2 plug-in with this URI (searched in the
// standard LV2 folders).
std::unique_ptr<juce::AudioPluginInstance> loadLv2(const juce::String& uri, double rate, int block,
                                                   juce::String& error);

// Runs the JUCE message loop for `milliseconds`, so that what a plug-in posts
// to the message thread while it is prepared is delivered, as in a host.
void pumpMessages(int milliseconds);

} // namespace vrbbench
