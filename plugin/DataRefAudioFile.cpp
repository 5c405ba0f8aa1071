#include "plugin/DataRefAudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace PRT {

namespace {

// Frames read at a time: bounds the planar buffer and how long a read goes
// without asking whether to stop.
constexpr std::int64_t kReadChunkFrames = 16384;

bool isSupportedSampleSize(unsigned int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Reads at a position of the stream; false when the stream ends first.
bool readBytesAt(juce::InputStream& stream, std::int64_t position, void* out, int count)
{
    return stream.setPosition(position) && stream.read(out, count) == count;
}

// An unsigned integer of `bytes` bytes, big- or little-endian.
template <int bytes, bool bigEndian>
bool readUnsignedAt(juce::InputStream& stream, std::int64_t position, std::uint32_t& value)
{
    unsigned char b[std::size_t{bytes}];
    if (!readBytesAt(stream, position, b, bytes))
        return false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | b[bigEndian ? i : bytes - 1 - i];
    return true;
}

constexpr auto readU16At = readUnsignedAt<2, true>;
constexpr auto readU32At = readUnsignedAt<4, true>;
constexpr auto readU16LeAt = readUnsignedAt<2, false>;
constexpr auto readU32LeAt = readUnsignedAt<4, false>;

juce::String chunkText(const char (&id)[4]) { return juce::String(id, 4); }

// The WAVE chunk walk of checkWavHeader. `size` is the stream's length.
juce::String checkWavChunks(juce::InputStream& stream, std::int64_t size)
{
    char id[4];
    std::uint32_t riffLength = 0;
    if (!readBytesAt(stream, 0, id, 4) || (std::memcmp(id, "RIFF", 4) != 0 && std::memcmp(id, "RF64", 4) != 0))
        return {};
    // An RF64 file's reader takes its length from the "ds64" chunk instead:
    // the walk goes to the end of the stream.
    const bool rf64 = std::memcmp(id, "RF64", 4) == 0;
    if (!readU32LeAt(stream, 4, riffLength) || !readBytesAt(stream, 8, id, 4) || std::memcmp(id, "WAVE", 4) != 0)
        return {};
    const std::int64_t end = rf64 ? size : std::min(size, 8 + static_cast<std::int64_t>(riffLength));
    std::int64_t position = 12;
    while (position + 8 <= end) {
        std::uint32_t length = 0;
        if (!readBytesAt(stream, position, id, 4) || !readU32LeAt(stream, position + 4, length))
            break;
        const std::int64_t chunkEnd = position + 8 + static_cast<std::int64_t>(length);
        if (chunkEnd > size) {
            // Samples cut short are the frame count's business (dataRefFrames);
            // any other chunk is read (and its storage allocated) at the size
            // it claims.
            if (std::memcmp(id, "data", 4) == 0)
                break;
            return chunkText(id) + " chunk of " + juce::String(length) + " bytes runs past the end of the file";
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            // The reader turns an extensible format's channel mask into a
            // channel layout, counting the channels the mask leaves out up
            // from the first discrete channel: with hundreds of channels it
            // forms channel types that do not exist.
            std::uint32_t channels = 0;
            if (length < 4 || !readU16LeAt(stream, position + 10, channels))
                return "fmt chunk of " + juce::String(length) + " bytes is too short";
            if (channels == 0)
                return "fmt chunk gives no channels";
            if (channels > maxDataRefChannels)
                return "fmt chunk gives " + juce::String(channels) + " channels, more than " +
                       juce::String(maxDataRefChannels);
        }
        position = chunkEnd + (chunkEnd & 1);
    }
    return {};
}

// The AIFF chunk walk of checkAiffHeader. `size` is the stream's length.
juce::String checkAiffChunks(juce::InputStream& stream, std::int64_t size)
{
    char id[4];
    std::uint32_t formLength = 0;
    if (!readBytesAt(stream, 0, id, 4) || std::memcmp(id, "FORM", 4) != 0 || !readU32At(stream, 4, formLength) ||
        !readBytesAt(stream, 8, id, 4) || (std::memcmp(id, "AIFF", 4) != 0 && std::memcmp(id, "AIFC", 4) != 0))
        return {};
    // The reader takes the length as a signed number and walks up to it.
    const std::int64_t end = 8 + static_cast<std::int64_t>(static_cast<std::int32_t>(formLength));

    bool hasVersion = false, hasData = false, hasType = false;
    std::int64_t position = 12;
    while (position < end && position + 8 <= size) {
        std::uint32_t length = 0;
        if (!readBytesAt(stream, position, id, 4) || !readU32At(stream, position + 4, length))
            break;
        const std::int64_t start = position + 8;
        const std::int64_t chunkEnd = start + length;
        const auto is = [&id](const char* name) { return std::memcmp(id, name, 4) == 0; };
        const bool interpreted = is("FVER") || is("COMM") || is("SSND") || is("MARK") || is("COMT") || is("INST") ||
                                 is("basc") || is("cate");
        if (interpreted && chunkEnd > size)
            return chunkText(id) + " chunk of " + juce::String(length) + " bytes runs past the end of the file";

        if (is("FVER")) {
            hasVersion = true;
        } else if (is("COMM")) {
            hasType = true;
            // Channels, frames, bits and the 10-byte rate; a longer chunk
            // adds the 4-byte compression type.
            std::uint32_t bits = 0;
            if (length < 18 || (length > 18 && length < 22) || !readU16At(stream, start + 6, bits))
                return "COMM chunk of " + juce::String(length) + " bytes is too short";
            if (!isSupportedSampleSize(bits))
                return juce::String(bits) + "-bit samples";
        } else if (is("SSND")) {
            hasData = true;
            std::uint32_t offset = 0;
            if (length < 8 || !readU32At(stream, start, offset) || offset > length - 8)
                return "SSND data offset lies outside its chunk of " + juce::String(length) + " bytes";
        } else if (is("cate")) {
            // The reader skips 4 bytes and walks the rest as category tags,
            // reading three bytes at the start of each without looking at
            // the end: an uppercase letter (then a lowercase one) in the last
            // bytes makes it read past them.
            if (length < 4)
                return "cate chunk of " + juce::String(length) + " bytes is too short";
            const std::uint32_t tags = length - 4;
            unsigned char last[2] = {0, 0};
            const std::uint32_t lastCount = tags < 2 ? tags : 2;
            if (lastCount > 0 &&
                !readBytesAt(stream, chunkEnd - lastCount, last + 2 - lastCount, static_cast<int>(lastCount)))
                return "cate chunk of " + juce::String(length) + " bytes runs past the end of the file";
            const auto upper = [](unsigned char c) { return c >= 'A' && c <= 'Z'; };
            const auto lower = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
            if (upper(last[1]) || (lastCount == 2 && upper(last[0]) && lower(last[1])))
                return "cate chunk ends inside a category tag";
        } else if (is("MARK") || is("COMT")) {
            // MARK: per marker an id (2), a position (4) and a counted text
            // padded to an even length with its count byte. COMT: per
            // comment a time (4), a marker id (2), a 16-bit count and the
            // text padded to an even length.
            const bool markers = is("MARK");
            std::uint32_t count = 0;
            if (length < 2 || !readU16At(stream, start, count))
                return chunkText(id) + " chunk of " + juce::String(length) + " bytes is too short";
            std::int64_t offset = 2;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::int64_t fixed = markers ? 7 : 8;
                std::uint32_t textLength = 0;
                bool read = offset + fixed <= length;
                if (read && markers) {
                    unsigned char byte = 0;
                    read = readBytesAt(stream, start + offset + 6, &byte, 1);
                    textLength = byte + ((byte & 1) == 0 ? 1u : 0u);
                } else if (read) {
                    read = readU16At(stream, start + offset + 6, textLength);
                    textLength += textLength & 1;
                }
                offset += fixed + textLength;
                if (!read || offset > length)
                    return chunkText(id) + " chunk claims " + juce::String(count) +
                           (markers ? " markers" : " comments") + " in " + juce::String(length) + " bytes";
            }
        } else if (!interpreted && hasVersion && hasData && hasType) {
            break; // the reader stops here too
        }
        position = chunkEnd + (chunkEnd & 1);
    }
    // Without "SSND" the reader takes the frame count of "COMM" as it stands
    // and reads its samples from a position it never set.
    if (!hasData)
        return "no SSND chunk holds the samples";
    return {};
}

// Runs a chunk walk over a stream of at least 12 bytes and rewinds it; the
// refusal carries the format's name.
juce::String checkHeader(juce::InputStream& stream, juce::String (*walk)(juce::InputStream&, std::int64_t),
                         const char* format)
{
    const std::int64_t size = stream.getTotalLength();
    juce::String refusal;
    if (size >= 12)
        refusal = walk(stream, size);
    stream.setPosition(0);
    return refusal.isEmpty() ? refusal : juce::String(format) + " header: " + refusal;
}

} // namespace

