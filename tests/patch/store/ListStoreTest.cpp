// The list store: recall by index, the "listin" paths and the [mode, value] inlet.
#include "patch/store/StoreContainer.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace list_store_test {

namespace {

// What a store sent, in order: lists through "listout", numbers through its number form.
struct Sent {
    std::vector<PRT::list> lists;
    std::vector<double> numbers;
    // Both callbacks append here, so this holds one time for each list or number sent, in sending
    // order.
    std::vector<PRT::MillisecondsTime> times;
};

// A template, since the outlets are reached through the concrete store type. The address of `sent`
// is handed to both outlets, so it has to stay valid for as long as the store can send.
template <typename Store>
void recordOutlets(Store& store, Sent& sent)
{
    // The lambda captures nothing; it finds the record again through the pointer given to `bind`.
    store.listout.bind(&sent, [](void* t, PRT::MillisecondsTime time, const PRT::list& l) {
        // `l` is only a reference to the list being sent, so the record takes a copy to compare
        // later.
        static_cast<Sent*>(t)->lists.push_back(l);
        static_cast<Sent*>(t)->times.push_back(time);
    });
    store.listoutNumber.bind(&sent, [](void* t, PRT::MillisecondsTime time, double v) {
        static_cast<Sent*>(t)->numbers.push_back(v);
        static_cast<Sent*>(t)->times.push_back(time);
    });
}

// Slots 1 to 4 and 6 get distinct contents, so a sent list tells which slot it came from. Slot 5
// stays empty for the case of a chosen slot with nothing in it.
class StoreS3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The slots are set after `initialize`, which writes the store's own constants into them.
        // The outlets are bound last, so each test starts with an empty record.
        store.bindTo(&engine, nullptr);
        store.initialize();
        store.setSlot(1, PRT::list{1, 1});
        store.setSlot(2, PRT::list{2});
        store.setSlot(3, PRT::list{7, 0, 1});
        store.setSlot(4, PRT::list{4, 4, 4, 4});
        store.setSlot(6, PRT::list{6});
        recordOutlets(store, sent);
    }
    // Sends a list message to the box with the full path `box`, stamped with the engine's current
    // time. Both tag and path travel as hashes.
    void listin(const std::string& box, const PRT::list& values)
    {
        store.onListMessage(PRT::tagHash("listin"), PRT::tagHash(box.c_str()), engine.now, values);
    }

    // Declared before the store, which is bound to its address, so that it is destroyed after it.
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_670 store; // "STORE/s[3]"
    Sent sent;
};

TEST_F(StoreS3, RecallSendsTheChosenSlotOnceAsACopy)
{
    // Index 2 gives slot pointer 3, so slot 3 is sent.
    store.set_recall_number(2);
    ASSERT_EQ(sent.lists.size(), 1u);
    EXPECT_EQ(sent.lists[0], (PRT::list{7, 0, 1}));
    store.setSlot(3, PRT::list{9});
    EXPECT_EQ(sent.lists[0], (PRT::list{7, 0, 1})); // the destination's copy is its own
    EXPECT_EQ(testsupport::ListStorePeer::slotPointer(store), 3);
}

TEST_F(StoreS3, EveryIndexZeroToFiveSelectsSlotIndexPlusOne)
{
    // Index 4 is left out because it points to the empty slot 5; the next test covers it.
    for (double index : {0.0, 1.0, 2.0, 3.0, 5.0})
        store.set_recall_number(index);
    const std::vector<PRT::list> expected{PRT::list{1, 1}, PRT::list{2}, PRT::list{7, 0, 1}, PRT::list{4, 4, 4, 4},
                                          PRT::list{6}};
    EXPECT_EQ(sent.lists, expected);
}

