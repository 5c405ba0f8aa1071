#include "runtime/CoreObject.h"

#include "testsupport/RecordingHandler.h"
#include "testsupport/ScriptedPatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <vector>

namespace core_object_test {

namespace {

using namespace PRT;
using testsupport::ScriptedPatcher;

// Float channels for the core object's 32-bit process.
struct FloatBlock {
    FloatBlock(std::size_t channels, std::size_t frames, float fill)
        : samples(channels, std::vector<float>(frames, fill))
    {
        for (auto& c : samples)
            pointers.push_back(c.data());
    }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
};

struct Fixture {
    testsupport::RecordingHandler handler;
    ScriptedPatcher* patcher = nullptr;
    std::unique_ptr<CoreObject> core;

    explicit Fixture(PRT::ParameterIndex parameters = 2)
    {
        auto p = std::make_unique<ScriptedPatcher>(parameters);
        patcher = p.get();
        core = std::make_unique<CoreObject>(&handler, std::move(p));
    }
};

TEST(CoreObject, ConvertsFloatToDoubleAndBackRoundingToNearest)
{
    Fixture f;
    f.patcher->outputValue = 0.1; // not representable as float
    ASSERT_TRUE(f.core->prepareToProcess(48000, 512));
    FloatBlock in(2, 512, 0.5f), out(4, 512, 9.0f);
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 4, 512);
    // The patcher writes its two channels; channels beyond its count are zeroed.
    for (std::size_t c = 0; c < 2; ++c)
        for (float s : out.samples[c])
            ASSERT_EQ(s, static_cast<float>(0.1));
    for (std::size_t c = 2; c < 4; ++c)
        for (float s : out.samples[c])
            ASSERT_EQ(s, 0.0f);
}

TEST(CoreObject, BuffersGrowOnlyWhenABlockDoesNotFit)
{
    Fixture f;
    ASSERT_TRUE(f.core->prepareToProcess(48000, 512));
    const auto inGrows = f.core->inputBuffers().growCount();
    const auto outGrows = f.core->outputBuffers().growCount();
    FloatBlock in(2, 1024, 0.0f), out(4, 1024, 0.0f);
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 4, 512);
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 4, 512);
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 4, 256);
    // Two inputs fit what prepare made room for; four outputs grew once.
    EXPECT_EQ(f.core->inputBuffers().growCount(), inGrows);
    EXPECT_EQ(f.core->outputBuffers().growCount(), outGrows + 1);
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 4, 1024);
    EXPECT_EQ(f.core->inputBuffers().growCount(), inGrows + 1);
    EXPECT_EQ(f.core->outputBuffers().growCount(), outGrows + 2);
    EXPECT_EQ(f.patcher->processCount, 4);
}

TEST(CoreObject, NoOutputChannelsStillAdvancesTheEngine)
{
    Fixture f;
    ASSERT_TRUE(f.core->prepareToProcess(48000, 480));
    FloatBlock in(2, 480, 0.0f);
    f.core->process(in.pointers.data(), 2, nullptr, 0, 480);
    EXPECT_DOUBLE_EQ(f.core->getCurrentTime(), 10.0);
}

TEST(CoreObject, NullPatcherPassesSilence)
{
    testsupport::RecordingHandler handler;
    CoreObject core(&handler);
    EXPECT_EQ(core.getNumParameters(), 0);
    EXPECT_EQ(core.getNumOutputChannels(), 2u);
    ASSERT_TRUE(core.prepareToProcess(44100, 64));
    FloatBlock in(2, 64, 0.7f), out(2, 64, 3.0f);
    core.process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
    for (const auto& channel : out.samples)
        for (float s : channel)
            ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(core.getSampleRate(), 44100.0);
}

