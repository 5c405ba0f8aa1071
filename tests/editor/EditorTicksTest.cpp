#include "EditorFixture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace editor_ticks_test {

namespace {

using testsupport::countOccurrences;

struct EditorTicks : testsupport::EditorFixture
{
    // An editor whose page has asked for its state, events so far dropped.
    void openPage()
    {
        open();
        call("getPluginState", "[]");
        takeEvents();
    }

    void meterSomeAudio()
    {
        const float left[] = {0.5f, -0.25f};
        const float right[] = {0.125f, 0.0f};
        const float* channels[] = {left, right};
        processor->getLevelMeters().updateInput(channels, 2, 2);
    }

    void setBlockTiming(double rate, int blockSize, std::int64_t lastBlockTime)
    {
        auto& timing = processor->getBlockTiming();
        timing.sampleRate = rate;
        timing.hostBlockSize = blockSize;
        timing.lastBlockTime = lastBlockTime;
    }

    // Event names only.
    std::vector<std::string> takeEventNames()
    {
        std::vector<std::string> names;
        for (const auto& e : takeEvents())
            names.push_back(e.substr(0, e.find(' ')));
        return names;
    }
};

TEST_F(EditorTicks, TickSendsWhatIsNewInOrderAndLogsTheStatistics)
{
    stallHost = true;
    openPage();
    meterSomeAudio();
    processor->getPluginData().setDirtyFlags(QV::PluginData::pluginStateRestored);
    setBlockTiming(48000.0, 512, now - 1000); // stalled
    processor->handleUpdateCheckResult("not json");
    processor->getTrackData().setName("Bass");
    auto& statistics = processor->getProcessingStatistics();
    statistics.blockCount = 3;
    statistics.minBlockLength = 441;
    statistics.maxBlockLength = 512;
    statistics.minChannels = 2;
    statistics.maxChannels = 2;
    statistics.peakDecibels[0] = -3.0103f;
    statistics.peakDecibels[1] = -100.0f;
    auto& timing = processor->getBlockTiming();
    timing.samplesSinceRestart = 48000; // one second of audio ...
    timing.restartTime = now - 1000;    // ... in one second

    editor->timerCallback();
    const auto events = takeEvents();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].rfind("juce::draw {\"peak\": {\"dry\": [0.5, 0.125]", 0), 0u) << events[0];
    EXPECT_EQ(events[1], R"(juce::state {"state": null, "uiState": null})");
    EXPECT_EQ(events[2], R"(juce::bypass {"isBypassed": true})");
    EXPECT_EQ(events[3], "juce::versioncheck null");
    EXPECT_EQ(events[4].rfind(R"(juce::track {"name": "Bass")", 0), 0u) << events[4];

    // The log writes the tab as a character reference.
    EXPECT_EQ(countOccurrences(data.logText(), "Processed 3 buffers:&#9; {441, 512} samples in {2, 2} channels, "
                                               "average playback speed of 1.00, peaks [-3.01, -100.00]"),
              1);
    EXPECT_EQ(statistics.minBlockLength.load(), INT_MAX);
    EXPECT_EQ(statistics.maxBlockLength.load(), 0);
    EXPECT_EQ(statistics.minChannels.load(), INT_MAX);
    EXPECT_EQ(statistics.maxChannels.load(), 0);
    EXPECT_EQ(statistics.peakDecibels[0].load(), -100.0f);
    EXPECT_EQ(statistics.peakDecibels[1].load(), -100.0f);

    // Nothing new: nothing sent (the stall state is unchanged).
    editor->timerCallback();
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(EditorTicks, UpdateReplyThatIsJsonReachesThePageParsed)
{
    openPage();
    processor->handleUpdateCheckResult(R"({"status": "success"})");
    editor->timerCallback();
    EXPECT_EQ(takeEvents(), std::vector<std::string>{R"(juce::versioncheck {"status": "success"})"});
}

