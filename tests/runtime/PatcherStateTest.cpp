/*
 * Checks the keyed value store PatcherState, the ValueHolder that keeps each entry, and the two
 * dummy variants. Values go in through add operations that never overwrite, and come out by typed
 * getters, by take operations that move ownership out, or by sub-state reads that may create what
 * they look for. Many tests use deletion counters, pointer identity or the count of live heap
 * blocks to show who owns an object at each step. The dummy state is held to the same interface,
 * but keeps nothing and leaves moved-in values with the caller.
 */
#include "runtime/PatcherState.h"
#include "runtime/ExternalDataRef.h"

#include "testsupport/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace patcher_state_test {

using namespace PRT;

namespace {

// A processing object that reports its deletion.
class DeletionProbe : public testsupport::RecordingPatcher {
public:
    // The counter is held by reference and must outlive every probe, including those owned by a
    // state or a holder.
    explicit DeletionProbe(int& deletions) : deletions_(deletions) {}
    ~DeletionProbe() override { ++deletions_; }

private:
    int& deletions_;
};

// Runs the callable and returns the text of the std::bad_variant_access it throws. Any other
// exception type passes through and fails the calling test, so a match proves the type as well as
// the text.
template <typename F>
std::string badAccessText(F&& f)
{
    try {
        f();
    } catch (const std::bad_variant_access& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(PatcherState, AddOperationsInsertOnly)
{
    PatcherState state;
    state.addDouble("value", 1.0);
    // The key is taken from here on, so this and the next two adds are dropped, even those of
    // another type. The entry stays the double 1.0.
    state.addDouble("value", 2.0);
    state.addFloat("value", 3.0f);
    state.addString("value", "text");
    EXPECT_EQ(state.getDouble("value"), 1.0);
    EXPECT_EQ(state.size(), 1u);
}

TEST(PatcherState, AddProcessObjectUnderExistingKeyDeletesTheObjectPassedIn)
{
    int deletions = 0;
    PatcherState state;
    ProcessObjectPtr first = std::make_unique<DeletionProbe>(deletions);
    ProcessInterface* kept = first.get();
    state.addProcessObject("obj", std::move(first));
    ProcessObjectPtr second = std::make_unique<DeletionProbe>(deletions);
    // The caller's pointer is emptied although the key is taken: the rejected object is consumed
    // and deleted, while the first one stays stored.
    state.addProcessObject("obj", std::move(second));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(deletions, 1);

    // Taking moves the pointer out but leaves the entry in place. It still has the ProcessObject
    // kind and now holds null, which is what a second take returns.
    ProcessObjectPtr taken = state.takeProcessObject("obj");
    EXPECT_EQ(taken.get(), kept);
    EXPECT_EQ(state.takeProcessObject("obj"), nullptr);
    EXPECT_EQ(state.findValue("obj")->getType(), ValueType::ProcessObject);
    // The state no longer owns the first object, so its deletion, the second one counted, happens
    // here.
    taken.reset();
    EXPECT_EQ(deletions, 2);
}

TEST(PatcherState, MovedInBufferUnderExistingKeyIsReleasedAndCallerLeftEmpty)
{
    PatcherState state;
    // The two buffers differ in type and size (4 against 8), so the checks below can tell which
    // one was kept.
    state.addBuffer("b", SerializedBuffer(DataType{DataType::TypedArray, 0, 0}, 4));
    SerializedBuffer other(DataType{}, 8);
    state.addBuffer("b", std::move(other));
    EXPECT_EQ(other.data, nullptr);
    EXPECT_EQ(other.size, 0u);
    EXPECT_EQ(state.getBuffer("b").size, 4u);
    EXPECT_EQ(state.getBuffer("b").type.type, DataType::TypedArray);
}

TEST(PatcherState, CreatingGetSubStateReplacesAnyOtherValue)
{
    PatcherState state;
    state.addDouble("x", 3.0);
    // On a non-const state this read creates: the double under the key is discarded and an empty
    // sub-state takes its place. Code that only wants to look must use the const overload.
    PatcherStateInterface* sub = state.getSubState("x");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isEmpty());
    EXPECT_EQ(state.findValue("x")->getType(), ValueType::SubState);
    EXPECT_THROW(state.getDouble("x"), std::bad_variant_access);
    // A second call returns the same sub-state.
    sub->addDouble("value", 2.5);
    // Once the entry holds a sub-state, the creating read returns it untouched, so the earlier
    // pointer stays good and the value written through it is visible.
    EXPECT_EQ(state.getSubState("x"), sub);
    EXPECT_EQ(state.getSubState("x")->getDouble("value"), 2.5);
}

TEST(PatcherState, ReadOnlyGetSubStateNeedsAnExistingSubState)
{
    PatcherState state;
    // The const reference selects the read-only overloads, which throw for an absent key instead
    // of inserting one.
    const PatcherState& ro = state;
    EXPECT_THROW(ro.getSubState("missing"), std::out_of_range);
    EXPECT_FALSE(state.containsValue("missing"));
    state.addDouble("number", 1.0);
    // A key that exists with another kind fails differently from a missing key: bad_variant_access
    // rather than out_of_range.
    EXPECT_EQ(badAccessText([&] { ro.getSubState("number"); }), "bad_variant_access");
    state.getSubState("sub")->addDouble("value", 4.0);
    EXPECT_EQ(ro.getSubState("sub")->getDouble("value"), 4.0);

    EXPECT_THROW(ro.getSubStateAt("missing", 0), std::out_of_range);
    EXPECT_THROW(ro.getSubStateAt("number", 0), std::bad_variant_access);
    state.getSubStateAt("list", 0);
    // Reading a missing element of an existing list still creates it.
    EXPECT_TRUE(ro.getSubStateAt("list", 3)->isEmpty());
    // The list holds the indices 0 and 3 alone. The gap is not filled, so the size is 2 and not 4.
    EXPECT_EQ(state.findValue("list")->getStateListSize(), 2u);
}

TEST(PatcherState, TypedGetterOnMissingKeyThrowsAndLeavesAnEmptyEntry)
{
    PatcherState state;
    // The getter inserts an empty entry for the unknown key before the type check throws. The key
    // therefore counts as present afterwards, so a getter is no way to test for existence;
    // containsValue() and findValue() are.
    EXPECT_EQ(badAccessText([&] { state.getDouble("value"); }), "bad_variant_access");
    EXPECT_TRUE(state.containsValue("value"));
    EXPECT_FALSE(state.isEmpty());
    EXPECT_EQ(state.findValue("value")->getType(), ValueType::Empty);
}

TEST(PatcherState, TypedGettersThrowOnEveryOtherKind)
{
    PatcherState state;
    state.addFloat("f", 0.5f);
    state.addString("s", "prt");
    state.addUInt32("u", 7);
    EXPECT_EQ(state.getFloat("f"), 0.5f);
    EXPECT_EQ(badAccessText([&] { state.getDouble("f"); }), "bad_variant_access"); // a float is not a double
    EXPECT_STREQ(state.getString("s"), "prt");
    EXPECT_THROW(state.getFloat("s"), std::bad_variant_access);
    EXPECT_THROW(state.getUInt64("u"), std::bad_variant_access);
    EXPECT_THROW(state.getBool("u"), std::bad_variant_access);
    EXPECT_THROW(state.getList("u"), std::bad_variant_access);
    EXPECT_THROW(state.getDataRef("u"), std::bad_variant_access);
    EXPECT_THROW(state.getBuffer("u"), std::bad_variant_access);
    // Taking checks the kind as strictly as reading does. None of the failed calls disturbs the
    // entry, which still reads 7 below.
    EXPECT_THROW(state.takeMemoryBlock("u"), std::bad_variant_access);
    EXPECT_EQ(state.getUInt32("u"), 7u);
}

TEST(PatcherState, GetSubStateAtOnFreshStateMakesAListOfTheOneIndexRead)
{
    PatcherState state;
    // State lists are keyed by index and not packed: asking for index 5 first creates that one
    // element, so the size is 1 and the first key is 5.
    PatcherStateInterface* element = state.getSubStateAt("list", 5);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->isEmpty());
    const ValueHolder* held = state.findValue("list");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->getType(), ValueType::StateList);
    EXPECT_EQ(held->getStateListSize(), 1u);
    const StateListMap& elements = *held->get<StateListSharedPtr>();
    EXPECT_EQ(elements.begin()->first, 5u);
    EXPECT_EQ(state.getSubStateAt("list", 5), element);
}

