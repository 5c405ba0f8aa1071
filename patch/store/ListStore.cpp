#include "patch/store/ListStore.h"

namespace VRB {

namespace {
constexpr std::size_t kFirstBoxTag = 2; // the box ids follow "listin" and "listout" in the tag table
const PRT::MessageTag kListIn = PRT::tagHash("listin");

// Makes `slot` the one-value list [value], reusing its storage.
void assignOne(PRT::list& slot, double value)
{
    slot.clear();
    slot.push(value);
}
} // namespace

void ListStore::applyDefaults()
{
    slotPointer_ = 0;
    mode_ = 0;
}

void ListStore::set_recall_number(double value)
{
    slotPointer_ = value + 1;
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        if (value == static_cast<double>(k)) {
            if (!slots_[k].empty())
                send(slots_[k]);
            return;
        }
    }
}

void ListStore::set_mode_list(const PRT::list& values)
{
    modeList_ = values;
    if (values.size() >= 2) {
        if (mode_ == 1)
            set_record_number(values[1]);
        else if (mode_ == 2)
            listoutNumber(currentPatcherTime(), values[1]);
    }
    mode_ = values.empty() ? 0.0 : values[0];
}

void ListStore::set_record_number(double value)
{
    // Only a slot pointer of exactly 1..6 records: the value goes on first,
    // then becomes that slot. Before any recall, or after one that chose no
    // slot, nothing happens.
    for (std::size_t k = 1; k <= kSlotCount; ++k) {
        if (slotPointer_ == static_cast<double>(k)) {
            listoutNumber(currentPatcherTime(), value);
            assignOne(slots_[k - 1], value);
            return;
        }
    }
}

int ListStore::slotOfBox(PRT::MessageTag objectId) const noexcept
{
    for (std::size_t k = 0; k < kSlotCount; ++k)
        if (PRT::tagHash(shape().tags[kFirstBoxTag + k]) == objectId)
            return static_cast<int>(k);
    return -1;
}

void ListStore::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    const int k = slotOfBox(objectId);
    if (tag == kListIn && k >= 0)
        assignOne(slots_[static_cast<std::size_t>(k)], value);
}

void ListStore::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    const int k = slotOfBox(objectId);
    if (tag == kListIn && k >= 0)
        slots_[static_cast<std::size_t>(k)] = values;
}

void ListStore::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    const int k = slotOfBox(objectId);
    if (tag == kListIn && k >= 0 && !slots_[static_cast<std::size_t>(k)].empty())
        send(slots_[static_cast<std::size_t>(k)]);
}

const TopLevelStoreContents& storeContents721()
{
    static const TopLevelStoreContents contents{{PRT::list{-11, -3, 11, -3}, PRT::list{-15, -5, 15, -5},
                                                 PRT::list{-25, -5, 25, -5}, PRT::list{-35, -7, 35, -7}, PRT::list{},
                                                 PRT::list{}}};
    return contents;
}

const TopLevelStoreContents& storeContents722()
{
    static const TopLevelStoreContents contents{{PRT::list{-20, 0, 20, 0}, PRT::list{-35, 0, 35, 0},
                                                 PRT::list{-52, 0, 52, 0}, PRT::list{-95, 0, 95, 0}, PRT::list{},
                                                 PRT::list{}}};
    return contents;
}

const TopLevelStoreContents& storeContents723()
{
    static const TopLevelStoreContents contents{{PRT::list{-30, 5, 30, 5}, PRT::list{-65, 7, 65, 7},
                                                 PRT::list{-115, 5, 115, 5}, PRT::list{-135, 7, 135, 7}, PRT::list{},
                                                 PRT::list{}}};
    return contents;
}

const TopLevelStoreContents& storeContents725()
{
    static const TopLevelStoreContents contents{};
    return contents;
}

} // namespace VRB
