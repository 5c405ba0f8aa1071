// The plug-in as the host creates it: the real patch with the compiled-in
// description and factory presets: host parameters, the factory program list,
// start-up, and no allocation on the audio path.

#include "editor/VRBAudioEditor.h"
#include "plugin/VRBAudioProcessor.h"
#include "../editor/FakeWebViewPeer.h"

#include "patch/PatcherDescription.h"
#include "patch/prtmain.h"
#include "testsupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plugin_test {

namespace {

// Records what the processor tells the host about its parameters.
struct HostRecorder : juce::AudioProcessorListener
{
    // Entries keep their order of arrival and carry the host's index, not the patch's: "set 1"
    // means Decay.
    std::vector<std::string> calls;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        calls.push_back("set " + std::to_string(index));
    }
    // Left empty on purpose of the check: notices such as a changed latency or program arrive here
    // and must not count as parameter calls.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        calls.push_back("begin " + std::to_string(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        calls.push_back("end " + std::to_string(index));
    }
};

// Each test gets a processor of its own in its start-up state, not yet prepared, so tests that
// play audio call prepareToPlay before process.
class PluginTest : public ::testing::Test
{
protected:
    // Has to come before the processor: members are destroyed in reverse order, and JUCE must
    // still be running when the processor goes.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VRBAudioProcessor> processor{dynamic_cast<VRBAudioProcessor*>(createPluginFilter())};

    // Takes the host's index, 0 to 7, not the patch's: Decay is 1 here but 3 in the patch.
    PRT::FloatParameter& hostParameter(int index)
    {
        return *dynamic_cast<PRT::FloatParameter*>(processor->getParameters()[index]);
    }

    // Plays a sine whose phase runs on from block to block within one call and drops the output;
    // callers look at the side effects only.
    void process(int block, int blocks)
    {
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample(ch, i, 0.3f * std::sin(0.01f * static_cast<float>(b * block + i)));
            processor->processBlock(buffer, midi);
        }
    }
};

TEST_F(PluginTest, EightHostParametersOutOfTwentyEight)
{
    ASSERT_NE(processor, nullptr);
    ASSERT_EQ(processor->getCoreObject().getNumParameters(), 28);

    // The row number is the host index, while patchIndex has gaps for the parameters the host does
    // not get. A change to the order or the set of exposed parameters shows up here.
    const struct
    {
        PRT::ParameterIndex patchIndex;
        const char* id;
        const char* name;
        bool isEnum;
        // The first three are in the parameter's own units, the default is normalised: 0.5 on -18
        // to 18 is 0 dB.
        float start, end, interval, defaultValue;
        const char* hostUnit; // UTF-8, what hosts show
        const char* pageUnit; // the patch's own text, which the page receives
        bool stepped;
    } table[] = {
        {1, "Sphere_Lite", "Sphere", true, 0, 1, 1, 0, "", "", true},
        {3, "Decay", "Decay", false, 0, 100, 0, 0.5f, "%", "%", false},
        {7, "Amount", "Amount", false, 0, 100, 0, 1, "%", "%", false},
        {8, "Azimuth", "Azimuth", false, -180, 180, 0, 0.5f, "\xc2\xb0", "&deg;", false},
        {9, "Elevation", "Elevation", false, -90, 90, 0, 0.5f, "\xc2\xb0", "&deg;", false},
        {10, "Width", "Width", false, 0, 100, 0, 1, "%", "%", false},
        {11, "Volume", "Volume", false, -18, 18, 0, 0.5f, "dB", "dB", false},
        {27, "Bypass", "Bypass", false, 0, 1, 1, 0, "", "", true},
    };
    ASSERT_EQ(processor->getParameters().size(), 8);
    for (int k = 0; k < 8; ++k) {
        const auto& row = table[k];
        auto& p = hostParameter(k);
        SCOPED_TRACE(row.id);
        EXPECT_EQ(p.getPatchIndex(), row.patchIndex);
        EXPECT_EQ(p.getParameterID(), row.id);
        EXPECT_EQ(p.paramID, row.id); // what JUCE's plug-in clients read
        EXPECT_TRUE(p.getHashedId().startsWith("hashed_0x"));
        // The prefix takes 9 of the 17 characters, which leaves 8 for the number whatever its
        // size.
        EXPECT_EQ(p.getHashedId().length(), 17);
        EXPECT_EQ(p.getName(64), row.name);
        // Sphere alone is an EnumParameter. Bypass has two steps as well but stays a plain
        // FloatParameter, so its text is a number.
        EXPECT_EQ(dynamic_cast<PRT::EnumParameter*>(&p) != nullptr, row.isEnum);
        EXPECT_EQ(p.getNormalisableRange().start, row.start);
        EXPECT_EQ(p.getNormalisableRange().end, row.end);
        EXPECT_EQ(p.getNormalisableRange().interval, row.interval);
        EXPECT_EQ(p.getNormalisableRange().skew, 1.0f);
        EXPECT_EQ(p.getDefaultValue(), row.defaultValue);
        // The explicit UTF-8 pointer makes JUCE read the two bytes c2 b0 as one degree sign.
        EXPECT_EQ(p.getLabel(), juce::String(juce::CharPointer_UTF8(row.hostUnit)));
        PRT::ParameterInfoRecord info;
        // Gives the string comparison below a valid pointer even if the call were to leave this
        // field alone.
        info.unit = "";
        processor->getCoreObject().getParameterInfo(row.patchIndex, &info);
        EXPECT_STREQ(info.unit, row.pageUnit);
        EXPECT_EQ(p.isDiscrete(), row.stepped);
        if (row.stepped) {
            EXPECT_EQ(p.getNumSteps(), 2);
        }
        EXPECT_TRUE(p.isAutomatable());
        // Both index maps lead from patch to host, for example 3 to 1 for Decay; the name map
        // leads to the patch index. A missing key makes at() throw, which fails the test.
        EXPECT_EQ(processor->getIndexMap().at(row.patchIndex), k);
        EXPECT_EQ(processor->getParameterFactory().getHostIndexMap().at(row.patchIndex), k);
        EXPECT_EQ(processor->getParameterFactory().getDisplayNameMap().at(row.name), row.patchIndex);
        EXPECT_EQ(processor->getNotifySet().count(row.patchIndex), 1u);
    }
    const auto& preserved = processor->getParameterFactory().getPreservedNames();
    EXPECT_EQ(preserved.size(), 2u);
    EXPECT_EQ(preserved.count("Amount"), 1u);
    EXPECT_EQ(preserved.count("Volume"), 1u);
    // Compares addresses: the bypass parameter given to the host must be the very object in its
    // list, not an equal one.
    EXPECT_EQ(processor->getBypassParameter(), &hostParameter(7));
}