TEST(CoreObject, ParameterSetIsReadBackConstrainedAtOnce)
{
    Fixture f;
    f.patcher->maxValue = 0.75;
    ASSERT_TRUE(f.core->prepareToProcess(48000, 64));
    f.core->setParameterValue(1, 0.9);
    EXPECT_EQ(f.core->getParameterValue(1), 0.75); // shadow value, before any block ran
    EXPECT_EQ(f.patcher->values[1], 0.0);

    FloatBlock in(2, 64, 0.0f), out(2, 64, 0.0f);
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
    EXPECT_EQ(f.patcher->values[1], 0.75);
}

TEST(CoreObject, InsertedEventsCrossToTheAudioThread)
{
    Fixture f;
    ASSERT_TRUE(f.core->prepareToProcess(48000, 64));
    EventVariant event = ParameterEvent{0, 0, 0.25, nullptr, nullptr};
    f.core->insertEvent(std::move(event));
    EXPECT_TRUE(event.isValueless());
    f.patcher->calls.clear();
    FloatBlock in(2, 64, 0.0f), out(2, 64, 0.0f);
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
    EXPECT_EQ(f.patcher->values[0], 0.25);
}

TEST(CoreObject, PresetsGoThroughTheEngine)
{
    Fixture f;
    f.core->prepareToProcess(48000, 64);
    f.patcher->calls.clear();
    auto preset = f.core->getPreset();
    ASSERT_TRUE(preset);
    EXPECT_FALSE(preset->isDummy());
    EXPECT_TRUE(f.core->applyPreset(std::make_unique<PatcherState>()));
    EXPECT_EQ(f.patcher->calls, (std::vector<std::string>{"fillPreset", "applyPreset 0"}));
}

