/*
 * Keeps a tree of keyed values in five arrays that are sized up front and then filled front to
 * back. A node is only the head and tail of a chain of entries linked by array index, and an entry
 * holds a key offset plus either a plain value, a range in the text, number or byte array, or the
 * index of another node. Node methods forward to the tree, which looks the key up in the chain and
 * appends when it is missing. Space is never returned piece by piece: clear resets the counters
 * for all arrays at once. On the message thread, assign measures a PatcherState, grows the arrays
 * if needed and copies it in, while copyTo walks the chains and writes them to another state.
 */
#include "runtime/FixedPresetTree.h"

#include "runtime/TagHash.h"

#include <algorithm>
#include <cstring>

namespace PRT {

namespace {

// The first room a tree gets: more than a patcher of about a hundred
// subpatchers and thirty parameters writes.
constexpr FixedPresetTree::Capacity kFirstCapacity{512, 1024, 16 * 1024, 1024, 4 * 1024};

// The two kinds that findNumber reads as a double; the unsigned, bool and raw kinds are left out.
bool isNumberKind(ValueType kind) noexcept { return kind == ValueType::Double || kind == ValueType::Float; }

} // namespace

// ---- the tree -------------------------------------------------------------------

FixedPresetTree::FixedPresetTree() { reserve(kFirstCapacity); }

// Replaces every array, so node pointers and text pointers obtained earlier must not be used
// afterwards.
void FixedPresetTree::reserve(const Capacity& wanted)
{
    // The root and the full node come first.
    capacity_.nodes = std::max<std::size_t>(wanted.nodes, 2);
    capacity_.entries = wanted.entries;
    capacity_.textBytes = wanted.textBytes;
    capacity_.numbers = wanted.numbers;
    capacity_.bytes = wanted.bytes;
    nodes_.assign(capacity_.nodes, Node{});
    // assign filled the array with nodes whose back pointer is null. Each node method goes through
    // tree_, so it has to be set before a node is handed out.
    for (Node& node : nodes_)
        node.tree_ = this;
    entries_.assign(capacity_.entries, Entry{});
    text_.assign(capacity_.textBytes, '\0');
    numbers_.assign(capacity_.numbers, 0.0);
    bytes_.assign(capacity_.bytes, 0);
    // Sets the counters to match the new arrays and puts the root and full node in use.
    clear();
}

FixedPresetTree::Capacity FixedPresetTree::grown() const noexcept
{
    // The floors let a text, number or byte array of size zero grow at all: 0 numbers become 16,
    // while 1024 become 2048.
    return {capacity_.nodes * 2, capacity_.entries * 2, std::max<std::size_t>(capacity_.textBytes * 2, 256),
            std::max<std::size_t>(capacity_.numbers * 2, 16), std::max<std::size_t>(capacity_.bytes * 2, 256)};
}

void FixedPresetTree::clear() noexcept
{
    // Indices 0 and 1 belong to the root and the full node, so newNode hands out 2 first.
    nodeCount_ = 2;
    entryCount_ = 0;
    textUsed_ = 0;
    numbersUsed_ = 0;
    bytesUsed_ = 0;
    overflowed_ = false;
    unsupported_ = false;
    // Only these two nodes need emptying here. The others are emptied by newNode when handed out
    // and entries are reset by append, so clearing costs the same however full the tree was.
    for (std::int32_t n : {kRoot, kFull}) {
        nodeAt(n).first_ = -1;
        nodeAt(n).last_ = -1;
    }
}

// Returns -1 when no node is left and leaves the overflow flag alone; callers raise it through
// full().
std::int32_t FixedPresetTree::newNode() noexcept
{
    if (nodeCount_ >= capacity_.nodes)
        return -1;
    const auto index = static_cast<std::int32_t>(nodeCount_++);
    // The slot may still hold a chain from before the last clear, whose indices now mean other
    // entries.
    nodeAt(index).first_ = -1;
    nodeAt(index).last_ = -1;
    return index;
}

// Copies the text with its NUL and returns its offset, or -1 without storing a part of it. Raising
// the overflow flag is left to the caller.
std::int64_t FixedPresetTree::storeText(const char* text) noexcept
{
    const std::size_t length = std::strlen(text);
    // The used count never exceeds the capacity, so the subtraction cannot wrap, as adding to the
    // used count could. With 4 bytes left, "gain" is refused because it needs 5.
    if (capacity_.textBytes - textUsed_ < length + 1)
        return -1;
    const auto offset = static_cast<std::int64_t>(textUsed_);
    std::memcpy(text_.data() + textUsed_, text, length + 1);
    textUsed_ += length + 1;
    return offset;
}

// Walks the owner's chain from the front, so the cost grows with the number of entries in that
// node, not in the whole tree.
FixedPresetTree::Entry* FixedPresetTree::find(const Node& owner, const char* key) const noexcept
{
    const std::uint32_t hash = tagHash(key);
    for (std::int32_t e = owner.first_; e >= 0; e = entries_[static_cast<std::size_t>(e)].next) {
        const Entry& entry = entries_[static_cast<std::size_t>(e)];
        // The hash rejects most other keys cheaply; the string comparison is still needed because
        // two keys can share a hash.
        if (entry.keyHash == hash && std::strcmp(textAt(entry.key), key) == 0)
            return const_cast<Entry*>(&entry);
    }
    return nullptr;
}

// The entries of a state list all have the empty key, so they are told apart by their element
// number, which need not be in sequence.
FixedPresetTree::Entry* FixedPresetTree::findElement(const Node& elements, std::uint64_t element) const noexcept
{
    for (std::int32_t e = elements.first_; e >= 0; e = entries_[static_cast<std::size_t>(e)].next) {
        const Entry& entry = entries_[static_cast<std::size_t>(e)];
        if (entry.element == element)
            return const_cast<Entry*>(&entry);
    }
    return nullptr;
}

// Does not look for an existing key: callers must run find first, or the chain would hold the key
// twice and find would see only the first. The new entry has kind Empty until the caller stores a
// value.
FixedPresetTree::Entry* FixedPresetTree::append(Node& owner, const char* key) noexcept
{
    // Refusing the full node here is what keeps it empty for everyone who is handed it.
    if (&owner == &nodeAt(kFull) || entryCount_ >= capacity_.entries) {
        overflowed_ = true;
        return nullptr;
    }
    // The key is stored before an entry is claimed, so a failure here leaves the chain and the
    // entry count as they were.
    const std::int64_t keyOffset = storeText(key);
    if (keyOffset < 0) {
        overflowed_ = true;
        return nullptr;
    }
    const auto index = static_cast<std::int32_t>(entryCount_++);
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    // Wipes what the slot held before the last clear, above all its next link, since this entry
    // becomes the end of the chain.
    entry = Entry{};
    entry.keyHash = tagHash(key);
    entry.key = static_cast<std::int32_t>(keyOffset);
    // An empty chain has last_ at -1, so its first entry becomes the head; later ones hang on the
    // previous tail, which keeps the order of adding.
    if (owner.last_ >= 0)
        entries_[static_cast<std::size_t>(owner.last_)].next = index;
    else
        owner.first_ = index;
    owner.last_ = index;
    return &entry;
}

// Finds or creates a sub-state and never returns null: when room runs out the caller gets the full
// node and can go on writing without a check.
PatcherStateInterface* FixedPresetTree::subState(Node& owner, const char* key) noexcept
{
    Entry* entry = find(owner, key);
    if (entry == nullptr)
        entry = append(owner, key);
    if (entry == nullptr)
        return full();
    // Asking again for the same key gives the same node, so its contents can be written in several
    // visits.
    if (entry->kind == ValueType::SubState && entry->node >= 0)
        return &nodeAt(entry->node);
    // Whatever else the key held gives way to a new sub-state.
    const std::int32_t node = newNode();
    // The kind is changed only once a node is in hand, so a failure leaves the entry as it was.
    if (node < 0)
        return full();
    entry->kind = ValueType::SubState;
    entry->node = node;
    return &nodeAt(node);
}

// Goes through two levels: the key's entry points to a node of elements, and each element entry
// there points to its own sub-state. A list with elements 0 and 5 thus takes three nodes and three
// entries.
PatcherStateInterface* FixedPresetTree::subStateAt(Node& owner, const char* key, std::uint64_t index) noexcept
{
    Entry* entry = find(owner, key);
    if (entry == nullptr)
        entry = append(owner, key);
    if (entry == nullptr)
        return full();
    // A key that held another kind is turned into a list here; the node of a former sub-state
    // stays used until the next clear.
    if (entry->kind != ValueType::StateList || entry->node < 0) {
        const std::int32_t elements = newNode();
        if (elements < 0)
            return full();
        entry->kind = ValueType::StateList;
        entry->node = elements;
    }
    Node& elements = nodeAt(entry->node);
    // The entry pointers stay valid across the appends below because the entry array is never
    // resized while the tree is being filled.
    Entry* element = findElement(elements, index);
    if (element == nullptr) {
        // The empty key still costs one byte of text for its NUL, which measure counts as well.
        element = append(elements, "");
        if (element == nullptr)
            return full();
        element->element = index;
    }
    // True for an element just appended, and for one left without a node when an earlier call ran
    // out of room.
    if (element->kind != ValueType::SubState || element->node < 0) {
        const std::int32_t node = newNode();
        if (node < 0)
            return full();
        element->kind = ValueType::SubState;
        element->node = node;
    }
    return &nodeAt(element->node);
}

// The first value under a key wins and later ones are ignored, unlike subState, which replaces.
// The set callback writes the union member that belongs to kind; reads rely on the kind to pick
// the same member.
template <typename Set>
void FixedPresetTree::addNumber(Node& owner, const char* key, ValueType kind, Set&& set) noexcept
{
    if (find(owner, key) != nullptr)
        return;
    if (Entry* entry = append(owner, key)) {
        entry->kind = kind;
        set(*entry);
    }
}

void FixedPresetTree::addText(Node& owner, const char* key, const char* text) noexcept
{
    if (find(owner, key) != nullptr)
        return;
    Entry* entry = append(owner, key);
    if (entry == nullptr)
        return;
    // A null text is stored as an empty one, so strlen never sees null.
    const std::int64_t offset = storeText(text != nullptr ? text : "");
    if (offset < 0) {
        overflowed_ = true;
        return; // the key stays, empty
    }
    // Set last, so that an entry of kind String always has a valid offset.
    entry->kind = ValueType::String;
    entry->offset = offset;
}

void FixedPresetTree::addNumbers(Node& owner, const char* key, const list& values) noexcept
{
    if (find(owner, key) != nullptr)
        return;
    Entry* entry = append(owner, key);
    if (entry == nullptr)
        return;
    // The elements go in as one run, or not at all: with 10 numbers left, a list of 12 stores none
    // and its key stays with kind Empty.
    const std::size_t count = static_cast<std::size_t>(values.length());
    if (capacity_.numbers - numbersUsed_ < count) {
        overflowed_ = true;
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        numbers_[numbersUsed_ + i] = values.at(i);
    entry->kind = ValueType::List;
    entry->offset = static_cast<std::int64_t>(numbersUsed_);
    entry->length = static_cast<std::int64_t>(count);
    numbersUsed_ += count;
}

void FixedPresetTree::addBytes(Node& owner, const char* key, const SerializedBuffer& buffer) noexcept
{
    if (find(owner, key) != nullptr)
        return;
    Entry* entry = append(owner, key);
    if (entry == nullptr)
        return;
    // A buffer without data counts as zero bytes whatever size it states. It is still recorded,
    // with its type and a length of 0.
    const std::size_t count = buffer.data != nullptr ? static_cast<std::size_t>(buffer.size) : 0;
    if (capacity_.bytes - bytesUsed_ < count) {
        overflowed_ = true;
        return;
    }
    // The contents are copied, so the caller's buffer can be released afterwards.
    if (count > 0)
        std::memcpy(bytes_.data() + bytesUsed_, buffer.data, count);
    entry->kind = ValueType::Buffer;
    entry->bufferType = buffer.type;
    entry->offset = static_cast<std::int64_t>(bytesUsed_);
    entry->length = static_cast<std::int64_t>(count);
    bytesUsed_ += count;
}

// ---- copies on the message thread ----------------------------------------------------

FixedPresetTree::Capacity FixedPresetTree::measure(const PatcherState& source)
{
    Capacity room;
    // The node of this state itself; each nested call counts its own in the same way.
    room.nodes = 1;
    for (const auto& [key, held] : source) {
        room.entries += 1;
        room.textBytes += key.length() + 1;
        switch (held.getType()) {
        case ValueType::String:
            room.textBytes += held.get<String>().length() + 1;
            break;
        case ValueType::List:
            room.numbers += static_cast<std::size_t>(held.get<list>().length());
            break;
        case ValueType::Buffer: {
            const SerializedBuffer& buffer = held.get<SerializedBuffer>();
            room.bytes += buffer.data != nullptr ? static_cast<std::size_t>(buffer.size) : 0;
            break;
        }
        case ValueType::SubState:
            if (const auto& sub = held.get<PatcherStateSharedPtr>())
                room += measure(*sub);
            break;
        case ValueType::StateList:
            // The node that chains the elements, on top of one node for each element.
            room.nodes += 1;
            if (const auto& elements = held.get<StateListSharedPtr>()) {
                for (const auto& [index, element] : *elements) {
                    room.entries += 1;
                    room.textBytes += 1;
                    if (element != nullptr && element->holds<PatcherStateSharedPtr>() &&
                        element->get<PatcherStateSharedPtr>() != nullptr)
                        room += measure(*element->get<PatcherStateSharedPtr>());
                    else
                        room.nodes += 1;
                }
            }
            break;
        case ValueType::Empty:
        case ValueType::Float:
        case ValueType::Double:
        case ValueType::ProcessObject:
        case ValueType::DataRef:
        case ValueType::BlockRecord:
        case ValueType::MemoryBlock:
        case ValueType::UInt32:
        case ValueType::Bool:
        case ValueType::RawValue:
        case ValueType::UInt64:
        case ValueType::Pointer:
        case ValueType::Valueless:
        default:
            break; // the entry and its key only
        }
    }
    return room;
}

bool FixedPresetTree::assign(const PatcherState& source)
{
    Capacity wanted = measure(source);
    // The source's own node is already counted and becomes the root, so this covers the full node
    // and leaves one spare: a flat source wants 3.
    wanted.nodes += 2;
    // Allocates only when one of the five needs exceeds what is there. Taking the larger value for
    // each means a small source never shrinks the arrays.
    if (wanted.nodes > capacity_.nodes || wanted.entries > capacity_.entries ||
        wanted.textBytes > capacity_.textBytes || wanted.numbers > capacity_.numbers || wanted.bytes > capacity_.bytes)
        reserve({std::max(wanted.nodes, capacity_.nodes), std::max(wanted.entries, capacity_.entries),
                 std::max(wanted.textBytes, capacity_.textBytes), std::max(wanted.numbers, capacity_.numbers),
                 std::max(wanted.bytes, capacity_.bytes)});
    // Needed for the case where the arrays were large enough and reserve did not run.
    clear();
    if (!copyFrom(source, root()) || overflowed_) {
        clear();
        // Has to follow clear, which resets this flag.
        unsupported_ = true;
        return false;
    }
    return true;
}

// Copies depth first and stops at the first kind it cannot take, leaving a partly filled tree that
// assign then empties. Running out of room does not show in the result, only in overflowed_.
bool FixedPresetTree::copyFrom(const PatcherState& source, Node& target)
{
    for (const auto& [key, held] : source) {
        const char* name = key.c_str();
        switch (held.getType()) {
        case ValueType::Empty:
            break; // what a typed read of a missing key leaves; never saved
        case ValueType::Float:
            target.addFloat(name, held.get<float>());
            break;
        case ValueType::Double:
            target.addDouble(name, held.get<double>());
            break;
        case ValueType::UInt32:
            target.addUInt32(name, held.get<std::uint32_t>());
            break;
        case ValueType::UInt64:
            target.addUInt64(name, held.get<std::uint64_t>());
            break;
        case ValueType::Bool:
            target.addBool(name, held.get<bool>());
            break;
        case ValueType::RawValue:
            target.addRawValue(name, held.get<RawValue>());
            break;
        case ValueType::String:
            target.addString(name, held.get<String>().c_str());
            break;
        case ValueType::List:
            target.addList(name, held.get<list>());
            break;
        case ValueType::Buffer:
            // Calls addBytes directly because the source is const and addBuffer wants a buffer it
            // could move from.
            addBytes(target, name, held.get<SerializedBuffer>());
            break;
        case ValueType::SubState: {
            // The cast holds because subState returns only nodes of this tree. There is no use in
            // descending into the full node, which would drop every entry.
            auto* sub = static_cast<Node*>(subState(target, name));
            if (const auto& from = held.get<PatcherStateSharedPtr>(); from != nullptr && sub != &nodeAt(kFull))
                if (!copyFrom(*from, *sub))
                    return false;
            break;
        }
        case ValueType::StateList:
            if (const auto& elements = held.get<StateListSharedPtr>()) {
                for (const auto& [index, element] : *elements) {
                    auto* sub = static_cast<Node*>(subStateAt(target, name, index));
                    if (element != nullptr && element->holds<PatcherStateSharedPtr>() &&
                        element->get<PatcherStateSharedPtr>() != nullptr && sub != &nodeAt(kFull))
                        if (!copyFrom(*element->get<PatcherStateSharedPtr>(), *sub))
                            return false;
                }
            }
            break;
        case ValueType::ProcessObject:
        case ValueType::Pointer:
        case ValueType::DataRef:
        case ValueType::BlockRecord:
        case ValueType::MemoryBlock:
        case ValueType::Valueless:
        default:
            return false;
        }
    }
    return true;
}

void FixedPresetTree::copyTo(PatcherStateInterface& target) const { copyNode(nodeAt(kRoot), target); }

// Writes the chain in order and calls itself for nested nodes. Each value goes out through the add
// method of its own kind, so a float stays a float.
void FixedPresetTree::copyNode(const Node& node, PatcherStateInterface& target) const
{
    for (std::int32_t e = node.first_; e >= 0; e = entries_[static_cast<std::size_t>(e)].next) {
        const Entry& entry = entries_[static_cast<std::size_t>(e)];
        const char* key = textAt(entry.key);
        switch (entry.kind) {
        case ValueType::Float:
            target.addFloat(key, entry.number.f);
            break;
        case ValueType::Double:
            target.addDouble(key, entry.number.d);
            break;
        case ValueType::UInt32:
            target.addUInt32(key, entry.number.u32);
            break;
        case ValueType::UInt64:
            target.addUInt64(key, entry.number.u64);
            break;
        case ValueType::Bool:
            target.addBool(key, entry.number.b);
            break;
        case ValueType::RawValue:
            // Raw words share the u64 member, where addRawValue put them.
            target.addRawValue(key, RawValue{entry.number.u64});
            break;
        case ValueType::String:
            target.addString(key, textAt(entry.offset));
            break;
        // Builds a temporary list on the heap, one reason this must stay off the audio thread.
        case ValueType::List: {
            list values;
            values.reserve(static_cast<std::uint64_t>(entry.length));
            for (std::int64_t i = 0; i < entry.length; ++i)
                values.push(numbers_[static_cast<std::size_t>(entry.offset + i)]);
            target.addList(key, values);
            break;
        }
        case ValueType::Buffer: {
            // The target is given a buffer of its own, so it does not depend on this tree's byte
            // array.
            SerializedBuffer buffer(entry.bufferType, static_cast<std::uint64_t>(entry.length));
            if (entry.length > 0)
                std::memcpy(buffer.data, bytes_.data() + entry.offset, static_cast<std::size_t>(entry.length));
            target.addBuffer(key, std::move(buffer));
            break;
        }
        case ValueType::SubState:
            // The target is not const, so this picks the creating form of getSubState. The result
            // is used unchecked, so a target must not return null. An empty sub-state is created
            // too.
            copyNode(nodeAt(entry.node), *target.getSubState(key));
            break;
        case ValueType::StateList: {
            const Node& elements = nodeAt(entry.node);
            for (std::int32_t x = elements.first_; x >= 0; x = entries_[static_cast<std::size_t>(x)].next) {
                const Entry& element = entries_[static_cast<std::size_t>(x)];
                PatcherStateInterface* sub = target.getSubStateAt(key, element.element);
                // An element can lack a sub-state if nodes ran out while it was added; the target
                // then gets an empty one at that index.
                if (element.kind == ValueType::SubState)
                    copyNode(nodeAt(element.node), *sub);
            }
            break;
        }
        // Empty marks a key whose value found no room. It is skipped, so the target does not get
        // the key.
        case ValueType::Empty:
        case ValueType::ProcessObject:
        case ValueType::DataRef:
        case ValueType::BlockRecord:
        case ValueType::MemoryBlock:
        case ValueType::Pointer:
        case ValueType::Valueless:
        default:
            break; // never held
        }
    }
}

// ---- a node ---------------------------------------------------------------------------

PatcherStateInterface* FixedPresetTree::Node::getSubState(const char* key) const
{
    const Entry* entry = tree_->find(*this, key);
    if (entry != nullptr && entry->kind == ValueType::SubState)
        return &tree_->nodeAt(entry->node);
    return &tree_->nodeAt(kFull);
}

PatcherStateInterface* FixedPresetTree::Node::getSubState(const char* key) { return tree_->subState(*this, key); }

// Needs both the key to be a state list and the element to have a sub-state; any other case gives
// the shared empty node.
PatcherStateInterface* FixedPresetTree::Node::getSubStateAt(const char* key, std::uint64_t index) const
{
    const Entry* entry = tree_->find(*this, key);
    if (entry != nullptr && entry->kind == ValueType::StateList)
        if (const Entry* element = tree_->findElement(tree_->nodeAt(entry->node), index);
            element != nullptr && element->kind == ValueType::SubState)
            return &tree_->nodeAt(element->node);
    return &tree_->nodeAt(kFull);
}

PatcherStateInterface* FixedPresetTree::Node::getSubStateAt(const char* key, std::uint64_t index)
{
    return tree_->subStateAt(*this, key, index);
}

void FixedPresetTree::Node::addBuffer(const char* key, SerializedBuffer&& buffer)
{
    // Copies from the buffer without moving out of it, so its memory stays with the caller.
    tree_->addBytes(*this, key, buffer);
}
void FixedPresetTree::Node::addString(const char* key, const char* text) { tree_->addText(*this, key, text); }
// Here and in the other refusing methods the key is not added and the object is not taken; only
// the flag remains, until the next clear.
void FixedPresetTree::Node::addMemoryBlock(const char*, MemoryBlockPtr&&) { tree_->refuse(); }
void FixedPresetTree::Node::addBlockRecord(const char*, BlockRecord&&) { tree_->refuse(); }
void FixedPresetTree::Node::addDataRef(const char*, DataRef&&) { tree_->refuse(); }
void FixedPresetTree::Node::addList(const char* key, const list& values) { tree_->addNumbers(*this, key, values); }
void FixedPresetTree::Node::addPointer(const char*, void*) { tree_->refuse(); }
void FixedPresetTree::Node::addProcessObject(const char*, ProcessObjectPtr&&) { tree_->refuse(); }

void FixedPresetTree::Node::addBool(const char* key, bool value)
{
    tree_->addNumber(*this, key, ValueType::Bool, [value](Entry& e) { e.number.b = value; });
}
void FixedPresetTree::Node::addUInt64(const char* key, std::uint64_t value)
{
    tree_->addNumber(*this, key, ValueType::UInt64, [value](Entry& e) { e.number.u64 = value; });
}
void FixedPresetTree::Node::addUInt32(const char* key, std::uint32_t value)
{
    tree_->addNumber(*this, key, ValueType::UInt32, [value](Entry& e) { e.number.u32 = value; });
}
void FixedPresetTree::Node::addRawValue(const char* key, RawValue value)
{
    tree_->addNumber(*this, key, ValueType::RawValue, [value](Entry& e) { e.number.u64 = value.word; });
}
void FixedPresetTree::Node::addDouble(const char* key, double value)
{
    tree_->addNumber(*this, key, ValueType::Double, [value](Entry& e) { e.number.d = value; });
}
void FixedPresetTree::Node::addFloat(const char* key, float value)
{
    tree_->addNumber(*this, key, ValueType::Float, [value](Entry& e) { e.number.f = value; });
}

// Widens a float to double, so a value added as 0.5f comes back as 0.5. An unsigned number under
// the key gives nothing.
std::optional<double> FixedPresetTree::Node::findNumber(const char* key) const noexcept
{
    const Entry* entry = tree_->find(*this, key);
    if (entry == nullptr || !isNumberKind(entry->kind))
        return std::nullopt;
    return entry->kind == ValueType::Double ? entry->number.d : static_cast<double>(entry->number.f);
}

// Kinds are not converted: a value added with addDouble reads as 0 here. The same holds for the
// typed reads below, so read with the type that was written.
float FixedPresetTree::Node::getFloat(const char* key)
{
    const Entry* entry = tree_->find(*this, key);
    return entry != nullptr && entry->kind == ValueType::Float ? entry->number.f : 0.0f;
}

double FixedPresetTree::Node::getDouble(const char* key)
{
    const Entry* entry = tree_->find(*this, key);
    return entry != nullptr && entry->kind == ValueType::Double ? entry->number.d : 0.0;
}

RawValue FixedPresetTree::Node::getRawValue(const char* key)
{
    const Entry* entry = tree_->find(*this, key);
    return entry != nullptr && entry->kind == ValueType::RawValue ? RawValue{entry->number.u64} : RawValue{};
}

std::uint32_t FixedPresetTree::Node::getUInt32(const char* key)
{
    const Entry* entry = tree_->find(*this, key);
    return entry != nullptr && entry->kind == ValueType::UInt32 ? entry->number.u32 : 0;
}

std::uint64_t FixedPresetTree::Node::getUInt64(const char* key)
{
    const Entry* entry = tree_->find(*this, key);
    return entry != nullptr && entry->kind == ValueType::UInt64 ? entry->number.u64 : 0;
}

// A missing key and a stored false look the same; containsValue tells them apart.
bool FixedPresetTree::Node::getBool(const char* key)
{
    const Entry* entry = tree_->find(*this, key);
    return entry != nullptr && entry->kind == ValueType::Bool && entry->number.b;
}

// Objects are refused on the way in, so there is none to give back.
ProcessObjectPtr FixedPresetTree::Node::takeProcessObject(const char*) { return nullptr; }
void* FixedPresetTree::Node::getPointer(const char*) { return nullptr; }

// The one read that allocates: the list it returns keeps its elements on the
// heap.
list FixedPresetTree::Node::getList(const char* key)
{
    list values;
    const Entry* entry = tree_->find(*this, key);
    if (entry != nullptr && entry->kind == ValueType::List)
        for (std::int64_t i = 0; i < entry->length; ++i)
            values.push(tree_->numbers_[static_cast<std::size_t>(entry->offset + i)]);
    return values;
}

// One scratch object serves every key and node of the tree, so two calls return the same
// reference.
DataRef& FixedPresetTree::Node::getDataRef(const char*) { return tree_->scratchDataRef_; }
BlockRecord& FixedPresetTree::Node::getBlockRecord(const char*) { return tree_->scratchRecord_; }
MemoryBlockPtr FixedPresetTree::Node::takeMemoryBlock(const char*) { return nullptr; }

// The pointer leads into the tree's text array and must be used before the tree is cleared,
// refilled or resized. It is never null.
const char* FixedPresetTree::Node::getString(const char* key)
{
    const Entry* entry = tree_->find(*this, key);
    return entry != nullptr && entry->kind == ValueType::String ? tree_->textAt(entry->offset) : "";
}

SerializedBuffer& FixedPresetTree::Node::getBuffer(const char*) { return tree_->scratchBuffer_; }

// Also true for a key whose value found no room, although typed reads then give 0 or empty.
bool FixedPresetTree::Node::containsValue(const char* key) const { return tree_->find(*this, key) != nullptr; }

} // namespace PRT
