// The processor's plug-in state on the small filter patch: the blob's bytes,
// restore of each member, hostile blobs, the track name, and the debug log's
// rows of prepare and registration.

#include "ProcessorFixture.h"
#include "support/DataFolderFixture.h"

#include "plugin/core/state/PluginState.h"

#include <gtest/gtest.h>

#include <random>

namespace state_test {

using testsupport::countOccurrences;
using testsupport::FilterProcessor;
using testsupport::TestDataFolder;

namespace {

nlohmann::json filterPresets()
{
    return nlohmann::json::parse(R"([
        {"name": "Factory/Default", "preset": {"Gain": {"value": 1.0}}},
        {"name": "Factory/Loud", "preset": {"Gain": {"value": 2.0}}}
    ])");
}

std::string blobText(const juce::MemoryBlock& block)
{
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

class StateTest : public ::testing::Test
{
protected:
    explicit StateTest(bool logOn = true) : folder(logOn)
    {
        const auto scope = folder.scope();
        fixture = std::make_unique<FilterProcessor>(testsupport::filterDescription(), filterPresets());
    }

    // Sets "Gain" through its host parameter and lets a block carry it to
    // the patch.
    void setGain(float normalised)
    {
        processor().getParameters()[0]->setValueNotifyingHost(normalised);
        settle();
    }

    void settle()
    {
        if (!prepared)
            processor().prepareToPlay(48000.0, 512);
        prepared = true;
        testsupport::runBlocks(processor(), 512, 512);
        processor().deliverPendingEvents();
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor().getStateInformation(block);
        return block;
    }

    void restore(const std::string& bytes)
    {
        processor().setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    }

    VRBAudioProcessor& processor() { return *fixture->processor; }
    QV::PluginData& data() { return processor().getPluginData(); }

    juce::ScopedJuceInitialiser_GUI juce;
    TestDataFolder folder;
    std::unique_ptr<FilterProcessor> fixture;
    bool prepared = false;
};

TEST_F(StateTest, BlobBytesAfterConstruction)
{
    // JUCE's writer: CR LF, two-space indent, the preset text as a string with
    // its quotes escaped, void written as null, doubles with a decimal point.
    // "Gain" is preserved and "Tone_Std" hidden, so the program values hold
    // only "Hidden" (not shown to the host, but of no hidden category).
    const std::string expected = "{\r\n"
                                 "  \"prt\": \"{\\\"Gain\\\":{\\\"value\\\":1.0},\\\"Hidden\\\":{\\\"value\\\":1.0},"
                                 "\\\"Tone_Std\\\":{\\\"value\\\":1.0}}\",\r\n"
                                 "  \"ui_w\": 0,\r\n"
                                 "  \"ui_skin\": 0,\r\n"
                                 "  \"state_ui\": null,\r\n"
                                 "  \"state_plugin\": null,\r\n"
                                 "  \"program\": {\r\n"
                                 "    \"type\": 0,\r\n"
                                 "    \"index\": 0,\r\n"
                                 "    \"name\": \"Factory/Default\",\r\n"
                                 "    \"values\": {\r\n"
                                 "      \"Hidden\": 1.0\r\n"
                                 "    }\r\n"
                                 "  }\r\n"
                                 "}";
    const std::string bytes = blobText(save());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\0');
    EXPECT_EQ(bytes.find('\0'), bytes.size() - 1); // exactly one NUL, at the end
    EXPECT_EQ(bytes.substr(0, bytes.size() - 1), expected);
}

TEST_F(StateTest, MembersInOrderWithEveryValueTheProcessorHolds)
{
    data().setEditorWidth(817);
    data().setSkin(2);
    data().setUIState(juce::JSON::parse(R"({"zoom": [1, 2.5], "panel": "eq"})")); // kept in this order
    processor().setPluginState(juce::JSON::parse(R"({"theme": "dark \u00e9"})"));
    data().setProgramInfo(1, -1, "User/Sub/Dark");
    data().setProgramValues(juce::JSON::parse(R"({"Gain": 0.5})"));

    const std::string bytes = blobText(save());
    std::size_t last = 0;
    for (const char* key : {"\"prt\"", "\"ui_w\"", "\"ui_skin\"", "\"state_ui\"", "\"state_plugin\"", "\"program\""}) {
        const auto at = bytes.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_NE(bytes.find("\"ui_w\": 817"), std::string::npos);
    EXPECT_NE(bytes.find("\"ui_skin\": 2"), std::string::npos);
    // JUCE 7 escapes characters outside ASCII; the reader takes the escape.
    EXPECT_NE(bytes.find("dark \\u00e9"), std::string::npos);

    // Into a fresh instance and out again: the same bytes.
    FilterProcessor other(testsupport::filterDescription(), filterPresets());
    other.processor->setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(other.processor->getPluginData().takeDirtyFlags(), QV::PluginData::pluginStateRestored);
    juce::MemoryBlock again;
    other.processor->getStateInformation(again);
    EXPECT_EQ(blobText(again), bytes);
}

TEST_F(StateTest, BytesAfterTheNulAreIgnored)
{
    setGain(0.75f); // Gain 1.5
    std::string bytes = blobText(save());
    setGain(0.25f);

    bytes += "{\"prt\": \"{}\", garbage";
    restore(bytes);
    EXPECT_EQ(fixture->patcher->getParameterValue(0), 1.5);
    EXPECT_EQ(processor().getParameters()[0]->getValue(), 0.75f);
    EXPECT_EQ(countOccurrences(folder.logText(), "State refused"), 0);
}

TEST_F(StateTest, RestoreWithOnlyThePatchLeavesThePageDataAsItWas)
{
    data().setEditorWidth(900);
    data().setSkin(3);
    data().setUIState(juce::JSON::parse(R"({"panel": "eq"})"));
    processor().setPluginState(juce::JSON::parse(R"({"a": 1})"));
    data().setProgramInfo(1, -1, "User/Mine");
    data().setProgramValues(juce::JSON::parse(R"({"Gain": 0.5})"));
    const juce::String program = juce::JSON::toString(data().getProgramVar());
    data().takeDirtyFlags();

    restore(R"({"prt": "{\"Gain\": {\"value\": 2.0}}"})");

    EXPECT_EQ(fixture->patcher->getParameterValue(0), 2.0);
    EXPECT_EQ(data().getEditorWidth(), 0);
    EXPECT_EQ(data().getSkin(), 0);
    EXPECT_EQ(juce::JSON::toString(data().getUIState()), juce::JSON::toString(juce::JSON::parse(R"({"panel": "eq"})")));
    EXPECT_EQ(juce::JSON::toString(data().getPluginState()), juce::JSON::toString(juce::JSON::parse(R"({"a": 1})")));
    EXPECT_EQ(juce::JSON::toString(data().getProgramVar()), program);
    EXPECT_EQ(data().takeDirtyFlags(), 0);
}

TEST_F(StateTest, PluginStateSetsTheDirtyBitEvenWhenUnchanged)
{
    const std::string blob = R"({"prt": "{}", "state_plugin": null})";
    restore(blob);
    EXPECT_EQ(data().takeDirtyFlags(), QV::PluginData::pluginStateRestored);
    restore(blob);
    EXPECT_EQ(data().takeDirtyFlags(), QV::PluginData::pluginStateRestored);
    restore(R"({"prt": "{}"})");
    EXPECT_EQ(data().takeDirtyFlags(), 0);
}

TEST_F(StateTest, EditorWidthAndSkinAreClampedAndLogged)
{
    const struct
    {
        const char* member;
        int width;
        int skin;
        bool noted;
    } cases[] = {
        {R"("ui_w": 817)", 817, 0, false}, {R"("ui_w": 1e300)", 1308, 0, true},
        {R"("ui_w": 100)", 545, 0, true},  {R"("ui_w": -5)", 0, 0, false},
        {R"("ui_w": "wide")", 0, 0, true}, {R"("ui_skin": 4)", 0, 4, false},
        {R"("ui_skin": -1)", 0, 0, true},  {R"("ui_skin": 1e300)", 0, 2147483647, true},
    };
    for (const auto& c : cases) {
        const std::string before = folder.logText();
        restore(std::string(R"({"prt": "{}", )") + c.member + "}");
        EXPECT_EQ(data().getEditorWidth(), c.width) << c.member;
        EXPECT_EQ(data().getSkin(), c.skin) << c.member;
        EXPECT_EQ(folder.logText().size() > before.size(), c.noted) << c.member;
    }
}

// Hostile blobs: each is refused with one logged error and changes nothing
// (the patch, the host parameters, the page data, the saved bytes).
TEST_F(StateTest, HostileBlobsChangeNothingAndAreEachLogged)
{
    setGain(0.75f);
    data().setUIState(juce::JSON::parse(R"({"panel": "eq"})"));
    data().setEditorWidth(817);
    const juce::MemoryBlock before = save();
    const std::string valid = blobText(before);

    std::vector<std::string> corpus = {
        std::string(100 * 1024, '['),
        R"({"prt": ""})",
        R"({"prt": "[1,2]"})",
        R"({"prt": "some text"})",
        R"({"prt": "{\"Gain\": {\"value\": \"loud\"}}"})",
        R"({"prt": 5})",
        R"({"ui_w": 1e300})",
        R"({"ui_w": 1e300, "state_ui": 1, "prt": "{\"Gain\": {\"value\": 1e999}}"})",
        R"([1, 2])",
        "",
        "not json",
        std::string("{\"prt\": \"") + std::string(5000, '[') + "\"}",
        std::string(1, '\0') + valid,
    };
    std::mt19937 random(7);
    for (int i = 0; i < 20; ++i) {
        std::string bytes(random() % 300, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
        corpus.push_back(bytes);
    }
    for (const std::size_t cut : {std::size_t(1), valid.size() / 3, valid.size() / 2, valid.size() - 3})
        corpus.push_back(valid.substr(0, cut));

    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::string logBefore = folder.logText();
        restore(corpus[i]);
        settle();
        EXPECT_EQ(fixture->patcher->getParameterValue(0), 1.5) << i;
        EXPECT_EQ(processor().getParameters()[0]->getValue(), 0.75f) << i;
        EXPECT_EQ(save(), before) << i;
        EXPECT_EQ(data().takeDirtyFlags(), 0) << i;
        EXPECT_EQ(countOccurrences(folder.logText().substr(logBefore.size()), "State refused"), 1) << i;
    }

    // The plug-in still works: a good blob restores.
    restore(valid);
    EXPECT_EQ(save(), before);
}

// A blob may hold values that are small as it holds them and large as the
// plug-in writes them: JUCE's writer turns each "é" (2 bytes of UTF-8) into
// the escape \u00e9 (6 bytes). Such a value is left as it was, with a note in
// the log, so that the next saved blob still loads; the rest of the blob
// restores.
TEST_F(StateTest, ValuesTheNextSaveCouldNotCarryAreLeftAsTheyWere)
{
    data().setUIState(juce::JSON::parse(R"({"panel": "eq"})"));
    processor().setPluginState(juce::JSON::parse(R"({"a": 1})"));
    data().setProgramInfo(1, -1, "User/Mine");
    const juce::String program = juce::JSON::toString(data().getProgramVar());
    data().takeDirtyFlags();

    const auto eAcutes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "\xc3\xa9";
        return text;
    };
    // 1100000 escapes and the quotes: 6600002 bytes.
    const std::string text = std::string("\"").append(eAcutes(1100000)).append("\"");
    // The program record's names as saved: "type", "index", "name",
    // "values" (19 bytes) and a name of 11000 escapes (66000 bytes).
    const std::string values = "{\"" + eAcutes(11000) + "\": 0.5}";
    const std::string prt = R"("prt": "{\"Gain\": {\"value\": 2.0}}")";
    const struct
    {
        const char* label;
        std::string blob;
        std::string note;
    } cases[] = {
        {"UI state", "{" + prt + R"(, "state_ui": )" + text + "}",
         "State: UI state 6600002 bytes as saved, more than 6291456; left as it was"},
        {"plug-in state", "{" + prt + R"(, "state_plugin": )" + text + "}",
         "State: plug-in state 6600002 bytes as saved, more than 6291456; left as it was"},
        {"program", "{" + prt + R"(, "program": {"type": 0, "values": )" + values + "}}",
         "State: program record with more than 65536 bytes of member names as saved; left as it was"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_LE(c.blob.size(), QV::maxStateBlobBytes);
        setGain(0.25f);
        const int before = countOccurrences(folder.logText(), c.note);
        restore(c.blob);
        EXPECT_EQ(fixture->patcher->getParameterValue(0), 2.0);
        EXPECT_EQ(juce::JSON::toString(data().getUIState()),
                  juce::JSON::toString(juce::JSON::parse(R"({"panel": "eq"})")));
        EXPECT_EQ(juce::JSON::toString(data().getPluginState()),
                  juce::JSON::toString(juce::JSON::parse(R"({"a": 1})")));
        EXPECT_EQ(juce::JSON::toString(data().getProgramVar()), program);
        EXPECT_EQ(data().takeDirtyFlags(), 0);
        EXPECT_EQ(countOccurrences(folder.logText(), c.note), before + 1);
        EXPECT_EQ(countOccurrences(folder.logText(), "State refused"), 0);
    }
}

// The deepest value a blob can hold (one level inside its 64) comes back,
// and the blob saved with it loads again.
TEST_F(StateTest, TheDeepestStateABlobCanHoldComesBackAndSavesAgain)
{
    const std::string deep = std::string(63, '[') + "1" + std::string(63, ']');
    restore(R"({"prt": "{}", "state_plugin": )" + deep + "}");
    EXPECT_EQ(juce::JSON::toString(data().getPluginState(), true), juce::JSON::toString(juce::JSON::parse(deep), true));
    const juce::MemoryBlock saved = save();
    processor().setPluginState(juce::var());
    restore(blobText(saved));
    EXPECT_EQ(juce::JSON::toString(data().getPluginState(), true), juce::JSON::toString(juce::JSON::parse(deep), true));
    EXPECT_EQ(countOccurrences(folder.logText(), "State refused"), 0);
}

TEST_F(StateTest, TrackNameChanges)
{
    auto& track = processor().getTrackData();
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Vocals";
    processor().updateTrackProperties(properties);
    processor().updateTrackProperties(properties);
    EXPECT_FALSE(track.takeNameChanged()); // the second call cleared it
    EXPECT_EQ(track.getName(), "Vocals");

    processor().updateTrackProperties({}); // no name from the host
    EXPECT_TRUE(track.takeNameChanged());
    EXPECT_EQ(track.getName(), "");
    EXPECT_EQ(juce::JSON::toString(track.toVar(), true),
              R"({"name": "", "numOutputChannels": 0, "numInputChannels": 0})");
}

TEST_F(StateTest, PrepareRowAtLevelSevenUnderTheEscapedTrackName)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Bus <1>";
    processor().updateTrackProperties(properties);
    processor().prepareToPlay(48000.0, 512);

