/*
 * Pins down the do-nothing patcher, the default event handlers of PatcherInterfaceImpl, and the
 * binding and destruction of patchers. The null patcher is run on real buffers and asked for its
 * fixed answers. The default handlers are checked through a recording patcher, whose call log
 * shows which parameter operation each event ends in.
 */
#include "runtime/NullPatcher.h"

#include "testsupport/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace patcher_interface_test {

namespace {

using namespace PRT;

TEST(NullPatcher, ZeroFillsOutputsWithoutReadingInputs)
{
    NullPatcher patcher;
    // The buffers start non-zero, so the zeros found later must have been written by process().
    std::vector<double> left(480, 1.0), right(480, -1.0), third(480, 0.5);
    double* outputs[] = {left.data(), right.data(), third.data()};
    patcher.process(nullptr, 2, outputs, 3, 480); // no inputs to read
    for (const auto* channel : {&left, &right, &third})
        for (double v : *channel)
            ASSERT_EQ(v, 0.0);
}

TEST(NullPatcher, OnlyTheGivenFramesAreWritten)
{
    NullPatcher patcher;
    std::vector<double> out(8, 1.0);
    double* outputs[] = {out.data()};
    // Five of the eight frames are requested, so the last three must keep their 1.0.
    patcher.process(nullptr, 0, outputs, 1, 5);
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0, 0, 1, 1, 1}));
}

TEST(NullPatcher, AnswersWithItsConstants)
{
    NullPatcher patcher;
    EXPECT_EQ(patcher.getNumParameters(), 0);
    EXPECT_EQ(patcher.getNumInputChannels(), 0u);
    EXPECT_EQ(patcher.getNumOutputChannels(), 2u);
    EXPECT_EQ(patcher.getNumMidiInputPorts(), 0u);
    EXPECT_STREQ(patcher.getParameterName(0), "");
    EXPECT_STREQ(patcher.tagToString(1), "");
    EXPECT_EQ(patcher.dataRefAt(0), nullptr);
    EXPECT_STREQ(patcher.messageInfoAt(3).name, "");
    EXPECT_EQ(patcher.probe(), nullptr);
    EXPECT_EQ(patcher.constrainParameterValue(0, 7.5), 7.5);
    EXPECT_FALSE(patcher.needsFixedBlockSize());
    EXPECT_EQ(patcher.maxBlockSize(), 0u);
    EXPECT_EQ(patcher.currentSampleRate(), 0.0);
    // Block size and sample rate are the two answers that change: both are zero until this call
    // stores them.
    patcher.prepareToProcess(48000, 512, false);
    EXPECT_EQ(patcher.maxBlockSize(), 512u);
    EXPECT_EQ(patcher.currentSampleRate(), 48000.0);
}

TEST(PatcherInterfaceImpl, DefaultsForwardToTheParameterOperations)
{
    testsupport::RecordingPatcher patcher(3);
    patcher.values[1] = 0.25;
    // The qualified name runs the base class version even where the recording class overrides it.
    // A bang sends the current value again, here the 0.25 stored above.
    patcher.PatcherInterfaceImpl::onParameterBang(1, 7);
    patcher.PatcherInterfaceImpl::onParameterEvent(2, 0.5, 8);
    patcher.PatcherInterfaceImpl::onNormalisedParameterEvent(0, 0.75, 9);
    EXPECT_EQ(patcher.calls, (std::vector<std::string>{"setParameterValue 1 0.25 7", "setParameterValue 2 0.5 8",
                                                       "setParameterValue 0 0.75 9"}));
    EXPECT_EQ(patcher.getNormalisedParameter(0), 0.75);
}

// Tells through a flag that it was deleted.
class WatchedPatcher : public testsupport::RecordingPatcher {
public:
    // Keeps a reference, so the flag must outlive the patcher.
    explicit WatchedPatcher(bool& deleted) : deleted_(deleted) {}
    ~WatchedPatcher() override { deleted_ = true; }

private:
    bool& deleted_;
};

TEST(PatcherInterface, DestroyDeletesAndIgnoresNoObject)
{
    bool deleted = false;
    // destroyPatcher() takes over the raw pointer, so nothing here may delete it again.
    destroyPatcher(new WatchedPatcher(deleted));
    EXPECT_TRUE(deleted);
    destroyPatcher(nullptr); // no object: nothing happens
}

TEST(PatcherInterface, BindingSetsEngineAndParentLinks)
{
    NullPatcher parent, child;
    child.setEngineAndPatcher(nullptr, &parent);
    EXPECT_EQ(child.patcherEventTargetLink(), static_cast<PatcherEventTarget*>(&parent));
    EXPECT_EQ(child.engineLink(), nullptr);
}

} // namespace

} // namespace patcher_interface_test