TEST_F(PluginTest, ParameterTexts)
{
    auto& sphere = hostParameter(0);
    auto& decay = hostParameter(1);
    auto& elevation = hostParameter(4);
    auto& volume = hostParameter(6);
    auto& bypass = hostParameter(7);
    EXPECT_EQ(decay.getText(0.5f, 2), "50.00"); // no length cut for numbers
    EXPECT_EQ(bypass.getText(1.0f, 8), "1.00");
    // An enum gives the label of its step, "2" or "3", not the normalised value.
    EXPECT_EQ(sphere.getText(0.0f, 8), "2");
    EXPECT_EQ(sphere.getText(1.0f, 8), "3");
    // Unlike the numbers above, enum texts do obey the length limit, so a limit of 0 leaves
    // nothing.
    EXPECT_EQ(sphere.getText(1.0f, 0), "");
    EXPECT_EQ(decay.getValueForText("50"), 0.5f);
    // Text is in the parameter's own units: (0 + 18) / 36 = 0.5.
    EXPECT_EQ(volume.getValueForText("0"), 0.5f);
    // Text without a number counts as 0, which is the lower end of Decay's range.
    EXPECT_EQ(decay.getValueForText("abc"), 0.0f);
    EXPECT_EQ(elevation.getName(3), "Ele");
}

