/*
 * Keeps the named values of a state tree in a map from key to ValueHolder, a variant whose active
 * alternative gives the type. Adding goes through insertOnly and leaves an existing key alone; the
 * typed reads go through entry, which first creates an empty holder for an unknown key. Sub-states
 * and state lists are held by shared pointer and built on demand by the non-const accessors, so a
 * path can be written without preparing its parents.
 */
#include "runtime/PatcherState.h"

#include <utility>

namespace PRT {

// Frees its own block, then takes over the other's and nulls it there, so each block keeps one
// owner. Without the self check, a self-move would free the block and go on holding its address.
BlockRecord& BlockRecord::operator=(BlockRecord&& other) noexcept
{
    if (this != &other) {
        freeBlock(block);
        first = std::exchange(other.first, 0);
        second = std::exchange(other.second, 0);
        block = std::exchange(other.block, nullptr);
        fourth = std::exchange(other.fourth, 0);
    }
    return *this;
}

// The size counts bytes, whatever element type bufferType names, and the contents are zero until
// the caller fills them.
SerializedBuffer::SerializedBuffer(DataType bufferType, std::uint64_t byteCount)
    : type(bufferType), size(byteCount), data(static_cast<std::uint8_t*>(allocateZeroedBlock(byteCount)))
{}

SerializedBuffer& SerializedBuffer::operator=(SerializedBuffer&& other) noexcept
{
    if (this != &other) {
        freeBlock(data);
        // The type is copied, so the moved-from buffer keeps it but has no size or data.
        type = other.type;
        size = std::exchange(other.size, 0);
        data = std::exchange(other.data, nullptr);
    }
    return *this;
}

// ---- ValueHolder ---------------------------------------------------------------

ValueType ValueHolder::getType() const noexcept
{
    // Must list the types in the order of Storage's alternatives, since the variant's index
    // selects the entry: index 1 is Float, index 9 StateList. The assertion below checks only the
    // count, not the order.
    static constexpr ValueType codes[] = {
        ValueType::Empty,       ValueType::Float,       ValueType::Double,        ValueType::RawValue,
        ValueType::UInt32,      ValueType::Bool,        ValueType::ProcessObject, ValueType::SubState,
        ValueType::Pointer,     ValueType::StateList,   ValueType::List,          ValueType::DataRef,
        ValueType::BlockRecord, ValueType::MemoryBlock, ValueType::String,        ValueType::UInt64,
        ValueType::Buffer,
    };
    static_assert(std::size(codes) == std::variant_size_v<Storage>);
    // Must be tested first: the index of a valueless variant is variant_npos, far outside the
    // table.
    if (value_.valueless_by_exception())
        return ValueType::Valueless;
    return codes[value_.index()];
}

// Returns the sub-state already held; any other value, a number for example, is discarded and
// replaced by a new empty one.
PatcherState& ValueHolder::toSubState()
{
    if (auto* sub = std::get_if<PatcherStateSharedPtr>(&value_); sub != nullptr && *sub != nullptr)
        return **sub;
    auto fresh = std::make_shared<PatcherState>();
    // Taken before the move, which leaves fresh empty; the object itself stays where it is, owned
    // by value_.
    PatcherState& result = *fresh;
    value_ = std::move(fresh);
    return result;
}

PatcherState& ValueHolder::toSubStateAt(std::uint64_t index)
{
    auto* held = std::get_if<StateListSharedPtr>(&value_);
    if (held == nullptr || *held == nullptr) {
        value_ = std::make_shared<StateListMap>();
        // Fetched again because the earlier pointer is null when the variant held another type.
        held = std::get_if<StateListSharedPtr>(&value_);
    }
    return stateListElement(**held, index);
}

// Ensures a usable sub-state at the index: a missing element is created, a null holder is filled,
// and a holder of another type is converted by toSubState.
PatcherState& stateListElement(StateListMap& elements, std::uint64_t index)
{
    auto it = elements.find(index);
    if (it == elements.end())
        it = elements.emplace(index, std::make_shared<ValueHolder>()).first;
    if (it->second == nullptr)
        it->second = std::make_shared<ValueHolder>();
    return it->second->toSubState();
}

// Counts stored elements, not the highest index: a new list asked only for element 2 has size 1.
std::uint64_t ValueHolder::getStateListSize() const noexcept
{
    if (const auto* held = std::get_if<StateListSharedPtr>(&value_); held != nullptr && *held != nullptr)
        return (*held)->size();
    return 0;
}

// ---- PatcherState ----------------------------------------------------------------

const ValueHolder* PatcherState::findValue(const char* key) const
{
    const auto it = map_.find(String(key));
    return it == map_.end() ? nullptr : &it->second;
}

ValueHolder* PatcherState::findValue(const char* key)
{
    const auto it = map_.find(String(key));
    return it == map_.end() ? nullptr : &it->second;
}

ValueHolder& PatcherState::entry(const char* key) { return map_.try_emplace(String(key)).first->second; }

// The first value added under a key wins: addDouble("a", 1) followed by addDouble("a", 2) leaves
// 1.
void PatcherState::insertOnly(const char* key, ValueHolder&& value)
{
    // try_emplace leaves `value` untouched when the key exists; the caller's
    // temporary then releases it.
    map_.try_emplace(String(key), std::move(value));
}

// The strict form, chosen for const objects: an unknown key throws from at, and a null sub-state
// throws BadValueAccess, where the non-const form would create one.
PatcherStateInterface* PatcherState::getSubState(const char* key) const
{
    const ValueHolder& held = map_.at(String(key));
    const auto& sub = held.get<PatcherStateSharedPtr>();
    if (sub == nullptr)
        throw BadValueAccess();
    return sub.get();
}

PatcherStateInterface* PatcherState::getSubState(const char* key) { return &entry(key).toSubState(); }

// The key must already hold a list here; only elements inside that list are created.
PatcherStateInterface* PatcherState::getSubStateAt(const char* key, std::uint64_t index) const
{
    const ValueHolder& held = map_.at(String(key));
    const auto& elements = held.get<StateListSharedPtr>();
    if (elements == nullptr)
        throw BadValueAccess();
    // The list is shared, not part of this object's own value, so a missing
    // element is created here as in the creating form.
    return &stateListElement(*elements, index);
}

PatcherStateInterface* PatcherState::getSubStateAt(const char* key, std::uint64_t index)
{
    return &entry(key).toSubStateAt(index);
}

void PatcherState::addBuffer(const char* key, SerializedBuffer&& buffer)
{
    insertOnly(key, ValueHolder(std::move(buffer)));
}

void PatcherState::addString(const char* key, const char* text)
{
    insertOnly(key, ValueHolder(text != nullptr ? text : ""));
}

void PatcherState::addMemoryBlock(const char* key, MemoryBlockPtr&& block)
{
    insertOnly(key, ValueHolder(std::move(block)));
}

void PatcherState::addBlockRecord(const char* key, BlockRecord&& record)
{
    insertOnly(key, ValueHolder(std::move(record)));
}

void PatcherState::addDataRef(const char* key, DataRef&& ref) { insertOnly(key, ValueHolder(std::move(ref))); }

void PatcherState::addList(const char* key, const list& values)
{
    // insertOnly would refuse the duplicate anyway; checking first saves copying the list.
    if (containsValue(key))
        return;
    insertOnly(key, ValueHolder(values));
}

void PatcherState::addPointer(const char* key, void* pointer) { insertOnly(key, ValueHolder(pointer)); }

void PatcherState::addProcessObject(const char* key, ProcessObjectPtr&& object)
{
    insertOnly(key, ValueHolder(std::move(object)));
}

void PatcherState::addBool(const char* key, bool value) { insertOnly(key, ValueHolder(value)); }

void PatcherState::addUInt64(const char* key, std::uint64_t value) { insertOnly(key, ValueHolder(value)); }

void PatcherState::addUInt32(const char* key, std::uint32_t value) { insertOnly(key, ValueHolder(value)); }

void PatcherState::addRawValue(const char* key, RawValue value) { insertOnly(key, ValueHolder(value)); }

void PatcherState::addDouble(const char* key, double value) { insertOnly(key, ValueHolder(value)); }

void PatcherState::addFloat(const char* key, float value) { insertOnly(key, ValueHolder(value)); }

// For an unknown key the empty holder made by entry stays in the map even if the read fails.
// containsValue is then true and a later addFloat under that key stores nothing.
float PatcherState::getFloat(const char* key) { return entry(key).get<float>(); }

double PatcherState::getDouble(const char* key) { return entry(key).get<double>(); }

RawValue PatcherState::getRawValue(const char* key) { return entry(key).get<RawValue>(); }

std::uint32_t PatcherState::getUInt32(const char* key) { return entry(key).get<std::uint32_t>(); }

std::uint64_t PatcherState::getUInt64(const char* key) { return entry(key).get<std::uint64_t>(); }

bool PatcherState::getBool(const char* key) { return entry(key).get<bool>(); }

// Moves the object out but leaves the key, so ownership passes to the caller and the holder keeps
// a moved-from pointer.
ProcessObjectPtr PatcherState::takeProcessObject(const char* key)
{
    return std::move(entry(key).get<ProcessObjectPtr>());
}

void* PatcherState::getPointer(const char* key) { return entry(key).get<void*>(); }

list PatcherState::getList(const char* key) { return entry(key).get<list>(); }

// Refers into the stored holder, so changes reach the tree; the reference ends when the entry is
// replaced, as toSubState does. getList returns a copy instead.
DataRef& PatcherState::getDataRef(const char* key) { return entry(key).get<DataRef>(); }

BlockRecord& PatcherState::getBlockRecord(const char* key) { return entry(key).get<BlockRecord>(); }

MemoryBlockPtr PatcherState::takeMemoryBlock(const char* key) { return std::move(entry(key).get<MemoryBlockPtr>()); }

// The characters belong to the stored String and must not be used after the entry is replaced or
// the tree destroyed.
const char* PatcherState::getString(const char* key) { return entry(key).get<String>().c_str(); }

SerializedBuffer& PatcherState::getBuffer(const char* key) { return entry(key).get<SerializedBuffer>(); }

// Tests for the key alone, so an entry with an empty holder counts as present.
bool PatcherState::containsValue(const char* key) const { return map_.find(String(key)) != map_.end(); }

} // namespace PRT
