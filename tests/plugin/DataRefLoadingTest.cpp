// Audio files loaded into the patch's external data references: from a
// folder on the service thread and from the data table during construction;
// hostile files and names that would leave their folder are refused with a
// logged reason and leave the reference as it was.

#include "support/DataFolderFixture.h"
#include "support/DataRefFixture.h"
#include "runtime/Logger.h"
#include "testsupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace data_ref_loading_test {

namespace {

namespace fs = std::filesystem;
using testsupport::aiffChunk;
using testsupport::aiffComm;
using testsupport::aiffFile;
using testsupport::aiffSsnd;
using testsupport::bigEndian;
using testsupport::DataRefProcessor;
using testsupport::floatsOf;
using testsupport::floatWav;
using testsupport::LoadListener;
using testsupport::waitForLoad;
using testsupport::wavBytes;
using testsupport::writeTextFile;

// Stereo, 3 frames at 44100 Hz, frame by frame.
const std::vector<float> toneSamples = {0.25f, -0.5f, 0.75f, 0.125f, -1.0f, 0.5f};
// Mono, 2 frames at 48000 Hz.
const std::vector<float> goodSamples = {0.5f, -0.25f};

juce::File juceFile(const fs::path& path) { return juce::File(juce::String(path.string())); }

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Found by fuzzing the loader: a 31-byte AIFF with 4-bit samples (JUCE's
// reader divided by zero reading it), the same with a sample size of 0xd311
// (its read never ended), and a 116-byte AIFF claiming 65,535 markers (1.6 s
// and 82 MB in JUCE's reader before a sample was read).
const std::string fourBitAiff = fromHex("464f524d000000ae41494646434f4d4d000000120001000500c00004400ebb");
const std::string d311Aiff = fromHex("464f524d000000ae41494646434f4d4d000000120001000500c0d311400ebb");
// COMM (8 + 18), MARK (8 + 12: the count 65535 and one marker: id, position,
// the text "abc" counted), SSND (8 + 8 + 42 bytes of samples), after the
// 12 bytes of "FORM", its length and "AIFF": 116 bytes.
const std::string markersAiff = aiffFile(aiffComm(1, 21, 16) +
                                         aiffChunk("MARK", bigEndian(65535, 2) + bigEndian(1, 2) + bigEndian(0, 4) +
                                                               "\x03"
                                                               "abc") +
                                         aiffSsnd(std::string(42, '\x10')));

std::string aiffWithBits(std::uint16_t bits)
{
    return aiffFile(aiffComm(1, 4, bits) + aiffSsnd(std::string(8, '\x10')));
}

std::string littleEndian(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffu);
    return bytes;
}

// A WAV with `chunk` appended inside its RIFF length.
std::string wavWith(const std::string& wav, const std::string& chunk)
{
    std::string bytes = wav + chunk;
    const std::string length = littleEndian(static_cast<std::uint32_t>(bytes.size() - 8));
    bytes.replace(4, 4, length);
    return bytes;
}

// An extensible-format WAV (format tag 0xfffe, 40 bytes of "fmt "):
// `channels`, the channel mask and PCM samples of 16 bits, followed by
// `samples`.
std::string extensibleWav(std::uint16_t channels, std::uint32_t mask, const std::string& samples)
{
    std::string fmt = fromHex("feff");
    fmt += std::string(1, static_cast<char>(channels & 0xffu)) + std::string(1, static_cast<char>(channels >> 8));
    fmt += littleEndian(48000) + littleEndian(48000u * 2u * channels);
    fmt += std::string(1, static_cast<char>((2 * channels) & 0xffu)) +
           std::string(1, static_cast<char>((2 * channels) >> 8)) + fromHex("100016001000") + littleEndian(mask);
    fmt += fromHex("0100000000001000800000aa00389b71"); // the PCM subformat
    std::string body = "WAVEfmt " + littleEndian(static_cast<std::uint32_t>(fmt.size())) + fmt + "data" +
                       littleEndian(static_cast<std::uint32_t>(samples.size())) + samples;
    return "RIFF" + littleEndian(static_cast<std::uint32_t>(body.size())) + body;
}

// Found by fuzzing the loader: a 48-byte WAV whose "INST" chunk claims about
// 2.3 GB, which JUCE's reader allocated before reading it. A chunk other than
// the samples that runs past the end is refused before any reader sees it;
// one that fits, or samples cut short, pass the header. Found by a second
// audit: an 84-byte extensible WAV of 200 channels with the mask 0x3ffff
// made JUCE's reader form channel types beyond those that exist (undefined
// behaviour) while it was made, before any limit on channels could see the
// reader: a "fmt " chunk whose channel count is outside the limits is
// refused too, in an RF64 file as far as the stream goes.
TEST(DataRefWavHeader, ChunksPastTheEndAndChannelCountsBeyondTheLimitsAreRefusedBeforeAReaderSeesThem)
{
    std::string rf64 = extensibleWav(200, 0x3ffff, std::string(16, '\0'));
    rf64.replace(0, 8, "RF64" + littleEndian(4)); // the reader takes its length from "ds64"
    const std::string hugeInst =
        fromHex("52494646f000000057415645494e53543400008a09a687393bf0aa3d9b113ff5d63f030000006825"
                "70c15e67c04141c0");
    const std::string sound = floatWav(1, 48000, goodSamples);
    struct Case
    {
        const char* label;
        std::string bytes;
        std::string reason; // empty: the header passes
    } cases[] = {
        {"fuzzed INST", hugeInst, "WAV header: INST chunk of 2315255860 bytes runs past the end of the file"},
        {"smpl past the end", wavWith(sound, "smpl" + littleEndian(1000) + std::string(36, '\0')),
         "WAV header: smpl chunk of 1000 bytes runs past the end of the file"},
        {"LIST that fits", wavWith(sound, "LIST" + littleEndian(4) + "INFO"), ""},
        {"odd chunk padded", wavWith(sound, "junk" + littleEndian(3) + std::string("abc") + std::string(1, '\0')), ""},
        {"samples cut short", wavBytes(1, 1, 48000, 8, 0x80000000u, std::string(8, '\x40')), ""},
        {"200 channels, mask 0x3ffff", extensibleWav(200, 0x3ffff, std::string(16, '\0')),
         "WAV header: fmt chunk gives 200 channels, more than 32"},
        {"33 channels", wavBytes(1, 33, 48000, 16, 66, std::string(66, '\0')),
         "WAV header: fmt chunk gives 33 channels, more than 32"},
        {"no channels", wavBytes(1, 0, 48000, 16, 2, std::string(2, '\0')), "WAV header: fmt chunk gives no channels"},
        {"RF64 of 200 channels", rf64, "WAV header: fmt chunk gives 200 channels, more than 32"},
        {"a fmt chunk of 2 bytes", "RIFF" + littleEndian(14) + "WAVEfmt " + littleEndian(2) + fromHex("0100"),
         "WAV header: fmt chunk of 2 bytes is too short"},
        {"32 channels, mask 0x3ffff", extensibleWav(32, 0x3ffff, std::string(64, '\0')), ""},
    };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        juce::MemoryInputStream stream(c.bytes.data(), c.bytes.size(), false);
        EXPECT_EQ(PRT::checkWavHeader(stream).toStdString(), c.reason);
        EXPECT_EQ(stream.getPosition(), 0);
        EXPECT_EQ(PRT::checkSoundFileHeader(stream).toStdString(), c.reason);
        EXPECT_EQ(PRT::openDataRefMemory(formats, c.bytes.data(), c.bytes.size()) == nullptr, !c.reason.empty());
    }
    // A sound WAV with a chunk that fits still reads its samples.
    const std::string listed = wavWith(sound, "LIST" + littleEndian(4) + "INFO");
    const auto reader = PRT::openDataRefMemory(formats, listed.data(), listed.size());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 2);
}

