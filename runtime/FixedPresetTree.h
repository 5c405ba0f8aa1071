#pragma once

#include "runtime/DataRef.h"
#include "runtime/List.h"
#include "runtime/PatcherState.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace PRT {

// A preset tree in storage sized beforehand, so that the audio thread can
// fill it from the patcher, or apply it to the patcher, without allocating.
//
// The caller of a save or load (any thread but the audio thread) sizes it
// (`reserve`, `assign`) and turns it into a `PatcherState` (`copyTo`); the
// thread that holds the patcher (the audio thread between two blocks) clears
// it and lets the patcher write into `root()`, or reads from it. Once it is
// sized, nothing here locks or throws, and nothing allocates but `getList`,
// which returns a `list` of its own (a heap block for a list that is not
// empty; no preset read of this system's patch reads a list): a tree that
// runs out of room keeps what it holds, drops the rest and says so
// (`overflowed`); creating reads then give an empty node that keeps nothing.
//
// It holds the kinds a preset's JSON form carries (numbers, texts, lists,
// buffers, sub-states and state lists) and the other plain numbers (float,
// 32- and 64-bit unsigned, bool, raw words). The kinds that own or point to
// objects (process objects, pointers, data references, block records,
// memory blocks) it does not take: `unsupported` says one was offered.
//
// Typed reads never throw: a missing key or a value of another kind reads as
// 0, empty or an empty scratch value (`findNumber` tells them apart). A
// missing sub-state read through the const form reads as an empty node.
class FixedPresetTree {
public:
    struct Capacity {
        std::size_t nodes = 0;
        std::size_t entries = 0;
        std::size_t textBytes = 0; // keys and texts, each with its NUL
        std::size_t numbers = 0;   // list elements
        std::size_t bytes = 0;     // buffer contents

        Capacity& operator+=(const Capacity& other) noexcept
        {
            nodes += other.nodes;
            entries += other.entries;
            textBytes += other.textBytes;
            numbers += other.numbers;
            bytes += other.bytes;
            return *this;
        }
    };

    // One sub-state of the tree.
    class Node final : public PatcherStateInterface {
    public:
        PatcherStateInterface* getSubState(const char* key) const override;
        PatcherStateInterface* getSubState(const char* key) override;
        PatcherStateInterface* getSubStateAt(const char* key, std::uint64_t index) const override;
        PatcherStateInterface* getSubStateAt(const char* key, std::uint64_t index) override;
        bool isEmpty() const override { return first_ < 0; }

        void addBuffer(const char* key, SerializedBuffer&& buffer) override;
        void addString(const char* key, const char* text) override;
        void addMemoryBlock(const char* key, MemoryBlockPtr&& block) override;
        void addBlockRecord(const char* key, BlockRecord&& record) override;
        void addDataRef(const char* key, DataRef&& ref) override;
        void addList(const char* key, const list& values) override;
        void addPointer(const char* key, void* pointer) override;
        void addProcessObject(const char* key, ProcessObjectPtr&& object) override;
        void addBool(const char* key, bool value) override;
        void addUInt64(const char* key, std::uint64_t value) override;
        void addUInt32(const char* key, std::uint32_t value) override;
        void addRawValue(const char* key, RawValue value) override;
        void addDouble(const char* key, double value) override;
        void addFloat(const char* key, float value) override;

        float getFloat(const char* key) override;
        double getDouble(const char* key) override;
        RawValue getRawValue(const char* key) override;
        std::uint32_t getUInt32(const char* key) override;
        std::uint64_t getUInt64(const char* key) override;
        bool getBool(const char* key) override;
        ProcessObjectPtr takeProcessObject(const char* key) override;
        void* getPointer(const char* key) override;
        list getList(const char* key) override;
        DataRef& getDataRef(const char* key) override;
        BlockRecord& getBlockRecord(const char* key) override;
        MemoryBlockPtr takeMemoryBlock(const char* key) override;
        const char* getString(const char* key) override;
        SerializedBuffer& getBuffer(const char* key) override;
        bool containsValue(const char* key) const override;

        // The number under key when it holds a double or a float; nothing
        // for a missing key or another kind.
        std::optional<double> findNumber(const char* key) const noexcept;

    private:
        friend class FixedPresetTree;

        FixedPresetTree* tree_ = nullptr;
        std::int32_t first_ = -1; // entries in the order they were added
        std::int32_t last_ = -1;
    };

