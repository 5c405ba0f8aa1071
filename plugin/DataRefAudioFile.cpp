#include "plugin/DataRefAudioFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace PRT {

namespace {

// Frames read at a time: bounds the planar buffer and how long a read goes
// without asking whether to stop.
constexpr std::int64_t kReadChunkFrames = 16384;

} // namespace

std::unique_ptr<juce::AudioFormatReader> openDataRefFile(juce::AudioFormatManager& formats, const juce::File& file,
                                                         juce::String& refusal)
{
    // Only a regular file is opened: opening a FIFO would stall the thread,
    // a device would read without end.
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::u8path(file.getFullPathName().toStdString()), ec);
    if (ec || !std::filesystem::exists(status)) {
        refusal = "no such file";
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(status)) {
        refusal = "not a regular file";
        return nullptr;
    }

    for (int i = 0; i < formats.getNumKnownFormats(); ++i) {
        auto* format = formats.getKnownFormat(i);
        if (!format->canHandleFile(file))
            continue;
        auto stream = std::make_unique<juce::FileInputStream>(file);
        if (stream->failedToOpen())
            continue;
        // A reader owns its stream; the format deletes it when it fails.
        if (auto* reader = format->createReaderFor(stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader>(reader);
    }
    refusal = "not an audio file of a registered format";
    return nullptr;
}

std::unique_ptr<juce::AudioFormatReader> openDataRefMemory(juce::AudioFormatManager& formats, const void* data,
                                                           std::size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    auto stream = std::make_unique<juce::MemoryInputStream>(data, size, false);
    for (int i = 0; i < formats.getNumKnownFormats(); ++i) {
        if (auto* reader = formats.getKnownFormat(i)->createReaderFor(stream.get(), false)) {
            // The reader owns the stream from now on.
            stream.release();
            return std::unique_ptr<juce::AudioFormatReader>(reader);
        }
        stream->setPosition(0);
    }
    return nullptr;
}

juce::String checkDataRefLimits(const juce::AudioFormatReader& reader)
{
    const auto channels = reader.numChannels;
    const auto frames = reader.lengthInSamples;
    if (channels == 0)
        return "no channels";
    if (channels > maxDataRefChannels)
        return juce::String(channels) + " channels, more than " + juce::String(maxDataRefChannels);
    if (frames <= 0)
        return "no frames";
    if (frames > maxDataRefFrames)
        return juce::String(frames) + " frames, more than " + juce::String(maxDataRefFrames);
    if (frames * static_cast<std::int64_t>(channels) > maxDataRefSamples)
        return juce::String(frames * static_cast<std::int64_t>(channels)) + " samples, more than " +
               juce::String(maxDataRefSamples);
    if (!std::isfinite(reader.sampleRate) || reader.sampleRate <= 0.0)
        return "sample rate " + juce::String(reader.sampleRate) + " Hz";
    return {};
}

std::unique_ptr<float[]> readInterleaved(juce::AudioFormatReader& reader, const std::function<bool()>& cancelled)
{
    const auto channels = static_cast<std::size_t>(reader.numChannels);
    const std::int64_t frames = reader.lengthInSamples;
    auto interleaved = std::make_unique<float[]>(channels * static_cast<std::size_t>(frames));

    juce::AudioBuffer<float> chunk(static_cast<int>(channels),
                                   static_cast<int>(std::min<std::int64_t>(frames, kReadChunkFrames)));
    for (std::int64_t start = 0; start < frames; start += kReadChunkFrames) {
        if (cancelled && cancelled())
            return nullptr;
        const auto count = static_cast<int>(std::min<std::int64_t>(kReadChunkFrames, frames - start));
        // With both "use" flags set every channel of the reader is read.
        if (!reader.read(&chunk, 0, count, start, true, true))
            return nullptr;
        float* out = interleaved.get() + static_cast<std::size_t>(start) * channels;
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const float* source = chunk.getReadPointer(static_cast<int>(channel));
            for (int frame = 0; frame < count; ++frame)
                out[static_cast<std::size_t>(frame) * channels + channel] = source[frame];
        }
    }
    return interleaved;
}

} // namespace PRT