TEST(PatcherState, ReadingIndicesZeroToNMinusOneFillsNEmptySubStates)
{
    PatcherState state;
    state.addDouble("list", 1.0); // replaced by a state list on the first creating read
    for (std::uint64_t i = 0; i < 4; ++i)
        state.getSubStateAt("list", i)->addDouble("value", static_cast<double>(i));
    // Size and highest index agree here because the indices 0 to 3 were all touched, without a
    // gap.
    EXPECT_EQ(state.findValue("list")->getStateListSize(), 4u);
    for (std::uint64_t i = 0; i < 4; ++i)
        EXPECT_EQ(state.getSubStateAt("list", i)->getDouble("value"), static_cast<double>(i));
}

TEST(PatcherState, StateListsAndSubStatesAreSharedBetweenHolders)
{
    ValueHolder a;
    a.toSubStateAt(0).addDouble("value", 1.0);
    // Copies the shared pointer and not the map, so both holders work on one list. The element
    // that b adds at index 1 brings the size seen through a to 2.
    ValueHolder b(a.get<StateListSharedPtr>());
    b.toSubStateAt(1);
    EXPECT_EQ(a.getStateListSize(), 2u);
    EXPECT_EQ(&a.toSubStateAt(0), &b.toSubStateAt(0));
    // A holder of any other kind reports a list size of zero instead of throwing.
    EXPECT_EQ(ValueHolder(2.0).getStateListSize(), 0u);
}