// A host may save or load between blocks: with its transport stopped, before
// the first block, or before the block that would carry its last change.
TEST(CoreObject, APresetTakenBetweenBlocksHoldsEveryChangeQueuedBeforeIt)
{
    struct Case {
        const char* name;
        bool prepared;
        int blocksBefore;
        const char* time; // the engine time when the changes reach the patcher
    };
    for (const Case& c : {Case{"never prepared", false, 0, "0"}, Case{"prepared, no block", true, 0, "0"},
                          Case{"after a block of 64 at 48 kHz", true, 1, "1.33333"}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FloatBlock in(2, 64, 0.0f), out(2, 64, 0.0f);
        if (c.prepared) {
            ASSERT_TRUE(f.core->prepareToProcess(48000, 64));
        }
        for (int b = 0; b < c.blocksBefore; ++b)
            f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
        f.core->setParameterValue(1, 0.9);
        f.core->setNormalisedParameter(0, 0.25);
        f.patcher->calls.clear();

        ASSERT_TRUE(f.core->getPreset());
        const std::string t = c.time;
        EXPECT_EQ(
            f.patcher->calls,
            (std::vector<std::string>{"onParameterEvent 1 0.9 " + t, "setParameterValue 1 0.9 " + t,
                                      "onParameterEvent 0 0.25 " + t, "setParameterValue 0 0.25 " + t, "fillPreset"}));
        EXPECT_EQ(f.patcher->values, (std::vector<double>{0.25, 0.9}));

        // The changes were taken once: the next block does not apply them again.
        if (!c.prepared) {
            ASSERT_TRUE(f.core->prepareToProcess(48000, 64));
        }
        f.patcher->calls.clear();
        f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
        for (const std::string& call : f.patcher->calls)
            EXPECT_NE(call.rfind("onParameterEvent", 0), 0u) << call;
    }
}

// A load supersedes every change queued before it, in the patch and in what
// the client reads back: no older change, nor its late report, lands after it.
TEST(CoreObject, ALoadWinsOverChangesQueuedBeforeIt)
{
    Fixture f;
    FloatBlock in(2, 64, 0.0f), out(2, 64, 0.0f);
    ASSERT_TRUE(f.core->prepareToProcess(48000, 64));
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
    f.patcher->onApplyPreset = [](ScriptedPatcher& p, MillisecondsTime time) { p.setParameterValue(1, 0.25, time); };
    f.core->setParameterValue(1, 0.9);
    f.patcher->calls.clear();
    const int wakeUps = f.handler.wakeUps;

    EXPECT_TRUE(f.core->applyPreset(std::make_unique<PatcherState>()));
    // The client hears of the load before any further block runs.
    EXPECT_GT(f.handler.wakeUps, wakeUps);
    EXPECT_EQ(f.patcher->calls,
              (std::vector<std::string>{"onParameterEvent 1 0.9 1.33333", "setParameterValue 1 0.9 1.33333",
                                        "applyPreset 1.33333", "setParameterValue 1 0.25 1.33333"}));

    // Past the 15 ms in which a coalesced report of the older change would
    // have been flushed.
    for (int b = 0; b < 16; ++b)
        f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
    f.handler.deliver();
    EXPECT_EQ(f.patcher->values[1], 0.25);
    EXPECT_EQ(f.core->getParameterValue(1), 0.25);
}

// A change a client dated later than now is not yet in force when a save or a
// load comes between blocks: the save does not hold it, the load does not
// apply it first, and it lands at its own time, after the load.
TEST(CoreObject, AChangeDatedLaterWaitsForItsBlockAcrossASaveAndALoad)
{
    Fixture f;
    FloatBlock in(2, 64, 0.0f), out(2, 64, 0.0f);
    ASSERT_TRUE(f.core->prepareToProcess(48000, 64));
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64); // now 1.33333 ms
    f.patcher->onApplyPreset = [](ScriptedPatcher& p, MillisecondsTime time) { p.setParameterValue(1, 0.25, time); };
    f.core->setParameterValue(0, 0.5);      // due at once
    f.core->setParameterValue(1, 0.9, 5.0); // due in the block from 4 to 5.33333 ms
    f.patcher->calls.clear();

    ASSERT_TRUE(f.core->getPreset());
    EXPECT_TRUE(f.core->applyPreset(std::make_unique<PatcherState>()));
    EXPECT_EQ(f.patcher->calls,
              (std::vector<std::string>{"onParameterEvent 0 0.5 1.33333", "setParameterValue 0 0.5 1.33333",
                                        "fillPreset", "applyPreset 1.33333", "setParameterValue 1 0.25 1.33333"}));
    EXPECT_EQ(f.patcher->values[1], 0.25);

    f.patcher->calls.clear();
    for (int b = 0; b < 3; ++b) // the blocks from 1.33333 to 5.33333 ms
        f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
    EXPECT_EQ(f.patcher->values[1], 0.9);
    EXPECT_NE(std::find(f.patcher->calls.begin(), f.patcher->calls.end(), "setParameterValue 1 0.9 5"),
              f.patcher->calls.end());
}

TEST(CoreObject, FurtherClientsGetTheirOwnInterfaces)
{
    Fixture f;
    f.core->prepareToProcess(48000, 64);
    testsupport::RecordingHandler editor;
    auto editorInterface = f.core->makeParameterInterface(0, &editor);
    ASSERT_TRUE(editorInterface);
    EXPECT_EQ(editorInterface->getNumParameters(), 2);
    f.core->setParameterValue(0, 0.5);
    FloatBlock in(2, 64, 0.0f), out(2, 64, 0.0f);
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
    f.core->process(in.pointers.data(), 2, out.pointers.data(), 2, 64);
    editor.deliver();
    EXPECT_EQ(editorInterface->getParameterValue(0), 0.5);
}

TEST(CoreObject, ExternalDataOfAPatcherWithoutReferences)
{
    Fixture f;
    EXPECT_EQ(f.core->getNumExternalDataRefs(), 0u);
    EXPECT_EQ(f.core->getExternalDataId(-1), "");
    EXPECT_EQ(f.core->getExternalDataId(0), "");
    char block[8] = {};
    bool released = false;
    EXPECT_FALSE(f.core->setExternalData("none", block, sizeof block,
                                         DataType{DataType::Float64AudioBuffer, 1, 48000.0},
                                         [&released](const char*, char*) { released = true; }));
    EXPECT_FALSE(released);
}

} // namespace

} // namespace core_object_test
