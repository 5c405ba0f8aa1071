// The preset tree the audio thread fills and reads between blocks: it gives
// back what it was given, keeps the add-only rule, never throws or allocates
// once sized, and says when it ran out of room or was offered a kind it does
// not hold.
#include "runtime/FixedPresetTree.h"
#include "runtime/PatchStateJson.h"
#include "runtime/PatcherState.h"
#include "testsupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>

namespace fixed_preset_tree_test {

using namespace PRT;

namespace {

// A preset of every kind a preset's JSON form carries, nested as a patcher's
// is: parameter sub-states, child sub-states below "__sps", a state list,
// a list and a buffer (unless `withHeapValues` is false: the writer makes
// those on the heap).
void writePreset(PatcherStateInterface& state, double decay, bool withHeapValues = true)
{
    state.addString("__presetid", "prt");
    state.getSubState("Decay")->addDouble("value", decay);
    state.getSubState("Sphere_Lite")->addDouble("value", 1.0);
    PatcherStateInterface* children = state.getSubState("__sps");
    PatcherStateInterface* eq = children->getSubState("OUT")->getSubState("__sps")->getSubState("EQ");
    eq->addDouble("gain", -3.0);
    children->getSubStateAt("s", 0)->addDouble("gain", 0.25);
    children->getSubStateAt("s", 2)->addString("name", "third");
    if (!withHeapValues)
        return;
    eq->addList("bands", list{100.0, 0.5, -3.0});
    SerializedBuffer bytes(DataType{DataType::TypedArray, 1, 0.0}, 3);
    bytes.data[0] = 1;
    bytes.data[2] = 255;
    children->addBuffer("table", std::move(bytes));
}

std::string json(const PatcherState& state) { return serializePatcherState(state); }

} // namespace

TEST(FixedPresetTree, GivesBackWhatAPatcherWroteAndWhatItWasAssigned)
{
    PatcherState direct;
    writePreset(direct, 35.5);

    FixedPresetTree tree;
    writePreset(tree.root(), 35.5);
    EXPECT_FALSE(tree.overflowed());
    EXPECT_FALSE(tree.unsupported());
    PatcherState written;
    tree.copyTo(written);
    EXPECT_EQ(json(written), json(direct));

    FixedPresetTree assigned;
    ASSERT_TRUE(assigned.assign(direct));
    PatcherState copied;
    assigned.copyTo(copied);
    EXPECT_EQ(json(copied), json(direct));
    EXPECT_EQ(assigned.root().getSubState("Decay")->getDouble("value"), 35.5);
    EXPECT_STREQ(assigned.root().getString("__presetid"), "prt");
}

TEST(FixedPresetTree, AddOperationsInsertOnlyAndASubStateReplacesAnotherKind)
{
    FixedPresetTree tree;
    auto& root = tree.root();
    root.addDouble("value", 1.0);
    root.addDouble("value", 2.0);
    root.addString("value", "text");
    root.addString("name", "first");
    root.addString("name", "second");
    EXPECT_EQ(root.getDouble("value"), 1.0);
    EXPECT_STREQ(root.getString("name"), "first");

    root.addDouble("child", 3.0);
    root.getSubState("child")->addDouble("inner", 4.0);
    EXPECT_EQ(root.getSubState("child")->getDouble("inner"), 4.0);
    EXPECT_FALSE(root.getSubState("child")->isEmpty());
}

// A preset is outside input: a value of the wrong kind reads as nothing, on
// the audio thread, without an exception.
TEST(FixedPresetTree, ReadsOfMissingKeysOrOtherKindsGiveNothingAndNeverThrow)
{
    FixedPresetTree tree;
    auto& root = tree.root();
    root.addString("text", "12");
    root.addFloat("single", 0.5f);
    root.addDouble("double", 0.25);
    EXPECT_NO_THROW({
        EXPECT_EQ(root.getDouble("text"), 0.0);
        EXPECT_EQ(root.getDouble("missing"), 0.0);
        EXPECT_EQ(root.getUInt64("double"), 0u);
        EXPECT_STREQ(root.getString("double"), "");
        EXPECT_TRUE(root.getList("text").empty());
    });
    EXPECT_EQ(root.findNumber("text"), std::nullopt);
    EXPECT_EQ(root.findNumber("missing"), std::nullopt);
    EXPECT_EQ(root.findNumber("single"), 0.5);
    EXPECT_EQ(root.findNumber("double"), 0.25);
    // The read-only form finds nothing to create: an empty node.
    const PatcherStateInterface& readOnly = root;
    EXPECT_TRUE(readOnly.getSubState("missing")->isEmpty());
    EXPECT_FALSE(root.containsValue("missing"));
}

TEST(FixedPresetTree, KindsThatPointToObjectsAreRefused)
{
    FixedPresetTree tree;
    int object = 0;
    tree.root().addPointer("pointer", &object);
    EXPECT_TRUE(tree.unsupported());
    EXPECT_FALSE(tree.root().containsValue("pointer"));

    PatcherState source;
    source.addDouble("value", 1.0);
    source.getSubState("child")->addPointer("pointer", &object);
    FixedPresetTree assigned;
    EXPECT_FALSE(assigned.assign(source));
    EXPECT_TRUE(assigned.root().isEmpty());
}

// Out of room the tree keeps what it had, drops the rest and says so; twice
// the room takes it all.
TEST(FixedPresetTree, AFullTreeSaysSoAndGrowsForTheNextTry)
{
    FixedPresetTree tree;
    tree.reserve({4, 3, 64, 0, 0});
    writePreset(tree.root(), 1.0);
    EXPECT_TRUE(tree.overflowed());
    EXPECT_EQ(tree.root().getSubState("Decay")->getDouble("value"), 1.0);

    PatcherState direct;
    writePreset(direct, 1.0);
    for (int attempt = 0; attempt < 8 && tree.overflowed(); ++attempt) {
        tree.reserve(tree.grown());
        writePreset(tree.root(), 1.0);
    }
    ASSERT_FALSE(tree.overflowed());
    PatcherState copied;
    tree.copyTo(copied);
    EXPECT_EQ(json(copied), json(direct));
}

// What the audio thread does with it, once sized: clear, fill, read.
TEST(FixedPresetTree, FillingAndReadingASizedTreeAllocateNothing)
{
    FixedPresetTree tree;
    PatcherState source;
    writePreset(source, 12.0, false);
    ASSERT_TRUE(tree.assign(source));
    testsupport::ScopedAllocationCount count;
    for (int round = 0; round < 10; ++round) {
        EXPECT_EQ(tree.root().getSubState("Decay")->getDouble("value"), 12.0);
        EXPECT_EQ(tree.root().getSubState("__sps")->getSubStateAt("s", 0)->getDouble("gain"), 0.25);
        EXPECT_TRUE(tree.root().getSubState("absent")->isEmpty());
        tree.clear();
        writePreset(tree.root(), 12.0, false);
    }
    EXPECT_EQ(count.allocations(), 0u);
}

} // namespace fixed_preset_tree_test
