// The host's state save, the page's program changes and audio files loaded
// into data references while the audio thread plays: built with ThreadSanitizer too, where any data race between
// the processor's threads stops the run.

#include "../../editor/FakeWebViewPeer.h"
#include "ProcessorFixture.h"
#include "editor/VRBAudioEditor.h"
#include "support/DataFolderFixture.h"
#include "support/DataRefFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

nlohmann::json presets()
{
    return nlohmann::json::parse(R"([
        {"name": "Factory/Default", "preset": {"Gain": {"value": 1.0}, "Tone_Std": {"value": 0.5}}},
        {"name": "Factory/Loud", "preset": {"Gain": {"value": 2.0}}}
    ])");
}

class PlaybackThreadsTest : public ::testing::Test
{
protected:
    PlaybackThreadsTest()
    {
        const auto scope = folder.scope();
        fixture = std::make_unique<testsupport::FilterProcessor>(testsupport::filterDescription(), presets());
        processor().prepareToPlay(48000.0, 256);
        processor().editorOpened(); // meters and statistics run too
    }

    ~PlaybackThreadsTest() override { stopPlaying(); }

    VRBAudioProcessor& processor() { return *fixture->processor; }

    // The host's audio thread: blocks until stopped, at least `minimumBlocks`.
    void startPlaying(int minimumBlocks)
    {
        audio = std::thread([this, minimumBlocks] {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            for (int block = 0; block < minimumBlocks || !stop.load(); ++block) {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample(ch, i, testsupport::inputSample(ch, block * 256 + i));
                processor().processBlock(buffer, midi);
                blocks.fetch_add(1);
            }
        });
    }

    void stopPlaying()
    {
        stop.store(true);
        if (audio.joinable())
            audio.join();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::TestDataFolder folder{true};
    std::unique_ptr<testsupport::FilterProcessor> fixture;
    std::thread audio;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
};

TEST_F(PlaybackThreadsTest, StateSaveAndRestoreDuringPlayback)
{
    juce::MemoryBlock first;
    processor().getStateInformation(first);
    processor().getPluginData().setUIState(juce::JSON::parse(R"({"panel": "eq"})"));

    startPlaying(50);
    // The host saves on its own thread while the page changes its data on
    // the message thread.
    std::thread host([this] {
        for (int i = 0; i < 40; ++i) {
            juce::MemoryBlock block;
            processor().getStateInformation(block);
            EXPECT_GT(block.getSize(), 1u);
        }
    });
    for (int i = 0; i < 40; ++i) {
        processor().getPluginData().setUIState(juce::JSON::parse("{\"step\": " + juce::String(i) + "}"));
        processor().setPluginState(juce::JSON::parse("[" + juce::String(i) + "]"));
        processor().getPluginData().setProgramInfo(1, -1, "User/" + juce::String(i));
        juce::AudioProcessor::TrackProperties track;
        track.name = "Track " + juce::String(i);
        processor().updateTrackProperties(track);
        if (i % 10 == 0)
            processor().setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    }
    host.join();
    stopPlaying();
    EXPECT_GE(blocks.load(), 50);
}

// The patch's Gain in a saved state.
double savedGain(const juce::MemoryBlock& state)
{
    const auto blob = juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(state.getData())));
    return static_cast<double>(juce::JSON::parse(blob["prt"].toString())["Gain"]["value"]);
}

// The host edits, saves and loads on its thread while audio plays: each save
// holds the edit made just before it, and a load wins over an edit made
// before it, also once further blocks have run.
TEST_F(PlaybackThreadsTest, EditsSavesAndLoadsWhileAudioPlays)
{
    auto* gain = processor().getParameters()[0]; // "Gain", 0 to 2
    startPlaying(50);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const float edit = static_cast<float>(i % 8 + 1) / 10.0f;
        gain->setValue(edit);
        juce::MemoryBlock saved;
        processor().getStateInformation(saved);
        EXPECT_NEAR(savedGain(saved), 2.0 * edit, 1e-6);

        gain->setValue(0.95f);
        processor().setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_NEAR(gain->getValue(), edit, 1e-6);
        for (const int from = blocks.load(); blocks.load() < from + 2;)
            std::this_thread::yield();
        juce::MemoryBlock after;
        processor().getStateInformation(after);
        EXPECT_NEAR(savedGain(after), 2.0 * edit, 1e-6);
    }
    stopPlaying();
    EXPECT_GE(blocks.load(), 50);
}

