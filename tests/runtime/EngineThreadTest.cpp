#include "runtime/Engine.h"
#include "runtime/Logger.h"
#include "runtime/PatcherState.h"
#include "testsupport/AudioBlock.h"
#include "testsupport/RecordingInterface.h"
#include "testsupport/ScriptedPatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace engine_thread_test {

using namespace PRT;
using testsupport::AudioBlock;
using testsupport::RecordingInterface;
using testsupport::ScriptedPatcher;

namespace {

void waitFor(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

} // namespace

TEST(EngineThreads, AnInstallWaitsForTheBlockInProgress)
{
    Engine engine;
    auto* latch = new ScriptedPatcher();
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> blockDone{false};
    latch->onProcess = [&](ScriptedPatcher&) {
        inside = true;
        waitFor(release);
        blockDone = true;
    };
    ASSERT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(latch)));
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));

    std::thread audio([&] {
        AudioBlock block(2, 480);
        engine.process(nullptr, 0, block.outputs(), 2, 480);
    });
    waitFor(inside);
    std::atomic<bool> installed{false};
    bool blockDoneWhenInstalled = false;
    std::thread message([&] {
        EXPECT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(new ScriptedPatcher())));
        blockDoneWhenInstalled = blockDone.load();
        installed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(installed.load());
    release = true;
    audio.join();
    message.join();
    EXPECT_TRUE(blockDoneWhenInstalled);
    EXPECT_EQ(engine.skippedBlockCount(), 0u);
}

TEST(EngineThreads, DuringASwapBlocksAreSilentKeepTimeAndPresetsAreRefused)
{
    Engine engine;
    auto* first = new ScriptedPatcher();
    first->outputValue = 0.5;
    ASSERT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(first)));
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));

    auto* second = new ScriptedPatcher();
    second->outputValue = 0.25;
    std::atomic<bool> initializing{false};
    std::atomic<bool> release{false};
    second->onInitialize = [&](ScriptedPatcher&) {
        initializing = true;
        waitFor(release);
    };
    std::thread message([&] { engine.installPatcher(std::unique_ptr<PatcherInterface>(second)); });
    waitFor(initializing);

    AudioBlock block(2, 480);
    engine.process(nullptr, 0, block.outputs(), 2, 480);
    EXPECT_TRUE(block.allAre(0.0));
    EXPECT_EQ(engine.skippedBlockCount(), 1u);

    PatcherStateSharedPtr taken = engine.fillPreset();
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->isDummy());
    EXPECT_TRUE(taken->isEmpty());
    EXPECT_FALSE(engine.applyPreset(std::make_unique<PatcherState>()));
    EXPECT_FALSE(engine.prepareToProcess(44100, 256));

    release = true;
    message.join();
    AudioBlock next(2, 480);
    engine.process(nullptr, 0, next.outputs(), 2, 480);
    EXPECT_TRUE(next.allAre(0.25));
    // The skipped block kept the time running.
    EXPECT_EQ(engine.getCurrentTime(), 20.0);
    EXPECT_EQ(second->processTimes, (std::vector<double>{10.0}));
}

TEST(EngineThreads, PresetsAgainstRunningBlocksNeverShareThePatcher)
{
    Engine engine;
    testsupport::RecordingInterface iface;
    engine.pushServiceNotification({ServiceNotification::AddInterface, &iface});
    auto* patcher = new ScriptedPatcher(2);
    std::atomic<int> applied{0};
    patcher->onApplyPreset = [&](ScriptedPatcher& self, MillisecondsTime time) {
        const int n = applied.fetch_add(1);
        if (n % 7 == 3)
            throw std::invalid_argument("text where a number belongs");
        self.setParameterValue(0, n, time);
    };
    ASSERT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher)));
    ASSERT_TRUE(engine.prepareToProcess(48000, 64));
    console().setOutputCallback([](LogLevel, const char*) {});

    constexpr int kBlocks = 3000;
    constexpr int kPresetRounds = 150;
    std::atomic<bool> audioDone{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        AudioBlock block(2, 64);
        for (int i = 0; i < kBlocks; ++i) {
            engine.process(nullptr, 0, block.outputs(), 2, 64);
            blocks.fetch_add(1);
        }
        audioDone = true;
    });
    // Once the audio runs (before its first block a caller holds the patcher
    // itself), and on after it stopped.
    while (blocks.load() < 10)
        std::this_thread::yield();
    int dummies = 0;
    int rounds = 0;
    while (rounds < kPresetRounds || !audioDone.load()) {
        engine.applyPreset(std::make_unique<PatcherState>());
        if (engine.fillPreset()->isDummy())
            ++dummies;
        ++rounds;
    }
    audio.join();
    console().setOutputCallback(nullptr);

    EXPECT_EQ(applied.load(), rounds);
    EXPECT_EQ(dummies, 0);
    EXPECT_FALSE(engine.isBusy());
    EXPECT_FALSE(engine.isLoadingState());
    // The presets were taken and applied between blocks: no block was given
    // up to them.
    EXPECT_EQ(engine.skippedBlockCount(), 0u);
    EXPECT_EQ(patcher->processCount, kBlocks);
    AudioBlock block(2, 64);
    engine.process(nullptr, 0, block.outputs(), 2, 64);
    EXPECT_NEAR(engine.getCurrentTime(), (kBlocks + 1) * 64 * 1000.0 / 48000.0, 1e-6);
}