TEST(PatcherState, TakeMemoryBlockTwiceGivesThePointerThenNothing)
{
    PatcherState state;
    MemoryBlockPtr block(allocateZeroedBlock(16));
    void* raw = block.get();
    state.addMemoryBlock("m", std::move(block));
    // Ownership went into the state with the move, leaving the caller's pointer null.
    EXPECT_EQ(block, nullptr);
    MemoryBlockPtr first = state.takeMemoryBlock("m");
    EXPECT_EQ(first.get(), raw);
    // The first take left a null pointer in the entry, so a second one yields null and does not
    // throw. The kind stays MemoryBlock.
    EXPECT_EQ(state.takeMemoryBlock("m"), nullptr);
    EXPECT_EQ(state.findValue("m")->getType(), ValueType::MemoryBlock);
}

TEST(PatcherState, ReferenceKindsAreReturnedByReference)
{
    PatcherState state;
    DataRef ref;
    ref.setName("delay");
    ref.setRequestedSize(64);
    ref.allocate();
    // The address is noted before the move, to show that the stored reference owns the very same
    // memory and that no copy was made.
    char* data = ref.getData();
    state.addDataRef("ref", std::move(ref));
    EXPECT_EQ(ref.getData(), nullptr);
    EXPECT_EQ(state.getDataRef("ref").getData(), data);
    EXPECT_STREQ(state.getDataRef("ref").getName(), "delay");

    state.addBlockRecord("rec", BlockRecord(1, 2, allocateZeroedBlock(8), 4));
    EXPECT_EQ(state.getBlockRecord("rec").second, 2u);
    EXPECT_NE(state.getBlockRecord("rec").block, nullptr);

    list values{1.0, 2.0};
    state.addList("l", values);
    // Assigning to a plain list makes an independent copy. The push below lengthens the copy to 3
    // while the stored list keeps its 2 elements.
    list copy = state.getList("l");
    copy.push(3.0);
    EXPECT_EQ(state.getList("l").length(), 2u);

    int target = 0;
    state.addPointer("p", &target);
    EXPECT_EQ(state.getPointer("p"), &target);
    state.addRawValue("raw", RawValue{0xdeadbeefULL});
    EXPECT_EQ(state.getRawValue("raw").word, 0xdeadbeefULL);
    state.addBool("b", true);
    EXPECT_TRUE(state.getBool("b"));
    // This value needs 41 bits, so any narrowing to 32 bits on the way would turn it into 0.
    state.addUInt64("u64", 1ULL << 40);
    EXPECT_EQ(state.getUInt64("u64"), 1ULL << 40);
}

TEST(PatcherState, KeysAreExactBytes)
{
    PatcherState state;
    state.addDouble("Decay", 1.0);
    state.addDouble("decay", 2.0);
    state.addDouble("", 3.0);
    EXPECT_EQ(state.getDouble("Decay"), 1.0);
    EXPECT_EQ(state.getDouble("decay"), 2.0);
    EXPECT_EQ(state.getDouble(""), 3.0);
    // Neither case nor trailing spaces are normalised: "Decay" and "decay" are separate entries,
    // and "Decay " matches neither.
    EXPECT_FALSE(state.containsValue("Decay "));
}