TEST_F(StoreS3, IndicesThatChooseNoFilledSlotSendNothing)
{
    // The pointer is the index plus one even when no slot matches it, so it is checked apart from
    // what was sent.
    struct Case {
        double index;
        double pointer;
    };
    // In turn: an empty slot, a pointer between two slots, one past the last slot and one before
    // the first.
    for (const Case c : {Case{4, 5}, Case{1.5, 2.5}, Case{6, 7}, Case{-1, 0}}) {
        store.set_recall_number(c.index);
        EXPECT_EQ(testsupport::ListStorePeer::slotPointer(store), c.pointer) << c.index;
    }
    // NaN plus one stays NaN and equals no slot number. It does not equal itself either, hence the
    // check with `isnan`.
    store.set_recall_number(std::nan(""));
    EXPECT_TRUE(std::isnan(testsupport::ListStorePeer::slotPointer(store)));
    EXPECT_TRUE(sent.lists.empty());
    EXPECT_TRUE(sent.numbers.empty());

    store.set_recall_number(-0.0); // matches 0
    ASSERT_EQ(sent.lists.size(), 1u);
    EXPECT_EQ(sent.lists[0], (PRT::list{1, 1}));
}

TEST_F(StoreS3, OutletCarriesTheStoresTime)
{
    // The engine's clock and the store's time are set apart, so a send stamped with the engine's
    // time would show 10 instead of 12.5.
    engine.now = 10;
    store.advanceTime(12.5);
    store.set_recall_number(0);
    ASSERT_EQ(sent.times.size(), 1u);
    EXPECT_EQ(sent.times[0], 12.5);
}

TEST_F(StoreS3, ListinWritesOnlyItsOwnBoxAndSendsNothing)
{
    // Box 5 belongs to slot 2. A number arriving at "listin" is stored as a list of one element.
    store.onNumberMessage(PRT::tagHash("listin"), PRT::tagHash("STORE/s[3]/message_obj-5"), 0, 3);
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 2), (PRT::list{3}));
    listin("STORE/s[4]/message_obj-5", PRT::list{8}); // another store's box
    // Box 9 belongs to slot 6. Nine elements replace the single one there, so a slot can grow past
    // its earlier length.
    listin("STORE/s[3]/message_obj-9", PRT::list{1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 2), (PRT::list{3}));
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 6).size(), 9u);
    EXPECT_TRUE(sent.lists.empty());
    // Index 1 points to slot 2, which shows that recall sends the rewritten contents.
    store.set_recall_number(1);
    ASSERT_EQ(sent.lists.size(), 1u);
    EXPECT_EQ(sent.lists[0], (PRT::list{3}));
}

TEST_F(StoreS3, EmptyListinEmptiesTheSlotSoRecallAndBangSendNothing)
{
    // Box 6 belongs to slot 3. The slot is tried both ways, by index 2 and by a bang to its box,
    // and an empty list is sent by neither.
    listin("STORE/s[3]/message_obj-6", PRT::list{});
    EXPECT_TRUE(testsupport::ListStorePeer::slot(store, 3).empty());
    store.set_recall_number(2);
    store.onBangMessage(PRT::tagHash("listin"), PRT::tagHash("STORE/s[3]/message_obj-6"), 0);
    EXPECT_TRUE(sent.lists.empty());
}

TEST_F(StoreS3, ListinBangSendsItsSlotAndOtherTagsChangeOnlyTheTime)
{
    // Box 11 belongs to slot 4; a bang sends the slot without any recall before it.
    store.onBangMessage(PRT::tagHash("listin"), PRT::tagHash("STORE/s[3]/message_obj-11"), 0);
    ASSERT_EQ(sent.lists.size(), 1u);
    EXPECT_EQ(sent.lists[0], (PRT::list{4, 4, 4, 4}));

    VRB::PRTSubpatcher_685 other; // "STORE/s[4]" ignores the bang for s[3]'s box
    other.initialize();
    // Slot 4 is filled so that a bang wrongly taken by this store could show up as a sent list.
    other.setSlot(4, PRT::list{1});
    Sent otherSent;
    recordOutlets(other, otherSent);
    other.onBangMessage(PRT::tagHash("listin"), PRT::tagHash("STORE/s[3]/message_obj-11"), 0);
    EXPECT_TRUE(otherSent.lists.empty());

    // None of these four tag and message pairs may write a slot or send, yet the store still takes
    // over their time, 7.5.
    store.onListMessage(PRT::tagHash("listout"), PRT::tagHash("STORE/s[3]/message_obj-38"), 7.5, PRT::list{5});
    store.onNumberMessage(PRT::tagHash("valin"), PRT::tagHash("STORE/s[3]/message_obj-38"), 7.5, 9);
    store.onNumberMessage(PRT::tagHash("listout"), PRT::tagHash("STORE/s[3]/message_obj-38"), 7.5, 9);
    store.onBangMessage(PRT::tagHash("set"), PRT::tagHash("STORE/s[3]/message_obj-38"), 7.5);
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 1), (PRT::list{1, 1}));
    EXPECT_EQ(sent.lists.size(), 1u);
    EXPECT_EQ(store.currentPatcherTime(), 7.5);
}

