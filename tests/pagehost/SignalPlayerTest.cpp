// The page host's audio thread plays blocks as a host's audio thread does:
// every block it plays runs with subnormal numbers flushed to zero.
#include "SignalPlayer.h"

#include "ProcessorFixture.h"
#include "testsupport/FlushDenormals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace signal_player_test {

namespace {

// The filter patch, counting the blocks it runs and those it ran while the
// thread flushed to zero.
class ModeProbePatcher final : public testsupport::FilterPatcher {
public:
    std::atomic<int> blocks{0};
    std::atomic<int> flushedBlocks{0};

    void process(const PRT::SampleValue* const* inputs, PRT::Index numInputs, PRT::SampleValue* const* outputs,
                 PRT::Index numOutputs, PRT::Index frames) override
    {
        if (testsupport::flushesToZero())
            flushedBlocks.fetch_add(1);
        blocks.fetch_add(1);
        FilterPatcher::process(inputs, numInputs, outputs, numOutputs, frames);
    }
};

TEST(SignalPlayer, EveryBlockOfItsAudioThreadRunsFlushedToZero)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto owned = std::make_unique<ModeProbePatcher>();
    ModeProbePatcher& probe = *owned;
    testsupport::FilterProcessor host(std::move(owned));

    vrbtest::SignalPlayer player(*host.processor, 48000.0, 64);
    player.playSine(true);
    player.start();
    const int before = probe.blocks.load(); // the prepare's own blocks, on this thread
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (probe.blocks.load() < before + 40 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player.stop();

    EXPECT_GE(probe.blocks.load(), before + 40);
    EXPECT_EQ(probe.flushedBlocks.load(), probe.blocks.load());
}

} // namespace

} // namespace signal_player_test