// Found by a second audit: a 44-byte WAV whose header claims 2^24 stereo
// frames of 16 bits (64 MiB of samples, within the limits) made the loader
// allocate 128 MiB of floats and read for seconds. The frames read are those
// the stream's bytes can hold. A 62-byte AIFF made the same claim without a
// "SSND" chunk, whose length JUCE's reader holds the frames to: it is
// refused before any reader sees it.
TEST(DataRefHeaderClaims, SamplesAreReadOnlyAsFarAsTheStreamGoes)
{
    const std::string samples("\x00\x40\x00\xc0\x00\x20\x00\xe0", 8); // 0.5 -0.5 | 0.25 -0.25
    const std::string wav = wavBytes(1, 2, 48000, 16, 1u << 26, samples);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = PRT::openDataRefMemory(formats, wav.data(), wav.size());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 1 << 24);
    EXPECT_EQ(PRT::checkDataRefLimits(*reader), "");
    EXPECT_EQ(PRT::dataRefFrames(*reader), 13); // 52 bytes over the 4 of a frame
    testsupport::ScopedAllocationCount count;
    const auto audio = PRT::readInterleaved(*reader);
    EXPECT_LT(count.bytes(), 1u << 20);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(std::vector<float>(audio.get(), audio.get() + 4), (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
    EXPECT_EQ(std::vector<float>(audio.get() + 4, audio.get() + 26), std::vector<float>(22, 0.0f)); // past the end

    const std::string aiff = aiffFile(aiffComm(2, 1u << 24, 16) + aiffChunk("ANNO", std::string(8, 'a')));
    ASSERT_EQ(aiff.size(), 54u);
    juce::MemoryInputStream stream(aiff.data(), aiff.size(), false);
    EXPECT_EQ(PRT::checkAiffHeader(stream), "AIFF header: no SSND chunk holds the samples");
    EXPECT_EQ(PRT::openDataRefMemory(formats, aiff.data(), aiff.size()), nullptr);
}

class DataRefLoading : public ::testing::Test
{
protected:
    DataRefLoading()
    {
        folder.log.start(folder.dataFolder);
        scope = folder.scope();
        fs::create_directories(refFolder);
        writeTextFile(refFolder / "good.wav", floatWav(1, 48000, goodSamples));
        writeTextFile(refFolder / "sub" / "tone.wav", floatWav(2, 44100, toneSamples));
        writeTextFile(outside / "tone.wav", floatWav(2, 44100, toneSamples));
        writeTextFile(temp.path() / "marker.wav", floatWav(1, 48000, {1.0f}));
    }

    std::unique_ptr<DataRefProcessor> make(const nlohmann::json& refs)
    {
        return DataRefProcessor::make(nlohmann::json{{"externalDataRefs", refs}}, PRT::BinaryDataImpl(none), refFolder);
    }

    // Waits until the service thread has done everything queued before now:
    // requests are taken in order, so once a load into "marker" queued last
    // is heard of, the earlier ones are done.
    void waitForServiceThread(DataRefProcessor& processor)
    {
        listener.loads.clear();
        processor.setDataRefListener(&listener);
        processor.queueDataRefLoad("marker", juceFile(temp.path() / "marker.wav"));
        ASSERT_TRUE(waitForLoad(listener, "marker"));
        processor.setDataRefListener(nullptr);
        listener.loads.clear();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::TestDataFolder folder{true};
    std::unique_ptr<QV::ScopedUserDataLocation> scope;
    testsupport::TempFolder temp;
    fs::path refFolder = temp.path() / "refs";
    fs::path outside = temp.path() / "outside";
    const PRT::BinaryDataMap none;
    LoadListener listener;
};

TEST_F(DataRefLoading, AWavInTheFolderReachesThePatchersReferenceAtTheNextBlock)
{
    auto processor = make(nlohmann::json::parse(R"([{"id": "ref", "file": "sub/tone.wav"}])"));
    waitForServiceThread(*processor);
    EXPECT_EQ(processor->getDataRefFileName("ref"), "tone.wav");
    // Loaded off the audio thread; the audio thread has not run yet.
    EXPECT_EQ(processor->ref().getData(), nullptr);

    processor->runBlock();
    const PRT::DataRef& ref = processor->ref();
    EXPECT_EQ(floatsOf(ref), toneSamples);
    EXPECT_EQ(ref.getSize(), 6u * sizeof(float));
    EXPECT_EQ(ref.getType().type, PRT::DataType::Float32AudioBuffer);
    EXPECT_EQ(ref.getType().channels, 2u);
    EXPECT_EQ(ref.getType().samplerate, 44100.0);
    const auto& calls = processor->patcher->calls;
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.rfind("onDataViewUpdate 0 ", 0) == 0; }),
              1);

    // A later load replaces the block and tells the listener id and name.
    processor->setDataRefListener(&listener);
    processor->queueDataRefLoad("ref", juceFile(refFolder / "good.wav"));
    ASSERT_TRUE(waitForLoad(listener, "ref"));
    processor->setDataRefListener(nullptr);
    EXPECT_EQ(listener.loads, (std::vector<std::pair<std::string, std::string>>{{"ref", "good.wav"}}));
    processor->runBlock();
    EXPECT_EQ(floatsOf(processor->ref()), goodSamples);
    EXPECT_EQ(processor->ref().getType().channels, 1u);
    EXPECT_EQ(processor->getDataRefFileName("ref"), "good.wav");
}