// The order inside `set_mode_list` matters: element 1 is handled under the mode held before the
// call, and only then does element 0 become the mode. An empty list leaves the mode alone.
TEST_F(StoreS3, ModeListRoutesByThePreviousModeThenTakesElementZero)
{
    store.set_mode_list(PRT::list{0});
    EXPECT_EQ(testsupport::ListStorePeer::mode(store), 0);
    store.set_mode_list(PRT::list{});
    EXPECT_EQ(testsupport::ListStorePeer::mode(store), 0);
    EXPECT_TRUE(sent.numbers.empty());

    store.set_mode_number(2);
    // The 3 goes out because the mode is still 2; the 5 takes effect for the next list, whose 8 is
    // dropped.
    store.set_mode_list(PRT::list{5, 3});
    EXPECT_EQ(sent.numbers, (std::vector<double>{3}));
    EXPECT_EQ(testsupport::ListStorePeer::mode(store), 5);
    store.set_mode_list(PRT::list{5, 8}); // mode 5 routes nothing
    EXPECT_EQ(sent.numbers.size(), 1u);
    EXPECT_TRUE(sent.lists.empty());
}

TEST_F(StoreS3, AOneElementModeListRoutesNothingWhateverTheMode)
{
    // Mode 2 forwards element 1 and mode 1 records it; a list of one element
    // has no element 1, so it only sets the mode.
    store.set_mode_number(2);
    store.set_mode_list(PRT::list{7});
    EXPECT_TRUE(sent.numbers.empty());
    EXPECT_EQ(testsupport::ListStorePeer::mode(store), 7);

    store.set_recall_number(2); // slot pointer 3, slot 3 holds [7, 0, 1]
    // Drops the list that the recall sent, so the checks below see only the mode list's effect.
    // Assigning keeps the address of `sent`, which the outlets hold.
    sent = {};
    store.set_mode_number(1);
    store.set_mode_list(PRT::list{1});
    EXPECT_TRUE(sent.numbers.empty());
    EXPECT_TRUE(sent.lists.empty());
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 3), (PRT::list{7, 0, 1}));
    EXPECT_EQ(testsupport::ListStorePeer::mode(store), 1);
}

TEST_F(StoreS3, ModeOneRecordsIntoTheRecalledSlotModeTwoOnlySends)
{
    store.set_recall_number(2);
    sent = {};
    store.set_mode_list(PRT::list{1, 5}); // mode 0: nothing routed, mode becomes 1
    EXPECT_TRUE(sent.numbers.empty());
    // Mode 1 sends the 7 and also replaces the whole of slot 3, so three elements become one.
    store.set_mode_list(PRT::list{1, 7});
    EXPECT_EQ(sent.numbers, (std::vector<double>{7}));
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 3), (PRT::list{7}));
    store.set_mode_list(PRT::list{2, 9}); // still routed by mode 1, then mode 2
    EXPECT_EQ(sent.numbers, (std::vector<double>{7, 9}));
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 3), (PRT::list{9}));
    EXPECT_EQ(testsupport::ListStorePeer::mode(store), 2);
    // Mode 2 now applies: the 4 is sent, while slot 3 keeps the 9 recorded before.
    store.set_mode_list(PRT::list{2, 4});
    EXPECT_EQ(sent.numbers, (std::vector<double>{7, 9, 4}));
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 3), (PRT::list{9}));
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 1), (PRT::list{1, 1}));
    EXPECT_TRUE(sent.lists.empty());
}

