// Audio files loaded into the patch's external data references: from a
// folder on the service thread and from the data table during construction;
// hostile files and names that would leave their folder are refused with a
// logged reason and leave the reference as it was.

#include "support/DataFolderFixture.h"
#include "support/DataRefFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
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
        {"wide.wav", "1000 channels, more than 32"},
        {"big.wav", "33554464 samples, more than 33554432"},
        {"empty.wav", "no frames"},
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

} // namespace