// Every case first loads good.wav into "ref", then tries the hostile file:
// the reference must still hold good.wav afterwards.
TEST_F(DataRefLoading, HostileFilesAndNamesAreRefusedAndLeaveTheReferenceAsItWas)
{
    std::string bytes8(64, '\x40');
    writeTextFile(refFolder / "text.wav", "this is not a WAV file at all");
    writeTextFile(refFolder / "wav.txt", floatWav(2, 44100, toneSamples));
    // 8-bit mono claiming 2^31 frames in a file of a few bytes.
    writeTextFile(refFolder / "long.wav", wavBytes(1, 1, 48000, 8, 0x80000000u, bytes8));
    // 1000 channels.
    writeTextFile(refFolder / "wide.wav", wavBytes(1, 1000, 48000, 8, 1000, std::string(1000, '\x40')));
    // 32 channels, 2^20 + 1 frames: each within its own limit, together
    // above 2^25 samples.
    writeTextFile(refFolder / "big.wav", wavBytes(1, 32, 48000, 8, 32u * ((1u << 20) + 1u), bytes8));
    writeTextFile(refFolder / "empty.wav", wavBytes(3, 1, 48000, 32, 0, ""));
    writeTextFile(refFolder / "four-bit.aiff", fourBitAiff);
    writeTextFile(refFolder / "d311.aiff", d311Aiff);
    writeTextFile(refFolder / "markers.aiff", markersAiff);
    writeTextFile(refFolder / "four-bit-whole.aiff", aiffWithBits(4));
    // 12-bit mono: JUCE's WAV reader takes it (one byte a frame) and reads
    // no samples into the buffer.
    writeTextFile(refFolder / "twelve-bit.wav", wavBytes(1, 1, 48000, 12, 4, std::string(4, '\x10')));
    fs::create_directories(refFolder / "folder.wav");
    ASSERT_EQ(::mkfifo((refFolder / "fifo.wav").c_str(), 0600), 0);
    fs::create_symlink(outside / "tone.wav", refFolder / "escape.wav");
    fs::create_symlink(outside, refFolder / "outdir");

    const struct
    {
        std::string name;
        std::string reason;
    } cases[] = {
        {"missing.wav", "no such file"},
        {"folder.wav", "not a regular file"},
        {"fifo.wav", "not a regular file"},
        {"text.wav", "not an audio file"},
        {"wav.txt", "not an audio file"},
        {"long.wav", "2147483648 frames, more than 16777216"},
        {"wide.wav", "WAV header: fmt chunk gives 1000 channels, more than 32"},
        {"big.wav", "33554464 samples, more than 33554432"},
        {"empty.wav", "no frames"},
        {"four-bit.aiff", "AIFF header: COMM chunk of 18 bytes runs past the end of the file"},
        {"d311.aiff", "AIFF header: COMM chunk of 18 bytes runs past the end of the file"},
        {"markers.aiff", "AIFF header: MARK chunk claims 65535 markers in 12 bytes"},
        {"four-bit-whole.aiff", "AIFF header: 4-bit samples"},
        {"twelve-bit.wav", "12-bit samples"},
        {"../outside/tone.wav", "the name does not stay inside"},
        {(outside / "tone.wav").string(), "the name does not stay inside"},
        {"escape.wav", "the name does not stay inside"},
        {"outdir/tone.wav", "the name does not stay inside"},
        {"sub/../../outside/tone.wav", "the name does not stay inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refusal = c.name + "&quot; refused: " + c.reason;
        const int before = testsupport::countOccurrences(folder.logText(), refusal);
        auto processor = make({{{"id", "ref"}, {"file", "good.wav"}}, {{"id", "ref"}, {"file", c.name}}});
        waitForServiceThread(*processor);
        processor->runBlock();
        EXPECT_EQ(floatsOf(processor->ref()), goodSamples);
        EXPECT_EQ(processor->ref().getType().channels, 1u);
        EXPECT_EQ(processor->getDataRefFileName("ref"), "good.wav");
        const std::string log = folder.logText();
        EXPECT_EQ(testsupport::countOccurrences(log, refusal), before + 1)
            << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    }
}

// The header walk refuses what JUCE's AIFF reader would believe: the
// fuzzers' files and each claim a chunk cannot back.
TEST(DataRefAiffHeader, ClaimsAChunkCannotBackAreRefusedBeforeAnyReader)
{
    const std::string samples = aiffSsnd(std::string(8, '\x10'));
    const struct
    {
        const char* label;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"4-bit, cut off", fourBitAiff, "COMM chunk of 18 bytes runs past the end of the file"},
        {"sample size d311, cut off", d311Aiff, "COMM chunk of 18 bytes runs past the end of the file"},
        {"65,535 markers", markersAiff, "MARK chunk claims 65535 markers in 12 bytes"},
        {"4-bit", aiffWithBits(4), "4-bit samples"},
        {"sample size d311", aiffWithBits(0xd311), "54033-bit samples"},
        {"12-bit", aiffWithBits(12), "12-bit samples"},
        {"0-bit", aiffWithBits(0), "0-bit samples"},
        {"COMM of 17 bytes", aiffFile(aiffChunk("COMM", std::string(17, '\0')) + samples),
         "COMM chunk of 17 bytes is too short"},
        // Longer than 18 bytes, a COMM chunk holds a 4-byte compression type.
        {"COMM of 20 bytes", aiffFile(aiffChunk("COMM", aiffComm(1, 4, 16).substr(8) + "NO") + samples),
         "COMM chunk of 20 bytes is too short"},
        {"SSND offset past its data",
         aiffFile(aiffComm(1, 2, 16) + aiffChunk("SSND", bigEndian(5, 4) + bigEndian(0, 4) + "abcd")),
         "SSND data offset lies outside its chunk of 12 bytes"},
        // A marker's counted text is padded to an even length with its count:
        // "ab" (count 2) needs one byte more.
        {"marker without its pad byte",
         aiffFile(aiffComm(1, 4, 16) +
                  aiffChunk("MARK", bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(0, 4) +
                                        "\x02"
                                        "ab") +
                  samples),
         "MARK chunk claims 1 markers in 11 bytes"},
        // And a comment's text to an even length: "hello" needs one byte more.
        {"comment without its pad byte",
         aiffFile(aiffComm(1, 4, 16) +
                  aiffChunk("COMT", bigEndian(1, 2) + bigEndian(0, 4) + bigEndian(1, 2) + bigEndian(5, 2) + "hello") +
                  samples),
         "COMT chunk claims 1 comments in 15 bytes"},
        {"two comments in the room of one",
         aiffFile(aiffComm(1, 4, 16) +
                  aiffChunk("COMT", bigEndian(2, 2) + bigEndian(0, 4) + bigEndian(1, 2) + bigEndian(5, 2) + "hello" +
                                        std::string(1, '\0')) +
                  samples),
         "COMT chunk claims 2 comments in 16 bytes"},
        // Category tags begin with an uppercase letter and two lowercase
        // ones; JUCE's reader reads those three bytes wherever a tag may
        // begin, past the end of the tags (found under AddressSanitizer).
        {"a category tag cut after one letter",
         aiffFile(aiffComm(1, 4, 16) + aiffChunk("cate", std::string(4, '\0') + "A") + samples),
         "cate chunk ends inside a category tag"},
        {"a category tag cut after two letters",
         aiffFile(aiffComm(1, 4, 16) + aiffChunk("cate", std::string(4, '\0') + std::string(50, '\0') + "Ab") +
                  samples),
         "cate chunk ends inside a category tag"},
        {"cate shorter than its skipped bytes", aiffFile(aiffComm(1, 4, 16) + aiffChunk("cate", "ab") + samples),
         "cate chunk of 2 bytes is too short"},
        {"INST past the end", aiffFile(aiffComm(1, 4, 16) + samples + "INST" + bigEndian(1000, 4)),
         "INST chunk of 1000 bytes runs past the end of the file"},
    };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        juce::MemoryInputStream stream(c.bytes.data(), c.bytes.size(), false);
        EXPECT_EQ(PRT::checkAiffHeader(stream).toStdString(), "AIFF header: " + c.reason);
        EXPECT_EQ(stream.getPosition(), 0);
        EXPECT_EQ(PRT::openDataRefMemory(formats, c.bytes.data(), c.bytes.size()), nullptr);
    }
}