juce::String checkAiffHeader(juce::InputStream& stream) { return checkHeader(stream, checkAiffChunks, "AIFF"); }

juce::String checkWavHeader(juce::InputStream& stream) { return checkHeader(stream, checkWavChunks, "WAV"); }

juce::String checkSoundFileHeader(juce::InputStream& stream)
{
    if (auto refusal = checkAiffHeader(stream); refusal.isNotEmpty())
        return refusal;
    return checkWavHeader(stream);
}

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
        if (const auto header = checkSoundFileHeader(*stream); header.isNotEmpty()) {
            refusal = header;
            return nullptr;
        }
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
    if (checkSoundFileHeader(*stream).isNotEmpty())
        return nullptr;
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

std::int64_t dataRefFrames(const juce::AudioFormatReader& reader)
{
    const std::int64_t bytesPerFrame = static_cast<std::int64_t>(reader.numChannels) * (reader.bitsPerSample / 8);
    const std::int64_t streamBytes = reader.input != nullptr ? reader.input->getTotalLength() : 0;
    if (bytesPerFrame <= 0 || streamBytes <= 0 || reader.lengthInSamples <= 0)
        return 0;
    return std::min<std::int64_t>(reader.lengthInSamples, streamBytes / bytesPerFrame);
}

juce::String checkDataRefLimits(const juce::AudioFormatReader& reader)
{
    const auto channels = reader.numChannels;
    // The header's claims are held to the limits, whatever the stream holds.
    const auto frames = dataRefFrames(reader) > 0 ? reader.lengthInSamples : 0;
    if (channels == 0)
        return "no channels";
    if (channels > maxDataRefChannels)
        return juce::String(channels) + " channels, more than " + juce::String(maxDataRefChannels);
    if (!isSupportedSampleSize(reader.bitsPerSample))
        return juce::String(reader.bitsPerSample) + "-bit samples";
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
    const std::int64_t frames = dataRefFrames(reader);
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