    FixedPresetTree();
    FixedPresetTree(const FixedPresetTree&) = delete;
    FixedPresetTree& operator=(const FixedPresetTree&) = delete;

    // Not the audio thread: room for at least this much; empties the tree.
    void reserve(const Capacity& capacity);
    // Twice the room the tree has (the next try after an overflow).
    Capacity grown() const noexcept;

    // Any thread holding the tree: an empty root, the flags cleared. No
    // allocation.
    void clear() noexcept;
    Node& root() noexcept { return nodes_[kRoot]; }
    bool overflowed() const noexcept { return overflowed_; }
    bool unsupported() const noexcept { return unsupported_; }

    // Not the audio thread: the tree becomes a copy of `source`, in room just
    // large enough, so that a patcher reading it for a sub-state it lacks
    // gets the empty node (as it would get a new empty sub-state). False,
    // with the tree empty, when `source` holds a kind the tree does not take.
    bool assign(const PatcherState& source);
    // Not the audio thread: writes every entry into `target`, in the order
    // added.
    void copyTo(PatcherStateInterface& target) const;

private:
    // The room a copy of `source` takes.
    static Capacity measure(const PatcherState& source);

    static constexpr std::int32_t kRoot = 0;
    // The node given for a creating read when the tree is full: it keeps
    // nothing and reads as empty.
    static constexpr std::int32_t kFull = 1;

    struct Entry {
        std::uint32_t keyHash = 0;
        std::int32_t key = -1;  // offset of the NUL-ended key in text_
        std::int32_t next = -1; // the owner's next entry
        ValueType kind = ValueType::Empty;
        std::uint64_t element = 0; // a state list's element index
        union {
            double d;
            float f;
            std::uint64_t u64;
            std::uint32_t u32;
            bool b;
        } number{0.0};
        std::int32_t node = -1;  // SubState: the sub-state; StateList: the node of its elements
        std::int64_t offset = 0; // String: into text_; List: into numbers_; Buffer: into bytes_
        std::int64_t length = 0;
        DataType bufferType{};
    };

    Entry* find(const Node& owner, const char* key) const noexcept;
    Entry* findElement(const Node& list, std::uint64_t element) const noexcept;
    // A new entry under key at the end of the owner's entries; null when full.
    Entry* append(Node& owner, const char* key) noexcept;
    std::int32_t newNode() noexcept;
    std::int64_t storeText(const char* text) noexcept;
    Node& nodeAt(std::int32_t index) noexcept { return nodes_[static_cast<std::size_t>(index)]; }
    const Node& nodeAt(std::int32_t index) const noexcept { return nodes_[static_cast<std::size_t>(index)]; }
    const char* textAt(std::int64_t offset) const noexcept { return text_.data() + offset; }
    Node* full() noexcept
    {
        overflowed_ = true;
        return &nodeAt(kFull);
    }

    PatcherStateInterface* subState(Node& owner, const char* key) noexcept;
    PatcherStateInterface* subStateAt(Node& owner, const char* key, std::uint64_t index) noexcept;
    // Adds a plain number of the given kind unless the key is taken.
    template <typename Set>
    void addNumber(Node& owner, const char* key, ValueType kind, Set&& set) noexcept;
    void addText(Node& owner, const char* key, const char* text) noexcept;
    void addNumbers(Node& owner, const char* key, const list& values) noexcept;
    void addBytes(Node& owner, const char* key, const SerializedBuffer& buffer) noexcept;
    void refuse() noexcept { unsupported_ = true; }

    bool copyFrom(const PatcherState& source, Node& target);
    void copyNode(const Node& node, PatcherStateInterface& target) const;

    std::vector<Node> nodes_;
    std::vector<Entry> entries_;
    std::vector<char> text_;
    std::vector<double> numbers_;
    std::vector<std::uint8_t> bytes_;
    std::size_t nodeCount_ = 0;
    std::size_t entryCount_ = 0;
    std::size_t textUsed_ = 0;
    std::size_t numbersUsed_ = 0;
    std::size_t bytesUsed_ = 0;
    Capacity capacity_;
    bool overflowed_ = false;
    bool unsupported_ = false;

    // What the reads that hand out references give: always empty.
    DataRef scratchDataRef_;
    BlockRecord scratchRecord_;
    SerializedBuffer scratchBuffer_;
};

} // namespace PRT