// The walk lets a sound file through: markers with odd and even texts (the
// even one padded), a comment, category tags, then the samples.
TEST(DataRefAiffHeader, ASoundFileWithMarkersAndCommentsReads)
{
    const std::string marks = bigEndian(2, 2) + bigEndian(1, 2) + bigEndian(0, 4) +
                              "\x03"
                              "one" +
                              bigEndian(2, 2) + bigEndian(1, 4) +
                              "\x02"
                              "tw" +
                              std::string(1, '\0');
    const std::string comment =
        bigEndian(1, 2) + bigEndian(0, 4) + bigEndian(1, 2) + bigEndian(5, 2) + "hello" + std::string(1, '\0');
    // Stereo, 16 bits, big-endian: 0.5 -0.5 | 0.25 0 | -1 0.75.
    const std::string samples("\x40\x00\xc0\x00\x20\x00\x00\x00\x80\x00\x60\x00", 12);
    // One category tag in its 50-byte field, and a last field whose two
    // letters cannot begin a tag.
    const std::string categories = std::string(4, '\0') + "Loops" + std::string(45, '\0') + "ab";
    const std::string bytes = aiffFile(aiffComm(2, 3, 16) + aiffChunk("MARK", marks) + aiffChunk("COMT", comment) +
                                       aiffChunk("cate", categories) + aiffSsnd(samples));
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    EXPECT_EQ(PRT::checkAiffHeader(stream), "");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = PRT::openDataRefMemory(formats, bytes.data(), bytes.size());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(PRT::checkDataRefLimits(*reader), "");
    const auto audio = PRT::readInterleaved(*reader);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(std::vector<float>(audio.get(), audio.get() + 6),
              (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f, -1.0f, 0.75f}));
}

