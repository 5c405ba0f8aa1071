/*
 * Keeps six lists per store, sends one on when its index is recalled, and lets later messages
 * overwrite them. `setUpObjects` fills the slots from a constant table; a recall then sets
 * `slotPointer_` and sends the chosen slot, and the pointer it leaves behind decides where a
 * recorded value goes. Messages addressed to a box take another path: the handlers turn the box id
 * into a slot through the shape's tag table and leave the pointer alone. The classes at the end
 * add no behaviour and only bind a tag table and a contents table to `ListStore`.
 */
#pragma once

#include "patch/store/StoreContents.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

// A list store: six slots of lists, one of which a recall index sends on
// through the outlet that the owner binds to the store's destination. The
// 24 store classes differ only in their box ids, their table of constant
// lists and that destination.
class ListStore : public PRT::GeneratedSubpatcher {
public:
    // Taken from the contents type so that `slots_` and the constant table have the same length,
    // as `setUpObjects` walks both with one index. A tag table must hold two more entries than
    // this, since `slotOfBox` reads entries 2 to 7 for six slots.
    static constexpr std::size_t kSlotCount = StoreContents::kSlotCount;

    // Only a reference to `contents` is kept, and `setUpObjects` reads it later, so the table must
    // outlive the store. The slots are empty until that call, and a recall before it sends
    // nothing.
    ListStore(PRT::CheckedShape shape, const StoreContents& contents) noexcept
        : GeneratedSubpatcher(shape), contents_(contents)
    {}

    // Index inlet: an index i in 0..5 sends slot i + 1 when it is not empty.
    void set_recall_number(double value);
    // [mode, value] inlet: mode 1 records the value, mode 2 sends it on; then
    // the mode becomes element 0 (0 for an empty list).
    void set_mode_list(const PRT::list& values);
    // Changes the mode without recording or sending. The mode applies to the next list, not to the
    // one that carries it: from mode 0, [1, 5] only sets mode 1, then [2, 8] records 8 and sets
    // mode 2, then [0, 9] sends 9 on and returns to mode 0.
    void set_mode_number(double value) noexcept { mode_ = value; }
    // Mode-1 path: the value becomes the slot that the last recall chose and goes on.
    void set_record_number(double value);

    // Rewrites all six slots from the store's table; a slot's storage grows
    // only when the table's list does not fit. Runs inside the top level's
    // `initialize`, on its thread.
    void setUpObjects() override;
    // Slot k (1..6) becomes a copy of `values`.
    void setSlot(std::size_t k, const PRT::list& values) { slots_[k - 1] = values; }

    // Carries whole slots, for a recall or a bang; an empty slot is never sent.
    PRT::ListOutlet listout;         // `set_listout_list`: the store's destination
    // Carries single values, from mode 2 and from recording. When recording, the value leaves here
    // before the slot is rewritten, so during this call the slot still holds its former list.
    PRT::NumberOutlet listoutNumber; // `set_listout_number`

protected:
    // Resets the slot pointer and the mode but not the slots; their contents return to the table's
    // only through `setUpObjects`. After this, a record does nothing until a recall picks a slot.
    void applyDefaults() override;
    // Acts only when the tag is "listin" and the id belongs to one of this store's boxes; other
    // messages are dropped. The number replaces the whole list, so a slot [3, 4, 5] that receives
    // 7 becomes [7]. Nothing is sent.
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    // Replaces the slot under the same two conditions. An empty list is accepted and silences the
    // slot, for recalls and bangs alike, until it is filled again.
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;
    // Sends the addressed slot without choosing it for recording. After a recall of 1, a bang on
    // the box of slot 4 sends slot 4, yet recording 9 still turns slot 2 into [9].
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    // The slot (0..5) whose box id matches, or -1.
    int slotOfBox(PRT::MessageTag objectId) const noexcept;
    // Does not test for an empty list; the callers do so first.
    void send(const PRT::list& values) { listout(currentPatcherTime(), values); }

    const StoreContents& contents_;
    // Indexed from 0, whereas `slotPointer_` and `setSlot` count from 1: recall 2 sends
    // `slots_[2]` and sets the pointer to 3.
    std::array<PRT::list, kSlotCount> slots_;
    // Copy of the latest list given to `set_mode_list`, taken even when that list is empty.
    PRT::list modeList_;
    // Recall value plus 1, stored even when it matches no slot. Recall 7 leaves 8 and recall 2.5
    // leaves 3.5; neither equals a whole number from 1 to 6, so recording is then ignored. 0 means
    // no recall yet.
    double slotPointer_ = 0;
    // Compared exactly with 1 and 2; with other values, the second element of a mode list is
    // ignored.
    double mode_ = 0;
};

