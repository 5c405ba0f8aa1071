#pragma once

#include "runtime/GeneratedSubpatcher.h"

#include <array>

namespace VRB {

// A list store: six slots of lists, one of which a recall index sends on
// through the outlet that the owner binds to the store's destination. The
// 24 store classes differ only in their box ids and in that destination.
class ListStore : public PRT::GeneratedSubpatcher {
public:
    static constexpr std::size_t kSlotCount = 6;

    explicit ListStore(const PRT::SubpatcherShape& shape) noexcept : GeneratedSubpatcher(shape) {}

    // Index inlet: an index i in 0..5 sends slot i + 1 when it is not empty.
    void set_recall_number(double value);
    // [mode, value] inlet: mode 1 records the value, mode 2 sends it on; then
    // the mode becomes element 0 (0 for an empty list).
    void set_mode_list(const PRT::list& values);
    void set_mode_number(double value) noexcept { mode_ = value; }
    // Mode-1 path: the value becomes the slot that the last recall chose and goes on.
    void set_record_number(double value);

    // Slot k (1..6), written by the owner's set-up.
    void setSlot(std::size_t k, const PRT::list& values) { slots_[k - 1] = values; }
    const PRT::list& slot(std::size_t k) const noexcept { return slots_[k - 1]; }
    double mode() const noexcept { return mode_; }
    double slotPointer() const noexcept { return slotPointer_; }
    const PRT::list& modeList() const noexcept { return modeList_; }

    PRT::ListOutlet listout;         // `set_listout_list`: the store's destination
    PRT::NumberOutlet listoutNumber; // `set_listout_number`

protected:
    void applyDefaults() override;
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    // The slot (0..5) whose box id matches, or -1.
    int slotOfBox(PRT::MessageTag objectId) const noexcept;
    void send(const PRT::list& values) { listout(currentPatcherTime(), values); }

    std::array<PRT::list, kSlotCount> slots_;
    PRT::list modeList_;
    double slotPointer_ = 0;
    double mode_ = 0;
};

// Tag texts of a store: its two tags and the box ids of slots 1 to 6.
#define VRB_LIST_STORE_TAGS(prefix)                                                                                    \
    {                                                                                                                  \
        "listin", "listout", prefix "message_obj-38", prefix "message_obj-5", prefix "message_obj-6",                  \
            prefix "message_obj-11", prefix "message_obj-10", prefix "message_obj-9"                                   \
    }

template <const PRT::SubpatcherShape& Shape>
class ListStoreClass : public ListStore {
public:
    ListStoreClass() noexcept : ListStore(Shape) {}
};

// One store class per table row: class number and box id prefix.
#define VRB_LIST_STORE(number, prefix)                                                                                 \
    inline constexpr const char* kListStoreTags##number[] = VRB_LIST_STORE_TAGS(prefix);                               \
    inline constexpr PRT::SubpatcherShape kListStoreShape##number{.tags = kListStoreTags##number};                     \
    using PRTSubpatcher_##number = ListStoreClass<kListStoreShape##number>;

VRB_LIST_STORE(670, "STORE/s[3]/")
VRB_LIST_STORE(671, "STORE/s[9]/")
VRB_LIST_STORE(672, "STORE/c/")
VRB_LIST_STORE(673, "STORE/s[12]/")
VRB_LIST_STORE(675, "STORE/s[6]/")
VRB_LIST_STORE(676, "STORE/s[2]/")
VRB_LIST_STORE(677, "STORE/s[8]/")
VRB_LIST_STORE(678, "STORE/s[10]/")
VRB_LIST_STORE(680, "STORE/s[5]/")
VRB_LIST_STORE(681, "STORE/s[1]/")
VRB_LIST_STORE(682, "STORE/s[7]/")
VRB_LIST_STORE(683, "STORE/s[11]/")
VRB_LIST_STORE(685, "STORE/s[4]/")
VRB_LIST_STORE(686, "STORE/s/")
VRB_LIST_STORE(687, "STORE/t[5]/")
VRB_LIST_STORE(688, "STORE/t[4]/")
VRB_LIST_STORE(689, "STORE/t[1]/")
VRB_LIST_STORE(690, "STORE/t[3]/")
VRB_LIST_STORE(691, "STORE/t/")
VRB_LIST_STORE(692, "STORE/t[2]/")

// The four top-level stores fill their own slots at set-up: source positions
// as (azimuth, elevation) pairs in degrees for "s[2]", "s[1]" and "s"; the
// six slots of "c" stay empty.
struct TopLevelStoreContents {
    std::array<PRT::list, ListStore::kSlotCount> slots;
};

template <const PRT::SubpatcherShape& Shape, const TopLevelStoreContents& (*Contents)()>
class TopLevelListStore : public ListStore {
public:
    TopLevelListStore() noexcept : ListStore(Shape) {}
    void setUpObjects() override
    {
        const TopLevelStoreContents& contents = Contents();
        for (std::size_t k = 1; k <= kSlotCount; ++k)
            setSlot(k, contents.slots[k - 1]);
    }
};

const TopLevelStoreContents& storeContents721();
const TopLevelStoreContents& storeContents722();
const TopLevelStoreContents& storeContents723();
const TopLevelStoreContents& storeContents725();

#define VRB_TOP_LIST_STORE(number, prefix)                                                                             \
    inline constexpr const char* kListStoreTags##number[] = VRB_LIST_STORE_TAGS(prefix);                               \
    inline constexpr PRT::SubpatcherShape kListStoreShape##number{.tags = kListStoreTags##number};                     \
    using PRTSubpatcher_##number = TopLevelListStore<kListStoreShape##number, &storeContents##number>;

VRB_TOP_LIST_STORE(721, "s[2]/")
VRB_TOP_LIST_STORE(722, "s[1]/")
VRB_TOP_LIST_STORE(723, "s/")
VRB_TOP_LIST_STORE(725, "c/")

} // namespace VRB