// What a format's reader accepts is checked again before any sample is read:
// JUCE's own AIFF reader takes any sample size (read as a signed 16-bit
// number, so 0xd311 becomes 2^32 - 11503; without a "SSND" chunk its frames
// are what "COMM" says), its WAV reader 12 bits.
TEST(DataRefAiffHeader, SampleSizesOtherThan8To32BitsAreRefusedBeforeReading)
{
    for (const auto& [bits, reason] :
         std::vector<std::pair<std::uint16_t, std::string>>{{4, "4-bit samples"}, {0xd311, "4294955793-bit samples"}}) {
        const std::string bytes = aiffFile(aiffComm(1, 4, bits));
        std::unique_ptr<juce::AudioFormatReader> reader(juce::AiffAudioFormat().createReaderFor(
            new juce::MemoryInputStream(bytes.data(), bytes.size(), false), true));
        ASSERT_NE(reader, nullptr) << bits;
        EXPECT_EQ(PRT::checkDataRefLimits(*reader), juce::String(reason));
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::string wav = wavBytes(1, 1, 48000, 12, 4, std::string(4, '\x10'));
    const auto reader = PRT::openDataRefMemory(formats, wav.data(), wav.size());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(PRT::checkDataRefLimits(*reader), "12-bit samples");
    for (const std::uint16_t bits : {8, 16, 24, 32}) {
        const std::string good = aiffWithBits(bits);
        const auto goodReader = PRT::openDataRefMemory(formats, good.data(), good.size());
        ASSERT_NE(goodReader, nullptr) << bits;
        EXPECT_EQ(PRT::checkDataRefLimits(*goodReader), "") << bits;
    }
}

TEST_F(DataRefLoading, EmbeddedFilesLoadDuringConstruction)
{
    const std::string tone = floatWav(2, 44100, toneSamples);
    const std::string junk = "RIFF but not really";
    PRT::BinaryDataMap table;
    table["embedded.wav"] = PRT::BinaryDataEntry{0, "embedded.wav", tone.data(), tone.size(), 0, 0};
    table["junk.wav"] = PRT::BinaryDataEntry{0, "junk.wav", junk.data(), junk.size(), 0, 0};
    table["empty.wav"] = PRT::BinaryDataEntry{0, "empty.wav", tone.data(), 0, 0, 0};
    const auto description = nlohmann::json::parse(R"({"externalDataRefs": [
        {"id": "ref", "file": "embedded.wav"},
        {"id": "marker", "file": "junk.wav"},
        {"id": "marker", "file": "empty.wav"},
        {"file": "embedded.wav"},
        {"id": "marker"}
    ]})");

    // No folder: only the table is searched.
    auto processor = DataRefProcessor::make(description, PRT::BinaryDataImpl(table));
    EXPECT_EQ(processor->getDataRefFileName("ref"), "embedded.wav");
    EXPECT_EQ(processor->getDataRefFileName("marker"), "");
    processor->runBlock();
    EXPECT_EQ(floatsOf(processor->ref()), toneSamples);
    EXPECT_EQ(floatsOf(*processor->patcher->refs.at(1)), std::vector<float>{});

    const std::string log = folder.logText();
    EXPECT_NE(log.find("junk.wav&quot; refused: the embedded file is not audio"), std::string::npos) << log;
    EXPECT_NE(log.find("empty.wav&quot; refused: no embedded file of that name"), std::string::npos) << log;
}