namespace {

// Runs blocks of 64 samples on a thread of its own, one after another, until
// stopped; counts them.
class BlockThread {
public:
    explicit BlockThread(Engine& engine)
        : thread_([this, &engine] {
              AudioBlock block(2, 64);
              while (!stop_.load()) {
                  engine.process(nullptr, 0, block.outputs(), 2, 64);
                  blocks_.fetch_add(1);
              }
          })
    {
        while (blocks_.load() < 10)
            std::this_thread::yield();
    }
    ~BlockThread() { stop(); }

    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int blocks() const { return blocks_.load(); }
    std::thread::id id() const { return thread_.get_id(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> blocks_{0};
    std::thread thread_;
};

// Installs the patcher, prepares the engine for blocks of 64 samples at
// 48 kHz and runs a first block; with `playing`, blocks then run on a thread
// of their own until it is stopped.
std::unique_ptr<BlockThread> start(Engine& engine, PatcherInterface* patcher, bool playing)
{
    EXPECT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher)));
    EXPECT_TRUE(engine.prepareToProcess(48000, 64));
    AudioBlock block(2, 64);
    engine.process(nullptr, 0, block.outputs(), 2, 64);
    return playing ? std::make_unique<BlockThread>(engine) : nullptr;
}

} // namespace

// A host that runs its blocks and its saves and loads on one thread (an
// offline render, a single-threaded host, a validator) never waits for a
// block of its own: no other block is coming. A block here lasts 64 s of
// audio time (1 Hz), so a caller that waited for the next block would wait
// for minutes.
TEST(EngineThreads, ASaveAndALoadFromTheThreadThatRunsTheBlocksAreDoneAtOnce)
{
    Engine engine;
    auto* patcher = new ScriptedPatcher(1);
    patcher->onApplyPreset = [](ScriptedPatcher& self, MillisecondsTime time) { self.setParameterValue(0, 3, time); };
    ASSERT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher)));
    ASSERT_TRUE(engine.prepareToProcess(1.0, 64));

    std::atomic<bool> done{false};
    bool filled = false;
    bool applied = false;
    std::thread host([&] {
        AudioBlock block(2, 64);
        engine.process(nullptr, 0, block.outputs(), 2, 64);
        filled = !engine.fillPreset()->isDummy();
        applied = engine.applyPreset(std::make_unique<PatcherState>());
        engine.process(nullptr, 0, block.outputs(), 2, 64);
        done = true;
    });
    // A call that waits for a block is released by blocks from this thread
    // after a deadline far beyond what the calls take, and fails the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool returnedInTime = done.load();
    AudioBlock block(2, 64);
    while (!done.load()) {
        engine.process(nullptr, 0, block.outputs(), 2, 64);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host.join();
    EXPECT_TRUE(returnedInTime) << "a save or load on the block thread waited for a block";
    EXPECT_TRUE(filled);
    EXPECT_TRUE(applied);
    EXPECT_EQ(patcher->values[0], 3.0);
    EXPECT_EQ(engine.skippedBlockCount(), 0u);
}