TEST_F(PluginTest, AHostValueBetweenSphereStepsReadsBackAsTheStepThatIsSavedAndRestored)
{
    // Sphere has two steps, "2" and "3"; a normalised value n from the host
    // takes the step roundHalfAway(n), and reads back, saves and restores as
    // that step.
    struct Case
    {
        float hostValue, step;
    };
    // 0.5 lies exactly between the steps and goes up to 1, while 0.49 goes down to 0.
    for (const Case c : {Case{0.637f, 1.0f}, Case{0.3f, 0.0f}, Case{0.5f, 1.0f}, Case{0.49f, 0.0f}}) {
        SCOPED_TRACE(c.hostValue);
        std::unique_ptr<VRBAudioProcessor> host{dynamic_cast<VRBAudioProcessor*>(createPluginFilter())};
        host->prepareToPlay(48000.0, 512);
        auto& sphere = *host->getParameters()[0];
        // Sphere starts at step 0, so without this the cases that end at 0 would pass even if
        // setValue did nothing.
        sphere.setValue(1.0f - c.step); // the other step first
        sphere.setValue(c.hostValue);
        // Read before any block has run: the host must see the step at once, not 0.637 first and 1
        // later.
        EXPECT_EQ(sphere.getValue(), c.step);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        host->processBlock(buffer, midi);
        // Delivers what the patch reported during the block; the value read next must survive that
        // report.
        host->deliverPendingEvents();
        EXPECT_EQ(sphere.getValue(), c.step);

        juce::MemoryBlock saved;
        host->getStateInformation(saved);
        // A new processor starts at step 0, so the cases with step 1 show that the value came from
        // the saved state.
        std::unique_ptr<VRBAudioProcessor> fresh{dynamic_cast<VRBAudioProcessor*>(createPluginFilter())};
        fresh->prepareToPlay(48000.0, 512);
        fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        buffer.clear();
        fresh->processBlock(buffer, midi);
        fresh->deliverPendingEvents();
        EXPECT_EQ(fresh->getParameters()[0]->getValue(), c.step);
        EXPECT_EQ(fresh->getCoreObject().getParameterValue(1), c.step); // Sphere_Lite as the patch holds it
    }
}

TEST_F(PluginTest, ParameterCategories)
{
    using F = QV::PRTParameterFactory;
    // The category is the text behind the underscore, in lower case. value_or turns a missing one
    // into "none", so that a failure prints text.
    EXPECT_EQ(F::getParameterCategory("Mid-freq_Std").value_or("none"), "std");
    EXPECT_EQ(F::getParameterCategory("D-room1_debug").value_or("none"), "debug");
    EXPECT_EQ(F::getParameterCategory("Sphere_Lite").value_or("none"), "lite");
    EXPECT_FALSE(F::getParameterCategory("Decay").has_value());
    // An underscore with nothing before it separates no category, although text follows it.
    EXPECT_FALSE(F::getParameterCategory("_x").has_value());
    for (const char* hidden : {"debug", "free", "pro", "std"})
        EXPECT_FALSE(F::isExposedCategory(hidden)) << hidden;
    // Exposure works by exclusion: a category nobody listed, such as "x", is shown to the host.
    for (const char* shown : {"lite", "x", "standard"})
        EXPECT_TRUE(F::isExposedCategory(shown)) << shown;
}

TEST_F(PluginTest, StartsWithTheFirstFactoryPresetAndReportsNothingOfStartUp)
{
    ASSERT_TRUE(processor->getFactoryPresets().has_value());
    EXPECT_EQ(processor->getFactoryPresets()->size(), 38u);
    EXPECT_EQ(processor->getProgramName(0), "Factory/Default");
    // Index -1 names the program before the list. The 38 presets take 0 to 37, so 38 is the first
    // index without a name.
    EXPECT_EQ(processor->getProgramName(-1), "inital");
    EXPECT_EQ(processor->getProgramName(38), "");
    ASSERT_NE(processor->getInitialProgram(), nullptr);
    EXPECT_FALSE(processor->getInitialProgram()->isEmpty());

    HostRecorder host;
    // Added before prepareToPlay, so that reports made while preparing and in the first blocks
    // would be recorded too.
    processor->addListener(&host);
    processor->prepareToPlay(48000.0, 512);
    process(512, 4);
    processor->deliverPendingEvents();
    // The message is evaluated only when the check fails, and then the list has an entry, so
    // front() is valid.
    EXPECT_TRUE(host.calls.empty()) << host.calls.size() << " calls, first " << host.calls.front();
    // The recorder is a local that goes before the processor does, and JUCE keeps only a pointer
    // to a listener.
    processor->removeListener(&host);
}

TEST_F(PluginTest, ProgramIndicesOutsideTheListApplyNothing)
{
    processor->setCurrentProgram(38); // adapter index 39: one past the list
    EXPECT_EQ(processor->getAdapterCurrentProgram(), 39);
    // The adapter counts one higher than the host, as the initial program comes first: -5 becomes
    // -4. The index is stored as given, without clamping.
    processor->setCurrentProgram(-5);
    EXPECT_EQ(processor->getAdapterCurrentProgram(), -4);
}