// The host saves and loads on its own thread every 2 ms while the audio
// thread plays in real time, in blocks of 64 and of 256 samples: no block
// comes out as silence (the input never is), and every save holds one of the
// two states loaded. The audio plays at least 1.5 s and on until more than
// 50 saves and loads were made (a busy machine runs fewer in that time), for
// a minute at most.
TEST_F(PlaybackThreadsTest, SavesAndLoadsWhileAudioPlaysInRealTimeCostNoBlock)
{
    auto* gain = processor().getParameters()[0]; // "Gain", 0 to 2
    juce::MemoryBlock louder, quieter;
    gain->setValue(0.75f);
    processor().getStateInformation(louder);
    gain->setValue(0.25f);
    processor().getStateInformation(quieter);

    for (const int frames : {64, 256}) {
        SCOPED_TRACE(testing::Message() << frames << "-sample blocks");
        processor().prepareToPlay(48000.0, frames);
        constexpr double seconds = 1.5;
        constexpr double longestSeconds = 60.0;
        constexpr int enoughRounds = 50;
        constexpr double warmUpSeconds = 0.25;
        std::atomic<bool> done{false};
        std::atomic<int> rounds{0};
        long silentBlocks = 0;
        long countedBlocks = 0;
        std::thread player([&] {
            juce::AudioBuffer<float> buffer(2, frames);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(frames / 48000.0));
            const long total = static_cast<long>(seconds * 48000.0 / frames);
            const long most = static_cast<long>(longestSeconds * 48000.0 / frames);
            const long warmUp = static_cast<long>(warmUpSeconds * 48000.0 / frames);
            auto next = std::chrono::steady_clock::now();
            for (long block = 0; block < most && (block < total || rounds.load() <= enoughRounds); ++block) {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < frames; ++i)
                        buffer.setSample(ch, i, testsupport::inputSample(ch, static_cast<int>(block) * frames + i));
                processor().processBlock(buffer, midi);
                if (block >= warmUp) {
                    ++countedBlocks;
                    if (buffer.getMagnitude(0, frames) == 0.0f)
                        ++silentBlocks;
                }
                next += period;
                std::this_thread::sleep_until(next);
            }
            done = true;
        });
        while (!done.load()) {
            juce::MemoryBlock saved;
            processor().getStateInformation(saved);
            const double savedValue = savedGain(saved);
            EXPECT_TRUE(savedValue == 1.5 || savedValue == 0.5) << savedValue;
            const auto& next = rounds++ % 2 == 0 ? louder : quieter;
            processor().setStateInformation(next.getData(), static_cast<int>(next.getSize()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        player.join();
        EXPECT_GT(rounds.load(), enoughRounds);
        EXPECT_EQ(silentBlocks, 0) << "of " << countedBlocks;
    }
}

TEST_F(PlaybackThreadsTest, ProgramChangesDuringPlayback)
{
    testsupport::writeTextFile(folder.programs() / "Mine.qvp", "{\"Gain\": 1.5}");
    startPlaying(50);
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(processor().getProgramLibrary().loadPluginProgram(0, i % 2, "").isObject());
        EXPECT_TRUE(processor().getProgramLibrary().loadPluginProgram(1, -1, "User/Mine").isObject());
        processor().setCurrentProgram(i % 2);
        EXPECT_TRUE(processor().getProgramLibrary().getPluginPrograms().isObject());
        processor().deliverPendingEvents();
    }
    stopPlaying();
    EXPECT_GE(blocks.load(), 50);
}

