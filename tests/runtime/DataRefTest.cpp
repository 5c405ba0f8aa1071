/*
 * Exercises the byte block at the bottom of the external-data layer, together with the views and
 * records that work on it. A DataRef keeps a requested size apart from the size in use and the
 * allocated size, and a request takes effect only when allocate runs, directly or through a view.
 * The views turn bytes into 8-byte elements or frames, while ExternalDataRef swaps in blocks lent
 * by a caller. Ownership decides how a block ends: owned ones are freed, lent ones go back through
 * the release callback. Many tests compare liveHeapBlocks with a count taken at their start, so
 * only the difference matters.
 */
#include "runtime/DataRef.h"
#include "runtime/ExternalDataRef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace data_ref_test {

using namespace PRT;

namespace {

// True for zero bytes as well, so callers check the size separately. The caller must make sure
// that all the given bytes are readable.
bool allZero(const char* data, std::uint64_t bytes)
{
    for (std::uint64_t i = 0; i < bytes; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

// A view that reports its deletion.
class CountedBuffer : public Float64Buffer {
public:
    CountedBuffer(DataRef& ref, int& deletions) : Float64Buffer(ref), deletions_(deletions) {}
    ~CountedBuffer() override { ++deletions_; }

private:
    // The destructor writes through this reference, so the counter has to outlive the view.
    int& deletions_;
};

} // namespace

TEST(DataRef, DefaultIsUnboundAndEmpty)
{
    DataRef ref;
    EXPECT_EQ(ref.getName(), nullptr);
    EXPECT_EQ(ref.getFile(), nullptr);
    EXPECT_EQ(ref.getKind(), nullptr);
    EXPECT_EQ(ref.getData(), nullptr);
    EXPECT_EQ(ref.getSize(), 0u);
    EXPECT_EQ(ref.getRequestedSize(), 0u);
    EXPECT_EQ(ref.getAllocatedSize(), 0u);
    EXPECT_FALSE(ref.isTouched());
    EXPECT_FALSE(ref.isOwned());
    EXPECT_FALSE(ref.isFresh());
    EXPECT_FALSE(ref.isInternal());
    EXPECT_EQ(ref.getIndex(), -1);
    EXPECT_EQ(ref.getType().type, DataType::Untyped);
}

TEST(DataRef, RequestedSizeZeroAllocatesNothing)
{
    DataRef ref;
    // With nothing requested there is no block, so neither the owned nor the fresh flag gets set.
    ref.allocate();
    EXPECT_EQ(ref.getData(), nullptr);
    EXPECT_FALSE(ref.isOwned());
    EXPECT_FALSE(ref.isFresh());
}

TEST(DataRef, FirstAllocationIsFreshZeroFilledAndOwned)
{
    const auto blocksBefore = liveHeapBlocks();
    {
        DataRef ref;
        ref.setRequestedSize(64);
        ref.allocate();
        ASSERT_NE(ref.getData(), nullptr);
        EXPECT_TRUE(ref.isFresh());
        EXPECT_TRUE(ref.isOwned());
        EXPECT_EQ(ref.getSize(), 64u);
        EXPECT_EQ(ref.getAllocatedSize(), 64u);
        EXPECT_TRUE(allZero(ref.getData(), 64));
        // One allocation adds exactly one live block, and leaving the scope takes it away again.
        EXPECT_EQ(liveHeapBlocks(), blocksBefore + 1);
    }
    EXPECT_EQ(liveHeapBlocks(), blocksBefore);
}

TEST(DataRef, SmallerRequestReusesTheBlockAndRegrowingZeroesTheNewlyUsedBytes)
{
    DataRef ref;
    ref.setRequestedSize(64);
    ref.allocate();
    char* block = ref.getData();
    // A non-zero pattern makes stale bytes visible; without it the zero check further down could
    // pass on memory that nobody cleared.
    std::memset(block, 0x5a, 64);

    ref.setRequestedSize(16);
    ref.allocate();
    EXPECT_EQ(ref.getData(), block);
    EXPECT_EQ(ref.getSize(), 16u);
    EXPECT_EQ(ref.getAllocatedSize(), 64u);

    // The first allocation set the flag. Clearing it here lets the last check show that reuse in
    // place does not set it again.
    ref.setFresh(false);
    ref.setRequestedSize(48);
    ref.allocate();
    EXPECT_EQ(ref.getData(), block); // still reused in place
    EXPECT_EQ(ref.getSize(), 48u);
    EXPECT_EQ(block[15], 0x5a); // bytes in use survive
    // Going from 16 to 48 bytes brings bytes 16 to 47 back into use, 32 in all. They still held
    // the pattern, so allocate must have cleared them.
    EXPECT_TRUE(allZero(block + 16, 32));
    EXPECT_FALSE(ref.isFresh());
}

TEST(DataRef, LargerRequestGrowsIntoANewBlockCarryingTheBytesInUse)
{
    const auto blocksBefore = liveHeapBlocks();
    DataRef ref;
    ref.setRequestedSize(16);
    ref.allocate();
    EXPECT_TRUE(ref.isFresh());
    std::memset(ref.getData(), 0x11, 16);

    ref.setRequestedSize(40);
    ref.allocate();
    // The flag was true after the first allocation, so growing clears it: the new block carries
    // old contents and does not count as fresh.
    EXPECT_FALSE(ref.isFresh());
    EXPECT_EQ(ref.getSize(), 40u);
    EXPECT_EQ(ref.getAllocatedSize(), 40u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ref.getData()[i], 0x11);
    // Of the 40 bytes, 16 were copied and the other 24 start at zero.
    EXPECT_TRUE(allZero(ref.getData() + 16, 24));
    EXPECT_EQ(liveHeapBlocks(), blocksBefore + 1); // the old block was freed
}

TEST(DataRef, MoveAssignmentTransfersTheBlockAndFreesTheDestinationsOwn)
{
    const auto blocksBefore = liveHeapBlocks();
    DataRef source;
    source.setName("src");
    source.setKind("buffer~");
    source.setIndex(3);
    source.setInternal(true);
    source.setRequestedSize(32);
    source.allocate();
    char* sourceBlock = source.getData();

    DataRef destination;
    destination.setRequestedSize(8);
    destination.allocate();
    // The source is still fresh from its own allocation, so the two flags now differ and the check
    // after the move can tell which one survived.
    destination.setFresh(false);
    EXPECT_EQ(liveHeapBlocks(), blocksBefore + 2);

    destination = std::move(source);
    EXPECT_EQ(liveHeapBlocks(), blocksBefore + 1); // the destination's old block did not leak
    EXPECT_EQ(destination.getData(), sourceBlock);
    EXPECT_STREQ(destination.getName(), "src");
    EXPECT_STREQ(destination.getKind(), "buffer~");
    EXPECT_EQ(destination.getIndex(), 3);
    EXPECT_TRUE(destination.isOwned());
    EXPECT_TRUE(destination.isInternal());
    EXPECT_FALSE(destination.isFresh()); // the destination's own flag stays
    EXPECT_EQ(destination.getSize(), 32u);

    // The moved-from reference is back to its unbound state, with index -1 and no ownership, so
    // its destructor has no block to free.
    EXPECT_EQ(source.getName(), nullptr);
    EXPECT_EQ(source.getKind(), nullptr);
    EXPECT_EQ(source.getData(), nullptr);
    EXPECT_EQ(source.getSize(), 0u);
    EXPECT_EQ(source.getRequestedSize(), 0u);
    EXPECT_EQ(source.getAllocatedSize(), 0u);
    EXPECT_FALSE(source.isOwned());
    EXPECT_EQ(source.getIndex(), -1);

    // A move that emptied its source without noticing that both sides are the same object would
    // lose the block here.
    destination = std::move(destination); // self-assignment keeps everything
    EXPECT_EQ(destination.getData(), sourceBlock);
}

TEST(DataRef, BorrowedBlockIsLeftToItsLender)
{
    // Created before the count is taken, so the vector's own storage cannot show up in the
    // difference.
    std::vector<char> lender(32, 7);
    const auto blocksBefore = liveHeapBlocks();
    {
        DataRef ref;
        ExternalDataRef record(0, &ref);
        record.setData(lender.data(), lender.size());
        EXPECT_FALSE(ref.isOwned());
        // Growing a borrowed block allocates afresh without copying.
        ref.setRequestedSize(64);
        ref.allocate();
        // Growth of an owned block clears this flag, but here no bytes were carried over. All 64
        // bytes are zero although the lender's block was full of sevens.
        EXPECT_TRUE(ref.isFresh());
        EXPECT_TRUE(ref.isOwned());
        EXPECT_TRUE(allZero(ref.getData(), 64));
    }
    EXPECT_EQ(liveHeapBlocks(), blocksBefore);
    EXPECT_EQ(lender[0], 7);
}

// The constructor fills in a type only where there is none: an untyped reference becomes 64-bit
// audio with no channels at 44100, while one already typed keeps its type, even a 32-bit one.
TEST(Float64Buffer, TypesAnUntypedReferenceAndReportsNoFramesWithoutChannels)
{
    DataRef ref;
    ref.setRequestedSize(80);
    ref.allocate();
    Float64Buffer view(ref);
    EXPECT_EQ(ref.getType(), (DataType{DataType::Float64AudioBuffer, 0, 44100.0}));
    EXPECT_EQ(view.getChannels(), 0u);
    // The reference holds 80 bytes, but with zero channels a frame has no size, so the frame count
    // is zero rather than a division by zero.
    EXPECT_EQ(view.getSize(), 0u);
    EXPECT_EQ(view.getRequestedChannels(), 0u);
    // Creating a view does not count as a reference; only DataViewRef handles do. That is why
    // these tests can keep views on the stack.
    EXPECT_EQ(view.getReferenceCount(), 0);

    DataRef typed;
    typed.setType(DataType{DataType::Float32AudioBuffer, 2, 48000.0});
    Float64Buffer other(typed);
    EXPECT_EQ(typed.getType(), (DataType{DataType::Float32AudioBuffer, 2, 48000.0}));
    EXPECT_EQ(other.getChannels(), 2u);
}

TEST(Float64Buffer, RefreshWithoutChannelRequestAllocatesNothing)
{
    DataRef ref;
    ref.setRequestedSize(80);
    Float64Buffer view(ref);
    // 80 bytes are requested, yet without a channel request they stay unallocated. The view still
    // returns itself, so the result can be assigned to a handle.
    EXPECT_EQ(view.refresh(), &view);
    EXPECT_EQ(ref.getData(), nullptr);
}

TEST(Float64Buffer, RefreshAllocatesTheRequestedFramesOfADelayLine)
{
    DataRef ref;
    ref.setName("delaytilde_03_del_bufferobj");
    ref.setKind("buffer~");
    Float64Buffer view(ref);
    // What a delay line's set-up does: ask for room without allocating.
    ref.requestSizeAtLeast(10 * 8);
    ref.requestSizeAtLeast(4 * 8); // a smaller request does not lower it
    view.setRequestedChannels(1);
    EXPECT_EQ(ref.getData(), nullptr);
    view.refresh();
    EXPECT_EQ(view.getChannels(), 1u);
    // 80 bytes divided by one channel of 8-byte samples gives 10 frames.
    EXPECT_EQ(view.getSize(), 10u);
    EXPECT_EQ(view.getSamples(), reinterpret_cast<double*>(ref.getData()));
    EXPECT_TRUE(ref.isFresh());
    for (std::uint64_t i = 0; i < 10; ++i)
        EXPECT_EQ(view[i], 0.0);
}

TEST(Float64Buffer, RefreshWithChangedChannelRequestZeroesTheBlock)
{
    DataRef ref;
    Float64Buffer view(ref);
    view.setRequestedChannels(1);
    ref.setRequestedSize(4 * 8);
    view.refresh();
    view[0] = 1.0;
    view[3] = 2.0;
    // The byte request stays at 32, so two channels leave 32 / (2 * 8) = 2 frames. The old samples
    // would mean something else in the new layout, so refresh clears them instead of keeping them.
    view.setRequestedChannels(2);
    view.refresh();
    EXPECT_EQ(view.getChannels(), 2u);
    EXPECT_EQ(view.getSize(), 2u);
    for (std::uint64_t i = 0; i < 4; ++i)
        EXPECT_EQ(view[i], 0.0);
}

TEST(Float64Buffer, SetSizeCountsFramesOfAllChannels)
{
    DataRef ref;
    Float64Buffer view(ref);
    view.setRequestedChannels(2);
    view.refresh(); // channels only: nothing requested yet
    EXPECT_EQ(ref.getData(), nullptr);
    // Unlike a channel request, this allocates at once: 6 frames of 2 channels at 8 bytes make 96
    // bytes.
    view.setSize(6);
    EXPECT_EQ(ref.getRequestedSize(), 6u * 2 * 8);
    EXPECT_EQ(ref.getSize(), 96u);
    EXPECT_EQ(view.getSize(), 6u);
    view.setSize(3); // shrinking keeps the block
    EXPECT_EQ(view.getSize(), 3u);
    EXPECT_EQ(ref.getAllocatedSize(), 96u);
}

TEST(Float64Buffer, SetChannelsKeepsTheFrameCountAndDropsTheSamples)
{
    DataRef ref;
    Float64Buffer view(ref);
    view.setRequestedChannels(1);
    ref.setRequestedSize(5 * 8);
    view.refresh();
    view[2] = 0.5;
    double* before = view.getSamples();

    view.setChannels(1); // same count: nothing changes
    EXPECT_EQ(view.getSamples(), before);
    EXPECT_EQ(view[2], 0.5);

    const auto blocksBefore = liveHeapBlocks();
    // Takes effect without a refresh. The 5 frames are kept, so the size doubles from 40 to 80
    // bytes, and the block counts as fresh because no sample is carried over.
    view.setChannels(2);
    EXPECT_EQ(view.getChannels(), 2u);
    EXPECT_EQ(view.getSize(), 5u);
    EXPECT_EQ(ref.getSize(), 5u * 2 * 8);
    EXPECT_TRUE(ref.isFresh());
    for (std::uint64_t i = 0; i < 10; ++i)
        EXPECT_EQ(view[i], 0.0);
    EXPECT_EQ(liveHeapBlocks(), blocksBefore); // one freed, one made
}

TEST(DataView, PlainViewCountsDoubles)
{
    DataRef ref;
    DataView view(ref);
    view.setSize(12);
    EXPECT_EQ(ref.getSize(), 96u);
    EXPECT_EQ(view.getSize(), 12u);
    // 192 bytes make 24 doubles. A plain view has no channels to wait for, so refresh allocates on
    // the size request alone.
    ref.setRequestedSize(24 * 8);
    EXPECT_EQ(view.refresh(), &view);
    EXPECT_EQ(view.getSize(), 24u);
}

TEST(DataViewRef, HandlesShareAViewAndTheLastOneDeletesIt)
{
    DataRef ref;
    int deletions = 0;
    // No handle holds the view yet, so nothing would delete it before the first DataViewRef takes
    // it. The reference and the counter are declared earlier because the view uses both until it
    // is deleted.
    auto* view = new CountedBuffer(ref, deletions);
    {
        DataViewRef a(view);
        EXPECT_EQ(view->getReferenceCount(), 1);
        {
            DataViewRef b(a);
            EXPECT_EQ(view->getReferenceCount(), 2);
            DataViewRef c;
            // Assigning to an empty handle adds a reference just as copying does. When the inner
            // scope ends, two handles go and the count falls from 3 to 1.
            c = b;
            EXPECT_EQ(view->getReferenceCount(), 3);
        }
        EXPECT_EQ(view->getReferenceCount(), 1);
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(DataViewRef, AssigningTheSameViewKeepsItAlive)
{
    DataRef ref;
    int deletions = 0;
    auto* view = new CountedBuffer(ref, deletions);
    DataViewRef handle(view);
    // The count is 1 throughout these three assignments. Releasing the old view before retaining
    // the new one would delete it and leave the handle dangling.
    handle = handle;            // same handle
    handle = view;              // same view
    handle = handle->refresh(); // rebinding after a refresh
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(view->getReferenceCount(), 1);

    int otherDeletions = 0;
    DataRef otherRef;
    DataViewRef other(new CountedBuffer(otherRef, otherDeletions));
    // This was the last handle on the first view, so that view is deleted, while the second one is
    // now shared by two handles.
    handle = other;
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(otherDeletions, 0);
    EXPECT_EQ(other->getReferenceCount(), 2);
}

TEST(ExternalDataRef, CopiesTheTextsAndCurrentData)
{
    DataRef ref;
    ref.setName("ext");
    ref.setKind("buffer~");
    ExternalDataRef record(4, &ref);
    EXPECT_EQ(record.getIndex(), 4);
    EXPECT_EQ(record.getName(), "ext");
    // The reference has no file, and its null text becomes an empty string in the record.
    EXPECT_EQ(record.getFile(), "");
    EXPECT_EQ(record.getKind(), "buffer~");
    EXPECT_EQ(record.getCurrentData(), nullptr);
    EXPECT_FALSE(record.getReleaseCallback());
}

TEST(ExternalDataRef, SetDataWithoutAReferenceThrows)
{
    ExternalDataRef record(0, nullptr);
    try {
        record.setData(nullptr, 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Checks the text too, so that another runtime_error cannot pass for this one.
        EXPECT_STREQ(e.what(), "_dataRef must be non null");
    }
}

TEST(ExternalDataRef, ReplacingABorrowedBlockCallsTheReleaseCallbackOnce)
{
    DataRef ref;
    ref.setName("ext");
    ExternalDataRef record(0, &ref);
    std::vector<std::pair<std::string, char*>> released;
    record.setReleaseCallback([&](const char* name, char* data) { released.emplace_back(name, data); });

    char first[16] = {};
    char second[8] = {};
    // The reference had no block before, so there is nothing to hand back.
    record.setData(first, sizeof first);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(ref.getData(), first);
    EXPECT_EQ(ref.getSize(), 16u);
    EXPECT_EQ(ref.getAllocatedSize(), 16u);
    EXPECT_FALSE(ref.isOwned());
    EXPECT_EQ(record.getCurrentData(), first);

    record.setData(first, sizeof first); // the same block: no release
    EXPECT_TRUE(released.empty());

    record.setData(second, sizeof second);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].first, "ext");
    EXPECT_EQ(released[0].second, first);

    // Passing null detaches the block. It still counts as a replacement, so the second lender gets
    // its block back.
    record.setData(nullptr, 0);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[1].second, second);
    EXPECT_EQ(ref.getData(), nullptr);
}

TEST(ExternalDataRef, AnOwnedBlockIsFreedNotHandedToTheCallback)
{
    const auto blocksBefore = liveHeapBlocks();
    DataRef ref;
    ref.setRequestedSize(32);
    ref.allocate();
    ExternalDataRef record(0, &ref);
    EXPECT_EQ(record.getCurrentData(), ref.getData());
    int calls = 0;
    record.setReleaseCallback([&](const char*, char*) { ++calls; });
    char lent[8] = {};
    record.setData(lent, sizeof lent);
    EXPECT_EQ(calls, 0);
    // The count was taken before the 32 bytes were allocated, so equality means that the owned
    // block was freed and that the lent one is not counted.
    EXPECT_EQ(liveHeapBlocks(), blocksBefore);
}

TEST(ExternalDataEvent, ConstructionMakesASetDataEvent)
{
    int calls = 0;
    char block[4] = {};
    ExternalDataEvent event(std::make_shared<String>("ext"), block, 4, DataType{DataType::TypedArray, 0, 0},
                            [&](const char*, char*) { ++calls; });
    EXPECT_EQ(event.kind, ExternalDataEvent::SetData);
    EXPECT_EQ(*event.name, "ext");
    EXPECT_EQ(event.size, 4u);
    EXPECT_EQ(event.type.type, DataType::TypedArray);
    event.releaseCallback("ext", block);
    // Exactly one call, the explicit one above, so building the event does not run the callback.
    EXPECT_EQ(calls, 1);
}

} // namespace data_ref_test