TEST_F(PluginTest, NoAllocationInProcessBlockAfterTheFirstBlock)
{
    for (const int block : {512, 480, 64}) {
        processor->prepareToPlay(48000.0, block);
        // Puts the processor in the state of having an open editor without building one;
        // editorClosed below balances it before the next size is prepared.
        processor->editorOpened();
        // The first block after each preparation runs before the counter exists, as only later
        // blocks are held to the rule.
        process(block, 1);
        testsupport::ScopedAllocationCount count;
        process(block, 200);
        hostParameter(1).setValue(0.3f); // host automation in between
        process(block, 20);
        EXPECT_EQ(count.allocations(), 0u) << block;
        processor->editorClosed();
    }
}

TEST_F(PluginTest, NoAllocationInProcessBlockWithAnEditorOpen)
{
    processor->prepareToPlay(48000.0, 512);
    auto record = std::make_shared<QV::testing::FakePeerRecord>();
    processor->editorOpened();
    // The editor holds on to the processor; as a local it is destroyed before the fixture's
    // member.
    VRBAudioEditor editor(*processor, processor->getCoreObject(),
                          QV::WebView::Options().withPeer(QV::testing::FakeWebViewPeer::factory(record)));
    // Plays the page's request for the state. It comes before the counter, so what the answer
    // costs is not charged to the audio blocks.
    record->callNative("getPluginState", "[]", 1);
    process(512, 1);
    testsupport::ScopedAllocationCount count;
    process(512, 100);
    hostParameter(1).setValue(0.3f); // a change the editor's interface carries
    process(512, 20);
    EXPECT_EQ(count.allocations(), 0u);
}

// A processor whose factory list holds one program: choosing it (program 0)
// while the audio thread plays applies it as a job between two blocks, in
// the engine's preset tree, and the audio thread, counted from its very
// first block, makes no heap allocation.
TEST(OneFactoryProgram, ChosenWhileBlocksRunItIsAppliedWithoutAnAllocationOnTheAudioThread)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const nlohmann::json onePreset = nlohmann::json::array({VRB::factoryPresets().at(0)});
    // Declared before the processor and so destroyed after it.
    const PRT::BinaryDataMap noEntries;
    VRBAudioProcessor processor(VRB::patcherDescription(), onePreset, PRT::BinaryDataImpl(noEntries),
                                std::make_unique<VRB::prtmain>());
    ASSERT_EQ(processor.getFactoryPresets()->size(), 1u);
    processor.prepareToPlay(48000.0, 512);
    // Gives Decay in its own units, so a normalised 0.2 from the host appears as 20.
    const auto decay = [&] { return static_cast<double>(processor.getCurrentPresetValues(true)["Decay"]); };
    ASSERT_EQ(decay(), 50.0); // the program's Decay

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    // Needs no atomic: the audio thread writes it once before ending, and the test reads it after
    // join, which orders the two.
    std::size_t allocations = 0;
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        // Made inside the audio thread after the buffers, so that their set-up is left out while
        // the very first block is counted.
        const testsupport::ScopedAllocationCount count;
        for (long b = 0; !stop.load(); ++b) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, 0.3f * std::sin(0.01f * static_cast<float>(b * 512 + i)));
            processor.processBlock(buffer, midi);
            blocks.fetch_add(1);
            // A block of 512 frames lasts 10.67 ms at 48 kHz, so blocks come faster than in real
            // time, yet the pause leaves a gap in which a job can run.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        allocations = count.allocations();
    });
    const auto waitForBlocks = [&](long count) {
        // After 20 seconds the wait ends without an error, so a stuck audio thread fails a later
        // check instead of hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (blocks.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitForBlocks(5);
    processor.getParameters()[1]->setValue(0.2f); // the host's Decay: 20 %
    // Counts from the blocks played so far, so five more run after the change and the patch can
    // take it up.
    waitForBlocks(blocks.load() + 5);
    // The tolerance is for 0.2f, which is not exactly 0.2. From the thread's start to join only
    // EXPECT is used: a failing ASSERT would return with the thread still joinable, and its
    // destructor would end the process.
    EXPECT_NEAR(decay(), 20.0, 1e-4);
    processor.setCurrentProgram(0);
    // Read without waiting: the program has to be in force when setCurrentProgram returns. It is
    // also the one the processor started with, so the step from 20 back to 50 shows that choosing
    // it again still applies it.
    EXPECT_EQ(decay(), 50.0);
    // Keeps the audio running after the program change, so that an allocation it caused in a later
    // block would be counted.
    waitForBlocks(blocks.load() + 5);
    stop = true;
    audio.join();
    EXPECT_EQ(allocations, 0u) << "in " << blocks.load() << " blocks";
}

} // namespace

} // namespace plugin_test