TEST_F(EditorTicks, StallIsMoreThanFiveBlocksOrTenMillisecondsWithoutAudio)
{
    struct Case
    {
        double rate;
        int block;
        std::int64_t sinceLastBlock;
        bool stalled;
    };
    const Case cases[] = {
        {48000.0, 512, 53, false},                           // limit 5 x 10.67 ms = 53.33 ms
        {48000.0, 512, 54, true},  {0.0, 512, 10, false},    // never prepared: 10 ms
        {0.0, 512, 11, true},      {48000.0, 64, 10, false}, // 5 x 1.33 ms is less than 10 ms
        {48000.0, 64, 11, true},
    };
    stallHost = true;
    openPage();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.block << " " << c.sinceLastBlock);
        setBlockTiming(c.rate, c.block, now - c.sinceLastBlock);
        editor->timerCallback();
        const auto expected = std::string("juce::bypass {\"isBypassed\": ") + (c.stalled ? "true" : "false") + "}";
        const auto events = takeEvents();
        if (c.stalled) {
            EXPECT_EQ(events, std::vector<std::string>{expected});
            EXPECT_EQ(call("getPluginState", "[]")["isBypassed"], juce::var(true));
            setBlockTiming(c.rate, c.block, now); // audio resumes
            editor->timerCallback();
            EXPECT_EQ(takeEvents(), std::vector<std::string>{R"(juce::bypass {"isBypassed": false})"});
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST_F(EditorTicks, OtherHostsAreNeverToldOfStalls)
{
    openPage();
    setBlockTiming(48000.0, 512, now - 100000);
    editor->timerCallback();
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(call("getPluginState", "[]")["isBypassed"], juce::var(false));
}

TEST_F(EditorTicks, WithAnotherProcessInFrontNothingIsSentAndNothingIsLost)
{
    openPage();
    meterSomeAudio();
    processor->getPluginData().setDirtyFlags(QV::PluginData::pluginStateRestored);
    processor->getTrackData().setName("Keys");
    otherProcessInFront = true;
    editor->timerCallback();
    EXPECT_TRUE(takeEvents().empty());
    otherProcessInFront = false;
    editor->timerCallback();
    EXPECT_EQ(takeEventNames(), (std::vector<std::string>{"juce::draw", "juce::state", "juce::track"}));
}

// A host may withdraw or minimise its window without telling the plug-in:
// while the page cannot be seen the tick does nothing, and what is new
// waits for the first tick after.
TEST_F(EditorTicks, WhileThePageCannotBeSeenNothingIsSentAndNothingIsLost)
{
    openPage();
    meterSomeAudio();
    processor->getPluginData().setDirtyFlags(QV::PluginData::pluginStateRestored);
    processor->getTrackData().setName("Keys");
    record->showing = false;
    editor->timerCallback();
    EXPECT_TRUE(takeEvents().empty());
    record->showing = true;
    editor->timerCallback();
    EXPECT_EQ(takeEventNames(), (std::vector<std::string>{"juce::draw", "juce::state", "juce::track"}));
}

// In silence the processor has a meter frame at every tick (its peaks rise
// from 0 to their floor of 1e-9). The page's display fades to black within
// 32 such frames; later ones would only draw the same black picture again,
// so they stop until a level rises above -160 dBFS.
TEST_F(EditorTicks, MeterFramesStopOnceTheDisplayHasFadedInSilenceAndComeBackWithSound)
{
    openPage();
    const auto meterBlock = [this](float level) {
        const float samples[] = {level, -level};
        const float* channels[] = {samples, samples};
        processor->getLevelMeters().updateInput(channels, 2, 2);
        processor->getLevelMeters().updateOutput(channels, 2, 2);
    };
    const auto drawsIn = [&](int ticks, float level) {
        int draws = 0;
        for (int i = 0; i < ticks; ++i) {
            meterBlock(level);
            editor->timerCallback();
            const auto names = takeEventNames();
            draws += static_cast<int>(std::count(names.begin(), names.end(), "juce::draw"));
        }
        return draws;
    };
    EXPECT_EQ(drawsIn(40, 0.0f), VRBAudioEditor::quietFramesToBlack);
    EXPECT_EQ(VRBAudioEditor::quietFramesToBlack, 32);
    // 1e-8 is still quiet; twice that is not.
    EXPECT_EQ(drawsIn(5, 1e-8f), 0);
    EXPECT_EQ(drawsIn(3, 2e-8f), 3);
    EXPECT_EQ(drawsIn(40, 0.0f), 32);
    EXPECT_EQ(drawsIn(1, 0.5f), 1);
}

// The frame's "rms" holds, per channel, the largest RMS of the 40 ms windows
// completed since the last frame: "dry" of the input, "wet" of the output.
TEST_F(EditorTicks, MeterFrameHoldsEachChannelsLargestRmsOfTheCompletedWindows)
{
    openPage();
    processor->getLevelMeters().prepare(48000.0); // windows of 40 ms: 1920 samples
    const auto feed = [this](bool output, float left, float right, int samples) {
        // Left constant; right alternating +right and -right.
        std::vector<float> l(static_cast<size_t>(samples), left), r(static_cast<size_t>(samples));
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = i % 2 == 0 ? right : -right;
        const float* channels[] = {l.data(), r.data()};
        auto& meters = processor->getLevelMeters();
        if (output)
            meters.updateOutput(channels, 2, samples);
        else
            meters.updateInput(channels, 2, samples);
    };
    feed(true, 0.1f, 0.5f, 1920);
    feed(true, 0.3f, 0.25f, 1920);
    feed(true, 0.9f, 0.9f, 960); // half a window: not counted
    feed(false, 0.2f, 0.0f, 1920);

    editor->timerCallback();
    const auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    const auto frame = juce::JSON::parse(juce::String(events[0]).fromFirstOccurrenceOf(" ", false, false));
    EXPECT_NEAR(static_cast<double>(frame["rms"]["wet"][0]), 0.3, 1e-6);
    EXPECT_NEAR(static_cast<double>(frame["rms"]["wet"][1]), 0.5, 1e-6);
    EXPECT_NEAR(static_cast<double>(frame["rms"]["dry"][0]), 0.2, 1e-6);
    EXPECT_NEAR(static_cast<double>(frame["rms"]["dry"][1]), 0.0, 1e-6);
    EXPECT_NEAR(static_cast<double>(frame["peak"]["wet"][0]), 0.9, 1e-6);
    EXPECT_NEAR(static_cast<double>(frame["peak"]["wet"][1]), 0.9, 1e-6);

    // The next frame counts only what completed after this one: the rest of
    // the half window at 0.9 with 0.1 after it.
    feed(true, 0.1f, 0.0f, 960);
    editor->timerCallback();
    const auto next = juce::JSON::parse(juce::String(takeEvents().at(0)).fromFirstOccurrenceOf(" ", false, false));
    EXPECT_NEAR(static_cast<double>(next["rms"]["wet"][0]), std::sqrt((0.81 + 0.01) / 2.0), 1e-6);
    EXPECT_NEAR(static_cast<double>(next["rms"]["dry"][0]), 0.0, 1e-6);
}

TEST_F(EditorTicks, NoSecondMeterFrameWithoutNewAudio)
{
    openPage();
    meterSomeAudio();
    editor->timerCallback();
    editor->timerCallback();
    EXPECT_EQ(takeEventNames(), std::vector<std::string>{"juce::draw"});
    EXPECT_FALSE(editor->getDynamicData("draw.json").has_value());
    EXPECT_FALSE(editor->getDynamicData("other.json").has_value());
}

TEST_F(EditorTicks, UiStateFromThePageRaisesNoStateEvent)
{
    openPage();
    EXPECT_EQ(call("setUIState", R"([{"tab": 1}])").toString(), "true");
    editor->timerCallback();
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(static_cast<int>(processor->getPluginData().getUIState()["tab"]), 1);
}

TEST_F(EditorTicks, RestoredStateReachesOneOfTwoPages)
{
    openPage();
    auto secondRecord = std::make_shared<QV::testing::FakePeerRecord>();
    auto second = makeEditor(secondRecord);
    secondRecord->callNative("getPluginState", "[]", 1);
    secondRecord->messagesToPage.clear();
    processor->getPluginData().setDirtyFlags(QV::PluginData::pluginStateRestored);
    second->timerCallback();
    editor->timerCallback();
    EXPECT_EQ(secondRecord->messagesToPage.size(), 1u);
    EXPECT_TRUE(takeEvents().empty());
    second.reset();
    EXPECT_EQ(processor->getActiveEditorCount(), 1);
}

TEST_F(EditorTicks, ProductPageOpensThroughTheLauncherWithoutAShell)
{
    std::vector<std::vector<std::string>> launched;
    processor->getProgramLibrary().setProcessLauncher([&](const std::vector<std::string>& arguments) {
        launched.push_back(arguments);
        return true;
    });
    openPage();
    EXPECT_EQ(call("openProductURL", "[]").toString(), "");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", QV::productPageURL}));
}

} // namespace

} // namespace editor_ticks_test
