#pragma once

// The runtime host adapter on its own, with a patcher that offers external
// data references, for the tests of audio files loaded into them: WAV bytes
// written here by hand (so hostile headers can be made too), a listener of
// the adapter's load messages and a way to wait for one without sleeping.

#include "plugin/JuceAudioProcessor.h"

#include "testsupport/DataRefPatcher.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace juce {
// JUCE's message loop step (juce_events): dispatches the next message,
// waiting for one when there is none. JUCE declares it for its own loops
// only; the plug-in is built without modal loops, so the tests reach it here.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace testsupport {

// The adapter with the host-facing operations that the layers above it
// provide answered trivially.
class DataRefProcessor final : public PRT::JuceAudioProcessor
{
public:
    // The patcher offers "ref" and "marker", both for 32-bit float audio, and
    // the internal "inner".
    static std::unique_ptr<DataRefProcessor> make(const nlohmann::json& description, const PRT::BinaryData& dataTable,
                                                  const std::filesystem::path& dataRefFolder = {})
    {
        auto patcher = std::make_unique<DataRefPatcher>();
        patcher->refs.add("ref", false, PRT::DataType::Float32AudioBuffer);
        patcher->refs.add("marker", false, PRT::DataType::Float32AudioBuffer);
        patcher->refs.add("inner", true, PRT::DataType::Float32AudioBuffer);
        auto* raw = patcher.get();
        PRT::JuceAudioParameterFactory factory(description);
        auto processor = std::unique_ptr<DataRefProcessor>(
            new DataRefProcessor(description, dataTable, factory, std::move(patcher), dataRefFolder));
        processor->patcher = raw;
        return processor;
    }

    using juce::AudioProcessor::processBlock;
    void prepareToPlay(double, int) override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    const juce::String getProgramName(int) override { return {}; }
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // One block of silence through the core object on the calling thread (the
    // audio thread of the test): external data queued so far reaches the
    // patcher's references.
    void runBlock()
    {
        if (!prepared)
            prepared = getCoreObject().prepareToProcess(48000.0, blockSize);
        std::vector<float> in(blockSize, 0.0f);
        std::vector<float> out(blockSize * 2, 0.0f);
        const float* inputs[] = {in.data(), in.data()};
        float* outputs[] = {out.data(), out.data() + blockSize};
        getCoreObject().process(inputs, 2, outputs, 2, blockSize);
    }

    DataRefPatcher* patcher = nullptr; // owned by the engine
    PRT::DataRef& ref() { return *patcher->refs.at(0); }

private:
    DataRefProcessor(const nlohmann::json& description, const PRT::BinaryData& dataTable,
                     PRT::JuceAudioParameterFactory& factory, std::unique_ptr<PRT::PatcherInterface> ownedPatcher,
                     const std::filesystem::path& dataRefFolder)
        : JuceAudioProcessor(description, nlohmann::json(), dataTable, factory, std::move(ownedPatcher), dataRefFolder)
    {}

    static constexpr std::size_t blockSize = 64;
    bool prepared = false;
};

// The samples a reference holds as 32-bit floats (empty without a block).
inline std::vector<float> floatsOf(const PRT::DataRef& ref)
{
    std::vector<float> values(static_cast<std::size_t>(ref.getSize() / sizeof(float)));
    if (ref.getData() != nullptr && !values.empty())
        std::memcpy(values.data(), ref.getData(), values.size() * sizeof(float));
    return values;
}

// --- WAV files, byte by byte (little-endian) ---

inline void putU16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

inline void putU32(std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// A RIFF WAVE file whose header says what the arguments say, whatever the
// data that follows: `format` 1 is integer PCM, 3 IEEE float.
inline std::string wavBytes(std::uint16_t format, std::uint16_t channels, std::uint32_t sampleRate,
                            std::uint16_t bitsPerSample, std::uint32_t claimedDataBytes, const std::string& data)
{
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels) * bitsPerSample / 8;
    std::string out = "RIFF";
    putU32(out, 4 + 8 + 16 + 8 + claimedDataBytes);
    out += "WAVEfmt ";
    putU32(out, 16);
    putU16(out, format);
    putU16(out, channels);
    putU32(out, sampleRate);
    putU32(out, sampleRate * blockAlign);
    putU16(out, static_cast<std::uint16_t>(blockAlign));
    putU16(out, bitsPerSample);
    out += "data";
    putU32(out, claimedDataBytes);
    return out + data;
}

// A 32-bit float WAV holding `interleaved` (frame by frame).
inline std::string floatWav(std::uint16_t channels, std::uint32_t sampleRate, const std::vector<float>& interleaved)
{
    std::string data(interleaved.size() * sizeof(float), '\0');
    std::memcpy(data.data(), interleaved.data(), data.size());
    return wavBytes(3, channels, sampleRate, 32, static_cast<std::uint32_t>(data.size()), data);
}

// --- AIFF files, byte by byte (big-endian) ---

inline std::string bigEndian(std::uint32_t v, int bytes)
{
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
    return out;
}

// A chunk: its id, the content's length and the content, padded to an even
// length.
inline std::string aiffChunk(const char* id, const std::string& content)
{
    std::string out = std::string(id, 4) + bigEndian(static_cast<std::uint32_t>(content.size()), 4) + content;
    if (content.size() % 2 != 0)
        out += '\0';
    return out;
}

// A "COMM" chunk at 48000 Hz (the 80-bit extended number 0x400E BB80 0...).
inline std::string aiffComm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bitsPerSample)
{
    return aiffChunk("COMM", bigEndian(channels, 2) + bigEndian(frames, 4) + bigEndian(bitsPerSample, 2) +
                                 std::string("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10));
}

// A "SSND" chunk: offset and block size 0, then the sample bytes.
inline std::string aiffSsnd(const std::string& samples) { return aiffChunk("SSND", std::string(8, '\0') + samples); }

// "FORM", the length of what follows, "AIFF" and the chunks.
inline std::string aiffFile(const std::string& chunks)
{
    return "FORM" + bigEndian(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "AIFF" + chunks;
}

// Hears the adapter's load messages on the message thread.
class LoadListener : public juce::MessageListener
{
public:
    void handleMessage(const juce::Message& message) override
    {
        if (const auto* loaded = dynamic_cast<const PRT::DataRefUpdatedMessage*>(&message))
            loads.emplace_back(loaded->dataRefId.toStdString(), loaded->fileName.toStdString());
    }

    bool heard(const std::string& dataRefId) const
    {
        for (const auto& load : loads)
            if (load.first == dataRefId)
                return true;
        return false;
    }

    std::vector<std::pair<std::string, std::string>> loads; // id, file name
};

// Runs the message loop on the calling (message) thread until `done`
// answers true. The loop waits for messages rather than sleeping (the
// processor's own timer posts one every few milliseconds); false only when
// `done` stayed false for 10 s, which is a failure.
template <typename Predicate>
bool dispatchMessagesUntil(Predicate done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        juce::dispatchNextMessageOnSystemQueue(false);
    }
    return true;
}

// Until `listener` heard of a load into `dataRefId`.
inline bool waitForLoad(const LoadListener& listener, const std::string& dataRefId)
{
    return dispatchMessagesUntil([&] { return listener.heard(dataRefId); });
}

} // namespace testsupport