TEST(PatcherState, EntryIterationVisitsEveryEntryOnce)
{
    PatcherState state;
    state.addDouble("a", 1.0);
    state.addString("b", "x");
    // The creating read alone is enough to make an entry, so "c" is expected in the iteration.
    state.getSubState("c");
    std::set<std::string> keys;
    for (const auto& [key, value] : state)
        keys.insert(std::string(key.view()));
    EXPECT_EQ(keys, (std::set<std::string>{"a", "b", "c"}));
    EXPECT_EQ(state.size(), 3u);
}

TEST(ValueHolder, ClassificationCodesOfTheSeventeenKinds)
{
    int deletions = 0;
    int target = 0;
    struct Case {
        ValueHolder value;
        int code;
    };
    // The row order matters: each row's position must equal the index of its alternative in the
    // variant, while the second column is the separate code from getType(). The raw value, for
    // example, sits at index 3 but has code 14. A new kind needs a row at its variant position.
    Case cases[] = {
        {ValueHolder(), 0},
        {ValueHolder(1.0f), 1},
        {ValueHolder(1.0), 2},
        {ValueHolder(RawValue{1}), 14},
        {ValueHolder(std::uint32_t{1}), 12},
        {ValueHolder(true), 13},
        {ValueHolder(ProcessObjectPtr(std::make_unique<DeletionProbe>(deletions))), 3},
        {ValueHolder(std::make_shared<PatcherState>()), 4},
        {ValueHolder(static_cast<void*>(&target)), 17},
        {ValueHolder(std::make_shared<StateListMap>()), 5},
        {ValueHolder(list{1.0}), 7},
        {ValueHolder(DataRef()), 8},
        {ValueHolder(BlockRecord()), 9},
        {ValueHolder(MemoryBlockPtr(allocateZeroedBlock(4))), 10},
        {ValueHolder("text"), 11},
        {ValueHolder(std::uint64_t{1}), 15},
        {ValueHolder(SerializedBuffer(DataType{}, 2)), 16},
    };
    std::set<int> seen;
    for (std::size_t kind = 0; kind < std::size(cases); ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(cases[kind].value.storage().index(), kind);
        EXPECT_EQ(static_cast<int>(cases[kind].value.getType()), cases[kind].code);
        seen.insert(cases[kind].code);
    }
    // Seventeen distinct codes mean that no two kinds share one. They run from 0 to 17 with 6 left
    // unused.
    EXPECT_EQ(seen.size(), 17u);
    EXPECT_EQ(seen.count(6), 0u);
}

TEST(ValueHolder, ReplacingTheContentReleasesIt)
{
    int deletions = 0;
    ValueHolder held(ProcessObjectPtr(std::make_unique<DeletionProbe>(deletions)));
    // Assigning a new value destroys the old content at once, so the owned object is deleted here
    // and not at the end of the test.
    held = ValueHolder(2.0);
    EXPECT_EQ(deletions, 1);

    auto sub = std::make_shared<PatcherState>();
    ValueHolder shared(sub);
    EXPECT_EQ(sub.use_count(), 2);
    // Only the holder's share is given up. The local pointer keeps the old state alive, so the
    // count drops from 2 to 1.
    shared.toSubStateAt(0); // a sub-state is replaced by a state list
    EXPECT_EQ(sub.use_count(), 1);
}

TEST(ValueHolder, TypedAccessFailsLikeTheGetters)
{
    ValueHolder held(1.5);
    EXPECT_EQ(held.get<double>(), 1.5);
    // Access needs the exact stored type; a double is not converted to float.
    EXPECT_EQ(badAccessText([&] { held.get<float>(); }), "bad_variant_access");
    EXPECT_TRUE(held.holds<double>());
}

TEST(DummyPreset, IsAStateThatSaysItIsADummy)
{
    DummyPreset dummy;
    PatcherState plain;
    EXPECT_TRUE(dummy.isDummy());
    EXPECT_FALSE(plain.isDummy());
    EXPECT_TRUE(dummy.isEmpty());
    dummy.addDouble("value", 1.0);
    EXPECT_EQ(dummy.getDouble("value"), 1.0);
    // Shows that the answer comes from the object created and not from the type of the pointer it
    // is held by.
    PatcherStateSharedPtr shared = std::make_shared<DummyPreset>();
    EXPECT_TRUE(shared->isDummy());
}