// Counts the host's change gestures; a gesture that begins while another is
// still open means two deliveries ran into each other.
struct GestureCounter final : juce::AudioProcessorListener
{
    std::atomic<int> open{0};
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
    std::atomic<int> overlapping{0};

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override
    {
        if (open.fetch_add(1) != 0)
            overlapping.fetch_add(1);
        begun.fetch_add(1);
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override
    {
        open.fetch_sub(1);
        ended.fetch_add(1);
    }
};

TEST_F(PlaybackThreadsTest, EventsDeliveredFromTwoThreadsAtOnce)
{
    GestureCounter host;
    processor().addListener(&host);
    startPlaying(50);

    // A state restore delivers on the host's thread while the message thread
    // delivers what program changes made the patch report.
    std::atomic<bool> done{false};
    std::thread hostThread([this, &done] {
        while (!done.load()) {
            processor().deliverPendingEvents();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 40; ++i) {
        processor().setCurrentProgram(i % 2);
        processor().deliverPendingEvents();
    }
    done.store(true);
    hostThread.join();
    stopPlaying();

    // Let the engine report what is still pending ("Factory/Loud", the last
    // program, sets Gain to 2), then deliver it.
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block) {
        buffer.clear();
        processor().processBlock(buffer, midi);
    }
    processor().deliverPendingEvents();
    processor().removeListener(&host);

    EXPECT_GT(host.begun.load(), 0);
    EXPECT_EQ(host.begun.load(), host.ended.load());
    EXPECT_EQ(host.overlapping.load(), 0);
    EXPECT_EQ(processor().getParameters()[0]->getValue(), 1.0f);
}

// The service thread lends loaded blocks to the engine while the audio thread
// swaps them in and gives the old ones back, which the service thread frees.
TEST(DataRefThreads, LoadsDuringPlaybackEndWithTheLastFile)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::TestDataFolder folder;
    const auto scope = folder.scope();
    const std::vector<float> first = {0.5f, -0.5f};
    const std::vector<float> second = {0.25f, 0.75f, -0.125f};
    testsupport::writeTextFile(folder.root.path() / "first.wav", testsupport::floatWav(1, 48000, first));
    testsupport::writeTextFile(folder.root.path() / "second.wav", testsupport::floatWav(1, 48000, second));
    const auto file = [&](const char* name) { return juce::File(juce::String((folder.root.path() / name).string())); };

    const PRT::BinaryDataMap none;
    auto processor = testsupport::DataRefProcessor::make(nlohmann::json::object(), PRT::BinaryDataImpl(none));
    processor->runBlock(); // prepared before the audio thread starts

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load() || blocks.load() < 20) {
            processor->runBlock();
            blocks.fetch_add(1);
        }
    });
    testsupport::LoadListener listener;
    processor->setDataRefListener(&listener);
    // Fewer loads than the engine may be lent at once, so none is refused
    // however far the audio thread falls behind.
    constexpr int loads = 24;
    for (int i = 0; i < loads; ++i)
        processor->queueDataRefLoad(i % 2 == 0 ? "ref" : "marker", file(i % 4 < 2 ? "first.wav" : "second.wav"));
    // The last request, into "marker", is heard of once all are done.
    processor->queueDataRefLoad("marker", file("first.wav"));
    ASSERT_TRUE(testsupport::dispatchMessagesUntil([&] { return listener.loads.size() == loads + 1u; }));
    processor->setDataRefListener(nullptr);
    stop.store(true);
    audio.join();

    processor->runBlock();
    // Load 22 (the last into "ref") was second.wav; the last into "marker" first.wav.
    EXPECT_EQ(testsupport::floatsOf(processor->ref()), second);
    EXPECT_EQ(testsupport::floatsOf(*processor->patcher->refs.at(1)), first);
    EXPECT_EQ(processor->getDataRefFileName("ref"), "second.wav");
}

// The editor's ticks, event deliveries and natives on the message thread
// while the audio thread plays and writes the meters, block timing and
// statistics the editor reads.
TEST_F(PlaybackThreadsTest, OpenEditorTicksDuringPlayback)
{
    auto record = std::make_shared<QV::testing::FakePeerRecord>();
    QV::EditorPlatform platform;
    platform.now = [] { return QV::systemMilliseconds(); };
    platform.isOtherProcessInFront = [] { return false; };
    platform.hostDetectsStalls = true;
    VRBAudioEditor editor(processor(), processor().getCoreObject(),
                          QV::WebView::Options().withPeer(QV::testing::FakeWebViewPeer::factory(record)), platform);
    record->callNative("getPluginState", "[]", 1);
    startPlaying(50);
    for (int i = 0; i < 40; ++i) {
        record->callNative("setParamValue", "[0, " + juce::String(i % 2) + "]", i + 2);
        editor.onEventsPending();
        editor.handleAsyncUpdate();
        editor.timerCallback();
    }
    stopPlaying();
    EXPECT_GE(blocks.load(), 50);
    EXPECT_GT(record->messagesToPage.size(), 40u);
}

} // namespace
