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

void ListStore::setUpObjects()
{
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        const std::span<const double> values = contents_.slots[k];
        PRT::list& slot = slots_[k];
        slot.clear();
        slot.reserve(values.size());
        for (double v : values)
            slot.push(v);
    }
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

} // namespace VRB