    const std::string row =
        QV::formatLogRow("Prepared for Fs = 48.000000 kHz, N = 512", QV::LogLevel::prepare, "Bus <1>", 0);
    EXPECT_NE(row.find("color: rgb(230, 0, 0);"), std::string::npos);
    EXPECT_NE(row.find("Bus &lt;1&gt;"), std::string::npos);
    EXPECT_EQ(countOccurrences(folder.logText(), row), 1);

    // The statistics start again at prepare and count blocks while an editor
    // is open.
    auto& statistics = processor().getProcessingStatistics();
    EXPECT_EQ(statistics.minBlockLength.load(), INT_MAX);
    processor().editorOpened();
    testsupport::runBlocks(processor(), 256, 512);
    EXPECT_EQ(statistics.blockCount.load(), 2);
    EXPECT_EQ(statistics.minBlockLength.load(), 256);
    EXPECT_EQ(statistics.maxChannels.load(), 2);
}

TEST_F(StateTest, RegisteredEditorRow)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor().createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(processor().getActiveEditorCount(), 1);
    EXPECT_EQ(countOccurrences(folder.logText(), ">Registered editor<"), 1);
    editor.reset();
    EXPECT_EQ(processor().getActiveEditorCount(), 0);
}

class StateTestLogOff : public StateTest
{
protected:
    StateTestLogOff() : StateTest(false) {}
};

TEST_F(StateTestLogOff, NoRowsWhenTheLogFileCameAfterLoad)
{
    testsupport::writeTextFile(QV::getLogFile(folder.dataFolder), "");
    processor().prepareToPlay(48000.0, 512);
    restore("not json");
    EXPECT_FALSE(processor().getLog().isEnabled());
    EXPECT_EQ(folder.logText(), "");
    // With the log off prepare leaves the statistics alone.
    processor().getProcessingStatistics().blockCount.store(5);
    processor().prepareToPlay(44100.0, 512);
    EXPECT_EQ(processor().getProcessingStatistics().blockCount.load(), 5);
}

} // namespace

} // namespace state_test
