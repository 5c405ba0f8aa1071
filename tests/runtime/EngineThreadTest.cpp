#include "runtime/Engine.h"
#include "runtime/Logger.h"
#include "runtime/PatcherState.h"
#include "testsupport/AudioBlock.h"
#include "testsupport/RecordingInterface.h"
#include "testsupport/ScriptedPatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace engine_thread_test {

using namespace PRT;
using testsupport::AudioBlock;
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

} // namespace engine_thread_test