TEST_F(DataRefLoading, AMalformedListEndsTheWalkWithALoggedReason)
{
    const char* const lists[] = {
        R"([{"id": "ref", "file": 7}, {"id": "ref", "file": "good.wav"}])",
        R"([{"id": ["ref"], "file": "good.wav"}, {"id": "ref", "file": "good.wav"}])",
        R"({"id": "ref", "file": "good.wav"})",
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        const std::string before = folder.logText();
        auto processor = make(nlohmann::json::parse(list));
        waitForServiceThread(*processor);
        EXPECT_EQ(processor->getDataRefFileName("ref"), "");
        const std::string log = folder.logText();
        EXPECT_EQ(testsupport::countOccurrences(log, "exception reading/loading externalDataRefs"),
                  testsupport::countOccurrences(before, "exception reading/loading externalDataRefs") + 1);
    }
}

// The engine is never lent more blocks than the release queue holds, so the
// audio thread never grows the queue; a refused block stays the loader's.
TEST_F(DataRefLoading, RefusedLoadsKeepTheirBlocksAndLentBlocksAreBounded)
{
    auto processor = make(nlohmann::json::array());
    const std::string good = floatWav(1, 48000, goodSamples);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto load = [&](const juce::String& id, const juce::String& name) {
        processor->loadDataRef(id, name, PRT::openDataRefMemory(formats, good.data(), good.size()));
    };

    // The patch offers no "nope" and keeps "inner" to itself.
    for (int i = 0; i < 2 * PRT::CoreObjectHolder::releaseQueueCapacity; ++i) {
        load("nope", "n.wav");
        load("inner", "i.wav");
    }
    EXPECT_EQ(processor->getDataRefFileName("nope"), "");
    EXPECT_EQ(processor->getDataRefFileName("inner"), "");
    EXPECT_NE(folder.logText().find("n.wav&quot; refused: the patch has no external data reference"),
              std::string::npos);

    for (int i = 0; i < PRT::CoreObjectHolder::releaseQueueCapacity; ++i)
        load("ref", "ref" + juce::String(i) + ".wav");
    EXPECT_EQ(processor->getDataRefFileName("ref"), "ref31.wav");
    load("ref", "one-too-many.wav");
    EXPECT_EQ(processor->getDataRefFileName("ref"), "ref31.wav");
    EXPECT_NE(folder.logText().find("one-too-many.wav&quot; refused: too many loaded blocks"), std::string::npos);

    processor->runBlock();
    EXPECT_EQ(floatsOf(processor->ref()), goodSamples);
}