// A caller whose job no block took (the host stopped its audio after a
// block) takes the job back and does it itself, once; a block that comes
// afterwards finds no job left to do again.
TEST(EngineThreads, AJobTheCallerTookBackIsNeverDoneAgainByALaterBlock)
{
    Engine engine;
    auto* patcher = new ScriptedPatcher(1);
    std::atomic<int> applied{0};
    patcher->onApplyPreset = [&](ScriptedPatcher&, MillisecondsTime) { applied.fetch_add(1); };
    ASSERT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher)));
    ASSERT_TRUE(engine.prepareToProcess(48000, 64));
    AudioBlock block(2, 64);
    std::thread([&] { engine.process(nullptr, 0, block.outputs(), 2, 64); }).join();

    // Handed over, then taken back when no block came.
    EXPECT_TRUE(engine.applyPreset(std::make_unique<PatcherState>()));
    EXPECT_EQ(applied.load(), 1);
    EXPECT_FALSE(engine.fillPreset()->isDummy());
    const int fills = static_cast<int>(std::count(patcher->calls.begin(), patcher->calls.end(), "fillPreset"));
    EXPECT_EQ(fills, 1);

    // The host plays again.
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            engine.process(nullptr, 0, block.outputs(), 2, 64);
    }).join();
    EXPECT_EQ(applied.load(), 1);
    EXPECT_EQ(std::count(patcher->calls.begin(), patcher->calls.end(), "fillPreset"), fills);
    EXPECT_EQ(patcher->processCount, 4);
    EXPECT_EQ(engine.skippedBlockCount(), 0u);
}

namespace {

// Stops a preset taken or applied on a thread other than the audio thread
// until the audio thread has finished another block, so that a block always
// falls into a save or load that holds the patcher itself.
class SlowOffTheAudioThreadPatcher : public ScriptedPatcher {
public:
    SlowOffTheAudioThreadPatcher() : ScriptedPatcher(1) {}
    void fillPreset(PatcherStateInterface& state) override
    {
        awaitABlockOffTheAudioThread();
        state.addDouble("value", values[0]);
    }
    void applyPreset(MillisecondsTime time, PatcherStateInterface& state) override
    {
        awaitABlockOffTheAudioThread();
        ScriptedPatcher::applyPreset(time, state);
    }

    const BlockThread* audio = nullptr;
    std::atomic<int> offTheAudioThread{0};

private:
    void awaitABlockOffTheAudioThread()
    {
        if (audio == nullptr || std::this_thread::get_id() == audio->id())
            return;
        offTheAudioThread.fetch_add(1);
        const int seen = audio->blocks();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (audio->blocks() <= seen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
};

} // namespace

// While audio plays, saves and loads are done by the audio thread between
// its blocks: a block never finds the patcher held by a save or a load, even
// when the block comes in the middle of one.
TEST(EngineThreads, SavesAndLoadsWhileAudioPlaysNeverSilenceABlock)
{
    Engine engine;
    auto* patcher = new SlowOffTheAudioThreadPatcher();
    ASSERT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher)));
    ASSERT_TRUE(engine.prepareToProcess(48000, 64));
    BlockThread audio(engine);
    patcher->audio = &audio;
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(engine.fillPreset()->isDummy());
        EXPECT_TRUE(engine.applyPreset(std::make_unique<PatcherState>()));
    }
    audio.stop();
    EXPECT_EQ(patcher->offTheAudioThread.load(), 0);
    EXPECT_EQ(engine.skippedBlockCount(), 0u);
}

namespace {

// Writes a preset larger than a preset tree's first room in every respect
// (sub-states, entries, text, list elements) and reads one back whole.
class LargePresetPatcher : public ScriptedPatcher {
public:
    static constexpr int kSubStates = 800;

    LargePresetPatcher() : ScriptedPatcher(0) {}

    static std::string keyOf(int i)
    {
        char b[16];
        std::snprintf(b, sizeof b, "s%d", i);
        return b;
    }
    static std::string textOf(int i)
    {
        char b[64];
        std::snprintf(b, sizeof b, "sub-state %04d of the large preset, padded", i);
        return b;
    }