TEST_F(StoreS3, RecordWithoutAChosenSlotDoesNothing)
{
    // The lambda runs at once, so the copy of all six slots can be a constant.
    const auto slotsBefore = [&] {
        std::vector<PRT::list> slots;
        for (std::size_t k = 1; k <= 6; ++k)
            slots.push_back(testsupport::ListStorePeer::slot(store, k));
        return slots;
    }();
    store.set_record_number(3); // slot pointer 0 before any recall
    // Pointer 2.5 matches no slot, so the second record is ignored just like the first.
    store.set_recall_number(1.5);
    store.set_record_number(3);
    EXPECT_TRUE(sent.numbers.empty());
    for (std::size_t k = 1; k <= 6; ++k)
        EXPECT_EQ(testsupport::ListStorePeer::slot(store, k), slotsBefore[k - 1]) << k;
}

TEST(TopLevelStoreC, RecallAndRecordDeliverNothingButRecordsChangeItsSlots)
{
    VRB::PRTSubpatcher_725 c; // its outlets are bound to nothing
    c.initialize();
    c.setUpObjects();
    // Slot 1 of this store is empty, so there is nothing to send, but the pointer still moves to 1
    // and the record below lands there.
    c.set_recall_number(0);
    c.set_mode_number(1);
    c.set_mode_list(PRT::list{1, 4});
    EXPECT_EQ(testsupport::ListStorePeer::slot(c, 1), (PRT::list{4}));
}

TEST(TopLevelStores, SlotContentsAreTheSourcePositionPairs)
{
    // Holds the stores by base pointer, so that one loop can check different store classes.
    struct Row {
        VRB::ListStore* store;
        std::vector<PRT::list> slots;
    };
    VRB::PRTSubpatcher_721 s2;
    VRB::PRTSubpatcher_722 s1;
    VRB::PRTSubpatcher_723 s;
    VRB::PRTSubpatcher_725 c;
    // Each filled slot holds two pairs, the second being the first with the sign of its first
    // number flipped: -30, 5 and 30, 5. Slots 5 and 6 are empty.
    const std::vector<Row> rows{
        {&s, {{-30, 5, 30, 5}, {-65, 7, 65, 7}, {-115, 5, 115, 5}, {-135, 7, 135, 7}, {}, {}}},
        {&s1, {{-20, 0, 20, 0}, {-35, 0, 35, 0}, {-52, 0, 52, 0}, {-95, 0, 95, 0}, {}, {}}},
        {&s2, {{-11, -3, 11, -3}, {-15, -5, 15, -5}, {-25, -5, 25, -5}, {-35, -7, 35, -7}, {}, {}}},
        {&c, {{}, {}, {}, {}, {}, {}}},
    };
    for (const Row& row : rows) {
        row.store->initialize();
        row.store->setUpObjects();
        for (std::size_t k = 1; k <= 6; ++k)
            EXPECT_EQ(testsupport::ListStorePeer::slot(*row.store, k), row.slots[k - 1]) << k;
    }
}

TEST(ListStorePrepare, SmallerBlockKeepsBuffersAndTakesTheNewSize)
{
    VRB::PRTSubpatcher_723 store;
    store.initialize();
    store.prepareToProcess(48000, 256, false);
    store.prepareToProcess(48000, 64, false);
    // The capacity stays at the larger 256 while the block size follows the latest call, so the
    // two must not be taken for one another.
    EXPECT_EQ(store.bufferCapacity(), 256u);
    EXPECT_EQ(store.maxBlockSize(), 64u);
    EXPECT_EQ(store.currentSampleRate(), 48000);
}

} // namespace

} // namespace list_store_test
