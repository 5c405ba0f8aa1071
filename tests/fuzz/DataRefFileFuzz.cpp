// An audio file for an external data reference, opened and read as the
// processor's service thread does: a reader from the registered formats
// (WAV, AIFF; PRT::openDataRefMemory tries each, as openDataRefFile does by
// extension), the limits of PRT::checkDataRefLimits, then the whole audio
// as interleaved floats (PRT::readInterleaved).

#include "plugin/DataRefAudioFile.h"

#include <cstddef>
#include <cstdint>

namespace {

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();
    return manager;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    formats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto reader = PRT::openDataRefMemory(formats(), data, size);
    if (reader == nullptr || PRT::checkDataRefLimits(*reader).isNotEmpty())
        return 0;
    static_cast<void>(PRT::readInterleaved(*reader));
    return 0;
}