// The store classes: a shape row with the store's tag texts (its two tags
// and the box ids of slots 1 to 6) and the class line.
// clang-format off
inline constexpr const char* kListStoreTags670[] = {
    "listin", "listout", "STORE/s[3]/message_obj-38", "STORE/s[3]/message_obj-5", "STORE/s[3]/message_obj-6",
    "STORE/s[3]/message_obj-11", "STORE/s[3]/message_obj-10", "STORE/s[3]/message_obj-9"};
// The position in the tag table decides the slot: `slotOfBox` returns the entry index minus 2.
// "message_obj-6" is entry 4 and so addresses `slots_[2]`, which is slot 3. The first match wins,
// so the six ids must have different hashes.
inline constexpr PRT::SubpatcherShape kListStoreShape670{.tags = kListStoreTags670};
struct PRTSubpatcher_670 : ListStore {
    // Shape and contents must belong to the same store. The compiler accepts any pairing, and a
    // wrong one would fill the slots with another store's lists.
    PRTSubpatcher_670() noexcept : ListStore(kListStoreShape670, kStoreContents670) {}
};
// The boxes are listed in slot order, which is not numeric: box 11 is slot 4, box 10 is slot 5 and
// box 9 is slot 6. Sorting them would redirect incoming messages.
inline constexpr const char* kListStoreTags671[] = {
    "listin", "listout", "STORE/s[9]/message_obj-38", "STORE/s[9]/message_obj-5", "STORE/s[9]/message_obj-6",
    "STORE/s[9]/message_obj-11", "STORE/s[9]/message_obj-10", "STORE/s[9]/message_obj-9"};