// Holds the thread that logs a line naming `file` until let go: the service
// thread held in the middle of a load's refusal, as a busy machine holds it.
class LogGate
{
public:
    explicit LogGate(std::string fileName) : file(std::move(fileName))
    {
        PRT::console().setOutputCallback([this](PRT::LogLevel, const char* message) {
            if (std::string(message).find(this->file) == std::string::npos)
                return;
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        });
    }
    ~LogGate() { PRT::console().setOutputCallback({}); }
    LogGate(const LogGate&) = delete;
    LogGate& operator=(const LogGate&) = delete;

    bool waitUntilEntered(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return entered; });
    }
    void letGo()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    const std::string file;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

// A processor destroyed while its service thread is held in a load must wait
// for the load to end: a thread killed by force takes the host's process
// with it.
TEST_F(DataRefLoading, DestructionWaitsForALoadTheServiceThreadIsHeldIn)
{
    LogGate gate("held-in-the-load.wav");
    auto processor = make(nlohmann::json::array());
    processor->queueDataRefLoad("ref", juceFile(refFolder / "held-in-the-load.wav"));
    ASSERT_TRUE(gate.waitUntilEntered(std::chrono::seconds(10))) << "the service thread refuses the missing file";

    // Let go a second later, far past any wait for the thread's end that a
    // time-out could cut short.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        gate.letGo();
    });
    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "destruction waited for the load";
}

} // namespace

} // namespace data_ref_loading_test