    void fillPreset(PatcherStateInterface& state) override
    {
        for (int i = 0; i < kSubStates; ++i) {
            PatcherStateInterface* sub = state.getSubState(keyOf(i).c_str());
            sub->addDouble("v", i);
            sub->addString("name", textOf(i).c_str());
            sub->addList("l", list{static_cast<double>(i), -static_cast<double>(i)});
        }
    }
    void applyPreset(MillisecondsTime, PatcherStateInterface& state) override
    {
        read.clear();
        for (int i = 0; i < kSubStates; ++i) {
            PatcherStateInterface* sub = state.getSubState(keyOf(i).c_str());
            const list l = sub->getList("l");
            read.push_back({sub->getDouble("v"), sub->getString("name"), l.size() == 2 ? l[1] : 1.0});
        }
    }

    struct Read {
        double v;
        std::string name;
        double second;
    };
    std::vector<Read> read;
};

void expectWholeLargePreset(const PatcherState& state)
{
    for (int i = 0; i < LargePresetPatcher::kSubStates; ++i) {
        const std::string key = LargePresetPatcher::keyOf(i);
        ASSERT_TRUE(state.containsValue(key.c_str())) << key;
        PatcherStateInterface* sub = state.getSubState(key.c_str());
        ASSERT_TRUE(sub->containsValue("v")) << key;
        EXPECT_EQ(sub->getDouble("v"), i);
        EXPECT_STREQ(sub->getString("name"), LargePresetPatcher::textOf(i).c_str());
        const list l = sub->getList("l");
        ASSERT_EQ(l.size(), 2u) << key;
        EXPECT_EQ(l[1], -i);
    }
}

} // namespace

// A preset larger than the room the engine first sets aside for one is
// still taken and applied whole, with audio playing and without.
TEST(EngineThreads, APresetLargerThanTheFirstRoomIsTakenAndAppliedWhole)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "audio playing" : "no audio");
        Engine engine;
        auto* patcher = new LargePresetPatcher();
        const std::unique_ptr<BlockThread> audio = start(engine, patcher, playing);

        const PatcherStateSharedPtr taken = engine.fillPreset();
        ASSERT_FALSE(taken->isDummy());
        expectWholeLargePreset(*taken);

        auto loaded = std::make_unique<PatcherState>();
        patcher->fillPreset(*loaded);
        EXPECT_TRUE(engine.applyPreset(std::move(loaded)));
        if (audio)
            audio->stop();
        ASSERT_EQ(patcher->read.size(), static_cast<std::size_t>(LargePresetPatcher::kSubStates));
        for (int i = 0; i < LargePresetPatcher::kSubStates; ++i) {
            EXPECT_EQ(patcher->read[static_cast<std::size_t>(i)].v, i);
            EXPECT_EQ(patcher->read[static_cast<std::size_t>(i)].name, LargePresetPatcher::textOf(i));
            EXPECT_EQ(patcher->read[static_cast<std::size_t>(i)].second, -i);
        }
    }
}

// The clients hear of a save or a load when it is done, as they do at the
// end of a block, not only with the next block: each block and each job
// tells every client once.
TEST(EngineThreads, EverySaveAndLoadTellsTheClientsWhenItIsDone)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "audio playing" : "no audio");
        Engine engine;
        RecordingInterface iface;
        engine.pushServiceNotification({ServiceNotification::AddInterface, &iface});
        auto* patcher = new ScriptedPatcher(1);
        patcher->onApplyPreset = [](ScriptedPatcher& self, MillisecondsTime time) {
            self.setParameterValue(0, 0.5, time);
        };
        const std::unique_ptr<BlockThread> audio = start(engine, patcher, playing);
        constexpr int kJobs = 10;
        for (int i = 0; i < kJobs / 2; ++i) {
            EXPECT_FALSE(engine.fillPreset()->isDummy());
            EXPECT_TRUE(engine.applyPreset(std::make_unique<PatcherState>()));
        }
        if (audio)
            audio->stop();
        EXPECT_EQ(iface.flushCount, patcher->processCount + kJobs);
        EXPECT_EQ(iface.wakeCount, patcher->processCount + kJobs);
        if (!playing) {
            // No block since: the load's value reached the client with the job.
            EXPECT_TRUE(std::any_of(iface.calls.begin(), iface.calls.end(),
                                    [](const std::string& call) { return call.rfind("param 0 0.5 ", 0) == 0; }));
        }
    }
}

} // namespace engine_thread_test