// Names only the tags, so the remaining shape members keep their default values.
inline constexpr PRT::SubpatcherShape kListStoreShape671{.tags = kListStoreTags671};
struct PRTSubpatcher_671 : ListStore {
    PRTSubpatcher_671() noexcept : ListStore(kListStoreShape671, kStoreContents671) {}
};
inline constexpr const char* kListStoreTags672[] = {
    "listin", "listout", "STORE/c/message_obj-38", "STORE/c/message_obj-5", "STORE/c/message_obj-6",
    "STORE/c/message_obj-11", "STORE/c/message_obj-10", "STORE/c/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape672{.tags = kListStoreTags672};
struct PRTSubpatcher_672 : ListStore {
    PRTSubpatcher_672() noexcept : ListStore(kListStoreShape672, kStoreContents672) {}
};
inline constexpr const char* kListStoreTags673[] = {
    "listin", "listout", "STORE/s[12]/message_obj-38", "STORE/s[12]/message_obj-5", "STORE/s[12]/message_obj-6",
    "STORE/s[12]/message_obj-11", "STORE/s[12]/message_obj-10", "STORE/s[12]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape673{.tags = kListStoreTags673};
struct PRTSubpatcher_673 : ListStore {
    PRTSubpatcher_673() noexcept : ListStore(kListStoreShape673, kStoreContents673) {}
};
// Class numbers do not follow the index in the path: 675 is "s[6]" and 676 is "s[2]". Find a store
// by its tag text.
inline constexpr const char* kListStoreTags675[] = {
    "listin", "listout", "STORE/s[6]/message_obj-38", "STORE/s[6]/message_obj-5", "STORE/s[6]/message_obj-6",
    "STORE/s[6]/message_obj-11", "STORE/s[6]/message_obj-10", "STORE/s[6]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape675{.tags = kListStoreTags675};
struct PRTSubpatcher_675 : ListStore {
    PRTSubpatcher_675() noexcept : ListStore(kListStoreShape675, kStoreContents675) {}
};
inline constexpr const char* kListStoreTags676[] = {
    "listin", "listout", "STORE/s[2]/message_obj-38", "STORE/s[2]/message_obj-5", "STORE/s[2]/message_obj-6",
    "STORE/s[2]/message_obj-11", "STORE/s[2]/message_obj-10", "STORE/s[2]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape676{.tags = kListStoreTags676};
struct PRTSubpatcher_676 : ListStore {
    PRTSubpatcher_676() noexcept : ListStore(kListStoreShape676, kStoreContents676) {}
};
inline constexpr const char* kListStoreTags677[] = {
    "listin", "listout", "STORE/s[8]/message_obj-38", "STORE/s[8]/message_obj-5", "STORE/s[8]/message_obj-6",
    "STORE/s[8]/message_obj-11", "STORE/s[8]/message_obj-10", "STORE/s[8]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape677{.tags = kListStoreTags677};
struct PRTSubpatcher_677 : ListStore {
    PRTSubpatcher_677() noexcept : ListStore(kListStoreShape677, kStoreContents677) {}
};
inline constexpr const char* kListStoreTags678[] = {
    "listin", "listout", "STORE/s[10]/message_obj-38", "STORE/s[10]/message_obj-5", "STORE/s[10]/message_obj-6",
    "STORE/s[10]/message_obj-11", "STORE/s[10]/message_obj-10", "STORE/s[10]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape678{.tags = kListStoreTags678};
struct PRTSubpatcher_678 : ListStore {
    PRTSubpatcher_678() noexcept : ListStore(kListStoreShape678, kStoreContents678) {}
};
inline constexpr const char* kListStoreTags680[] = {
    "listin", "listout", "STORE/s[5]/message_obj-38", "STORE/s[5]/message_obj-5", "STORE/s[5]/message_obj-6",
    "STORE/s[5]/message_obj-11", "STORE/s[5]/message_obj-10", "STORE/s[5]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape680{.tags = kListStoreTags680};
struct PRTSubpatcher_680 : ListStore {
    PRTSubpatcher_680() noexcept : ListStore(kListStoreShape680, kStoreContents680) {}
};
inline constexpr const char* kListStoreTags681[] = {
    "listin", "listout", "STORE/s[1]/message_obj-38", "STORE/s[1]/message_obj-5", "STORE/s[1]/message_obj-6",
    "STORE/s[1]/message_obj-11", "STORE/s[1]/message_obj-10", "STORE/s[1]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape681{.tags = kListStoreTags681};
struct PRTSubpatcher_681 : ListStore {
    PRTSubpatcher_681() noexcept : ListStore(kListStoreShape681, kStoreContents681) {}
};
inline constexpr const char* kListStoreTags682[] = {
    "listin", "listout", "STORE/s[7]/message_obj-38", "STORE/s[7]/message_obj-5", "STORE/s[7]/message_obj-6",
    "STORE/s[7]/message_obj-11", "STORE/s[7]/message_obj-10", "STORE/s[7]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape682{.tags = kListStoreTags682};
struct PRTSubpatcher_682 : ListStore {
    PRTSubpatcher_682() noexcept : ListStore(kListStoreShape682, kStoreContents682) {}
};
inline constexpr const char* kListStoreTags683[] = {
    "listin", "listout", "STORE/s[11]/message_obj-38", "STORE/s[11]/message_obj-5", "STORE/s[11]/message_obj-6",
    "STORE/s[11]/message_obj-11", "STORE/s[11]/message_obj-10", "STORE/s[11]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape683{.tags = kListStoreTags683};
struct PRTSubpatcher_683 : ListStore {
    PRTSubpatcher_683() noexcept : ListStore(kListStoreShape683, kStoreContents683) {}
};
inline constexpr const char* kListStoreTags685[] = {
    "listin", "listout", "STORE/s[4]/message_obj-38", "STORE/s[4]/message_obj-5", "STORE/s[4]/message_obj-6",
    "STORE/s[4]/message_obj-11", "STORE/s[4]/message_obj-10", "STORE/s[4]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape685{.tags = kListStoreTags685};
struct PRTSubpatcher_685 : ListStore {
    PRTSubpatcher_685() noexcept : ListStore(kListStoreShape685, kStoreContents685) {}
};
// The path without an index is a store of its own, next to "STORE/s[1]" to "STORE/s[12]".
inline constexpr const char* kListStoreTags686[] = {
    "listin", "listout", "STORE/s/message_obj-38", "STORE/s/message_obj-5", "STORE/s/message_obj-6",
    "STORE/s/message_obj-11", "STORE/s/message_obj-10", "STORE/s/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape686{.tags = kListStoreTags686};
struct PRTSubpatcher_686 : ListStore {
    PRTSubpatcher_686() noexcept : ListStore(kListStoreShape686, kStoreContents686) {}
};
// Classes 687 to 692 cover "STORE/t" and "STORE/t[1]" to "STORE/t[5]", again out of index order.
inline constexpr const char* kListStoreTags687[] = {
    "listin", "listout", "STORE/t[5]/message_obj-38", "STORE/t[5]/message_obj-5", "STORE/t[5]/message_obj-6",
    "STORE/t[5]/message_obj-11", "STORE/t[5]/message_obj-10", "STORE/t[5]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape687{.tags = kListStoreTags687};
struct PRTSubpatcher_687 : ListStore {
    PRTSubpatcher_687() noexcept : ListStore(kListStoreShape687, kStoreContents687) {}
};
inline constexpr const char* kListStoreTags688[] = {
    "listin", "listout", "STORE/t[4]/message_obj-38", "STORE/t[4]/message_obj-5", "STORE/t[4]/message_obj-6",
    "STORE/t[4]/message_obj-11", "STORE/t[4]/message_obj-10", "STORE/t[4]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape688{.tags = kListStoreTags688};
struct PRTSubpatcher_688 : ListStore {
    PRTSubpatcher_688() noexcept : ListStore(kListStoreShape688, kStoreContents688) {}
};
inline constexpr const char* kListStoreTags689[] = {
    "listin", "listout", "STORE/t[1]/message_obj-38", "STORE/t[1]/message_obj-5", "STORE/t[1]/message_obj-6",
    "STORE/t[1]/message_obj-11", "STORE/t[1]/message_obj-10", "STORE/t[1]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape689{.tags = kListStoreTags689};
struct PRTSubpatcher_689 : ListStore {
    PRTSubpatcher_689() noexcept : ListStore(kListStoreShape689, kStoreContents689) {}
};
inline constexpr const char* kListStoreTags690[] = {
    "listin", "listout", "STORE/t[3]/message_obj-38", "STORE/t[3]/message_obj-5", "STORE/t[3]/message_obj-6",
    "STORE/t[3]/message_obj-11", "STORE/t[3]/message_obj-10", "STORE/t[3]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape690{.tags = kListStoreTags690};
struct PRTSubpatcher_690 : ListStore {
    PRTSubpatcher_690() noexcept : ListStore(kListStoreShape690, kStoreContents690) {}
};
inline constexpr const char* kListStoreTags691[] = {
    "listin", "listout", "STORE/t/message_obj-38", "STORE/t/message_obj-5", "STORE/t/message_obj-6",
    "STORE/t/message_obj-11", "STORE/t/message_obj-10", "STORE/t/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape691{.tags = kListStoreTags691};
struct PRTSubpatcher_691 : ListStore {
    PRTSubpatcher_691() noexcept : ListStore(kListStoreShape691, kStoreContents691) {}
};
inline constexpr const char* kListStoreTags692[] = {
    "listin", "listout", "STORE/t[2]/message_obj-38", "STORE/t[2]/message_obj-5", "STORE/t[2]/message_obj-6",
    "STORE/t[2]/message_obj-11", "STORE/t[2]/message_obj-10", "STORE/t[2]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape692{.tags = kListStoreTags692};
struct PRTSubpatcher_692 : ListStore {
    PRTSubpatcher_692() noexcept : ListStore(kListStoreShape692, kStoreContents692) {}
};
// clang-format on

// The four stores of the top level.
// clang-format off
inline constexpr const char* kListStoreTags721[] = {
    "listin", "listout", "s[2]/message_obj-38", "s[2]/message_obj-5", "s[2]/message_obj-6",
    "s[2]/message_obj-11", "s[2]/message_obj-10", "s[2]/message_obj-9"};
// These ids lack the "STORE/" prefix. The whole text is hashed, so "s[2]/message_obj-38" here and
// "STORE/s[2]/message_obj-38" of class 676 are separate ids.
inline constexpr PRT::SubpatcherShape kListStoreShape721{.tags = kListStoreTags721};
struct PRTSubpatcher_721 : ListStore {
    PRTSubpatcher_721() noexcept : ListStore(kListStoreShape721, kStoreContents721) {}
};
inline constexpr const char* kListStoreTags722[] = {
    "listin", "listout", "s[1]/message_obj-38", "s[1]/message_obj-5", "s[1]/message_obj-6",
    "s[1]/message_obj-11", "s[1]/message_obj-10", "s[1]/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape722{.tags = kListStoreTags722};
struct PRTSubpatcher_722 : ListStore {
    PRTSubpatcher_722() noexcept : ListStore(kListStoreShape722, kStoreContents722) {}
};
inline constexpr const char* kListStoreTags723[] = {
    "listin", "listout", "s/message_obj-38", "s/message_obj-5", "s/message_obj-6",
    "s/message_obj-11", "s/message_obj-10", "s/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape723{.tags = kListStoreTags723};
struct PRTSubpatcher_723 : ListStore {
    PRTSubpatcher_723() noexcept : ListStore(kListStoreShape723, kStoreContents723) {}
};
// Differs from the table of class 672 only by the missing prefix, so the prefix must stay exact in
// both.
inline constexpr const char* kListStoreTags725[] = {
    "listin", "listout", "c/message_obj-38", "c/message_obj-5", "c/message_obj-6",
    "c/message_obj-11", "c/message_obj-10", "c/message_obj-9"};
inline constexpr PRT::SubpatcherShape kListStoreShape725{.tags = kListStoreTags725};
// Each store is declared in the order tags, shape, class, because each piece names the one before
// it. A further store needs all three and its own contents table.
struct PRTSubpatcher_725 : ListStore {
    PRTSubpatcher_725() noexcept : ListStore(kListStoreShape725, kStoreContents725) {}
};
// clang-format on

} // namespace VRB