TEST(PatcherStateDummy, StoresNothingAndReadsZero)
{
    PatcherStateDummy dummy;
    PatcherStateInterface& state = dummy;
    state.addDouble("value", 1.0);
    EXPECT_EQ(state.getDouble("value"), 0.0);
    EXPECT_EQ(state.getFloat("value"), 0.0f);
    EXPECT_TRUE(state.isEmpty());
    EXPECT_FALSE(state.containsValue("value"));
    // The dummy hands itself out as every sub-state, so nested reads and writes can be chained
    // without a null check and still store nothing.
    EXPECT_EQ(state.getSubState("anything"), &dummy);
    EXPECT_EQ(std::as_const(dummy).getSubState("anything"), &dummy);
    EXPECT_EQ(state.getSubStateAt("list", 3), &dummy);
    EXPECT_EQ(std::as_const(dummy).getSubStateAt("list", 3), &dummy);
    EXPECT_EQ(state.getUInt32("k"), 0u);
    EXPECT_EQ(state.getUInt64("k"), 0u);
    EXPECT_EQ(state.getRawValue("k").word, 0u);
    EXPECT_FALSE(state.getBool("k"));
    EXPECT_EQ(state.getPointer("k"), nullptr);
    EXPECT_EQ(state.takeProcessObject("k"), nullptr);
    EXPECT_EQ(state.takeMemoryBlock("k"), nullptr);
    EXPECT_TRUE(state.getList("k").empty());
    EXPECT_STREQ(state.getString("k"), "");
    EXPECT_EQ(state.getDataRef("k").getData(), nullptr);
    // Both keys yield the same object, so the returned reference says nothing about the key and
    // must not be used to keep per-key data.
    EXPECT_EQ(&state.getDataRef("a"), &state.getDataRef("b"));
    EXPECT_EQ(state.getBuffer("k").size, 0u);
    EXPECT_EQ(state.getBlockRecord("k").block, nullptr);
}

TEST(PatcherStateDummy, MovedInValuesStayWithTheCaller)
{
    PatcherStateDummy dummy;
    int deletions = 0;
    ProcessObjectPtr object = std::make_unique<DeletionProbe>(deletions);
    dummy.addProcessObject("o", std::move(object));
    // std::move is only a cast, and the dummy takes nothing from the reference it gets. The caller
    // still owns the object, unlike with PatcherState, which empties the pointer even when it
    // rejects the object.
    EXPECT_NE(object, nullptr);
    SerializedBuffer buffer(DataType{}, 4);
    dummy.addBuffer("b", std::move(buffer));
    EXPECT_NE(buffer.data, nullptr);
    MemoryBlockPtr block(allocateZeroedBlock(4));
    dummy.addMemoryBlock("m", std::move(block));
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(deletions, 0);
}

TEST(PatcherState, DestroyingAndDiscardingReleaseEveryHeapBlock)
{
    // The counter covers blocks that may exist before this test, so the checks compare against
    // this starting value.
    const auto blocksBefore = liveHeapBlocks();
    {
        PatcherState state;
        // One run allocates five counted blocks: the data of the reference, the record's block,
        // the memory block, the buffer, and the buffer inside the list element.
        auto addAll = [&state] {
            DataRef ref;
            ref.setRequestedSize(32);
            ref.allocate();
            state.addDataRef("ref", std::move(ref));
            state.addBlockRecord("rec", BlockRecord(0, 0, allocateZeroedBlock(8), 0));
            state.addMemoryBlock("mem", MemoryBlockPtr(allocateZeroedBlock(8)));
            state.addBuffer("buf", SerializedBuffer(DataType{}, 8));
            state.getSubStateAt("list", 0)->addBuffer("inner", SerializedBuffer(DataType{}, 8));
        };
        addAll();
        EXPECT_EQ(liveHeapBlocks(), blocksBefore + 5);
        addAll(); // every key exists: the second set is released at once
        EXPECT_EQ(liveHeapBlocks(), blocksBefore + 5);
        // Taking hands the block over without freeing or copying it, so the count stays the same.
        // The local pointer releases it when the scope ends, and the state releases the other
        // four.
        MemoryBlockPtr taken = state.takeMemoryBlock("mem");
        EXPECT_EQ(liveHeapBlocks(), blocksBefore + 5);
    }
    EXPECT_EQ(liveHeapBlocks(), blocksBefore);

    // A borrowed data block is left to its lender.
    char lent[8] = {};
    {
        DataRef ref;
        // setData() lends the stack array to the reference. The state later owns the reference but
        // not the bytes, so destroying it must not free them.
        ExternalDataRef(0, &ref).setData(lent, sizeof lent);
        PatcherState state;
        state.addDataRef("ref", std::move(ref));
    }
    EXPECT_EQ(liveHeapBlocks(), blocksBefore);
}

} // namespace patcher_state_test
