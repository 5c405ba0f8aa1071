#pragma once

#include "runtime/DataRef.h"
#include "runtime/List.h"
#include "runtime/PatcherInterface.h"
#include "runtime/String.h"
#include "runtime/TagHash.h"
#include "runtime/Types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <variant>

namespace PRT {

class PatcherState;
class ValueHolder;

using PatcherStateSharedPtr = std::shared_ptr<PatcherState>;
using PatcherStateUniquePtr = std::unique_ptr<PatcherState>;
using UniquePatcherStatePtr = PatcherStateUniquePtr;
using ProcessObjectPtr = std::unique_ptr<ProcessInterface>;

// A state list: element index -> shared element holder. Its size is the
// number of entries, not the highest index plus one.
using StateListMap = std::map<std::uint64_t, std::shared_ptr<ValueHolder>>;
using StateListSharedPtr = std::shared_ptr<StateListMap>;

// Thrown when a value is read as a kind it does not hold.
class BadValueAccess : public std::bad_variant_access {
public:
    const char* what() const noexcept override { return "bad_variant_access"; }
};

// Element `index` of a state list, created when missing; an element that
// holds no sub-state is given a new empty one.
PatcherState& stateListElement(StateListMap& elements, std::uint64_t index);

// A raw 64-bit word with no meaning attached.
struct RawValue {
    std::uint64_t word = 0;
    friend bool operator==(const RawValue&, const RawValue&) = default;
};

// Frees a heap block from allocateZeroedBlock (or malloc).
struct BlockDeleter {
    void operator()(void* block) const noexcept { freeBlock(block); }
};
using MemoryBlockPtr = std::unique_ptr<void, BlockDeleter>;

// Four 64-bit words, the third a heap block owned by the record.
class BlockRecord {
public:
    BlockRecord() noexcept = default;
    BlockRecord(std::uint64_t word0, std::uint64_t word1, void* heapBlock, std::uint64_t word3) noexcept
        : first(word0), second(word1), block(heapBlock), fourth(word3)
    {}
    BlockRecord(const BlockRecord&) = delete;
    BlockRecord& operator=(const BlockRecord&) = delete;
    BlockRecord(BlockRecord&& other) noexcept { *this = std::move(other); }
    BlockRecord& operator=(BlockRecord&& other) noexcept;
    ~BlockRecord() { freeBlock(block); }

    std::uint64_t first = 0;
    std::uint64_t second = 0;
    void* block = nullptr;
    std::uint64_t fourth = 0;
};

// A block of raw bytes kept in a state, with its content type.
class SerializedBuffer {
public:
    SerializedBuffer() noexcept = default;
    // A zero-filled buffer of `size` bytes.
    SerializedBuffer(DataType type, std::uint64_t size);
    SerializedBuffer(const SerializedBuffer&) = delete;
    SerializedBuffer& operator=(const SerializedBuffer&) = delete;
    SerializedBuffer(SerializedBuffer&& other) noexcept { *this = std::move(other); }
    SerializedBuffer& operator=(SerializedBuffer&& other) noexcept;
    ~SerializedBuffer() { freeBlock(data); }

    DataType type{};
    std::uint64_t size = 0;
    std::uint8_t* data = nullptr; // owned heap block
};

// Classification code of a value, what copy, JSON writer and program code
// dispatch on. Code 6 belongs to no kind.
enum class ValueType : std::int32_t {
    Empty = 0,
    Float = 1,
    Double = 2,
    ProcessObject = 3,
    SubState = 4,
    StateList = 5,
    List = 7,
    DataRef = 8,
    BlockRecord = 9,
    MemoryBlock = 10,
    String = 11,
    UInt32 = 12,
    Bool = 13,
    RawValue = 14,
    UInt64 = 15,
    Buffer = 16,
    Pointer = 17,
    // No kind at all (a construction failed half-way).
    Valueless = -1,
};

// A tagged value of one of 17 kinds (in this order), owning what its kind owns.
class ValueHolder {
public:
    using Storage = std::variant<std::monostate,        // 0 empty
                                 float,                 // 1
                                 double,                // 2
                                 RawValue,              // 3
                                 std::uint32_t,         // 4
                                 bool,                  // 5
                                 ProcessObjectPtr,      // 6 unique
                                 PatcherStateSharedPtr, // 7 sub-state, shared
                                 void*,                 // 8 pointer, not owned
                                 StateListSharedPtr,    // 9 state list, shared
                                 list,                  // 10
                                 DataRef,               // 11
                                 BlockRecord,           // 12
                                 MemoryBlockPtr,        // 13
                                 String,                // 14
                                 std::uint64_t,         // 15
                                 SerializedBuffer>;     // 16

    ValueHolder() noexcept = default;
    explicit ValueHolder(float v) noexcept : value_(std::in_place_index<1>, v) {}
    explicit ValueHolder(double v) noexcept : value_(std::in_place_index<2>, v) {}
    explicit ValueHolder(RawValue v) noexcept : value_(std::in_place_index<3>, v) {}
    explicit ValueHolder(std::uint32_t v) noexcept : value_(std::in_place_index<4>, v) {}
    explicit ValueHolder(bool v) noexcept : value_(std::in_place_index<5>, v) {}
    explicit ValueHolder(ProcessObjectPtr&& v) noexcept : value_(std::in_place_index<6>, std::move(v)) {}
    explicit ValueHolder(PatcherStateSharedPtr v) noexcept : value_(std::in_place_index<7>, std::move(v)) {}
    explicit ValueHolder(void* v) noexcept : value_(std::in_place_index<8>, v) {}
    explicit ValueHolder(StateListSharedPtr v) noexcept : value_(std::in_place_index<9>, std::move(v)) {}
    explicit ValueHolder(const list& v) : value_(std::in_place_index<10>, v) {}
    explicit ValueHolder(DataRef&& v) noexcept : value_(std::in_place_index<11>, std::move(v)) {}
    explicit ValueHolder(BlockRecord&& v) noexcept : value_(std::in_place_index<12>, std::move(v)) {}
    explicit ValueHolder(MemoryBlockPtr&& v) noexcept : value_(std::in_place_index<13>, std::move(v)) {}
    explicit ValueHolder(const char* text) : value_(std::in_place_index<14>, text) {}
    explicit ValueHolder(std::uint64_t v) noexcept : value_(std::in_place_index<15>, v) {}
    explicit ValueHolder(SerializedBuffer&& v) noexcept : value_(std::in_place_index<16>, std::move(v)) {}

    ValueHolder(ValueHolder&&) noexcept = default;
    // Replacing the content releases the old one by the rules of its kind.
    ValueHolder& operator=(ValueHolder&&) noexcept = default;
    ValueHolder(const ValueHolder&) = delete;
    ValueHolder& operator=(const ValueHolder&) = delete;

    ValueType getType() const noexcept;

    // Typed access; a value of another kind throws BadValueAccess.
    template <typename T>
    T& get()
    {
        if (T* p = std::get_if<T>(&value_))
            return *p;
        throw BadValueAccess();
    }
    template <typename T>
    const T& get() const
    {
        if (const T* p = std::get_if<T>(&value_))
            return *p;
        throw BadValueAccess();
    }
    template <typename T>
    bool holds() const noexcept
    {
        return std::holds_alternative<T>(value_);
    }

    // The sub-state held; any other content is replaced by a new empty one.
    PatcherState& toSubState();
    // Element `index` of the state list held (the list is made when this
    // holds none, the element when missing); the element becomes a sub-state.
    PatcherState& toSubStateAt(std::uint64_t index);
    // Number of elements of the state list held, 0 when none is held.
    std::uint64_t getStateListSize() const noexcept;

    const Storage& storage() const noexcept { return value_; }
    Storage& storage() noexcept { return value_; }

private:
    Storage value_;
};

// The abstract face of a state tree. Keys are NUL-terminated texts; add
// operations only insert (an existing entry keeps its value and the new one
// is released), reads of the creating forms may add entries.
class PatcherStateInterface {
public:
    virtual ~PatcherStateInterface() = default;

    // Read-only: the key must exist (std::out_of_range) and hold a sub-state
    // (BadValueAccess).
    virtual PatcherStateInterface* getSubState(const char* key) const = 0;
    // Creating: whatever the key holds is replaced by a sub-state when it is none.
    virtual PatcherStateInterface* getSubState(const char* key) = 0;
    // Read-only: the key must exist and hold a state list; a missing element
    // is still created.
    virtual PatcherStateInterface* getSubStateAt(const char* key, std::uint64_t index) const = 0;
    virtual PatcherStateInterface* getSubStateAt(const char* key, std::uint64_t index) = 0;
    virtual bool isEmpty() const = 0;

    virtual void addBuffer(const char* key, SerializedBuffer&& buffer) = 0;
    virtual void addString(const char* key, const char* text) = 0;
    virtual void addMemoryBlock(const char* key, MemoryBlockPtr&& block) = 0;
    virtual void addBlockRecord(const char* key, BlockRecord&& record) = 0;
    virtual void addDataRef(const char* key, DataRef&& ref) = 0;
    virtual void addList(const char* key, const list& values) = 0;
    virtual void addPointer(const char* key, void* pointer) = 0;
    virtual void addProcessObject(const char* key, ProcessObjectPtr&& object) = 0;
    virtual void addBool(const char* key, bool value) = 0;
    virtual void addUInt64(const char* key, std::uint64_t value) = 0;
    virtual void addUInt32(const char* key, std::uint32_t value) = 0;
    virtual void addRawValue(const char* key, RawValue value) = 0;
    virtual void addDouble(const char* key, double value) = 0;
    virtual void addFloat(const char* key, float value) = 0;

    // Typed getters: a missing key gets an empty entry; a value of another
    // kind throws BadValueAccess.
    virtual float getFloat(const char* key) = 0;
    virtual double getDouble(const char* key) = 0;
    virtual RawValue getRawValue(const char* key) = 0;
    virtual std::uint32_t getUInt32(const char* key) = 0;
    virtual std::uint64_t getUInt64(const char* key) = 0;
    virtual bool getBool(const char* key) = 0;
    virtual ProcessObjectPtr takeProcessObject(const char* key) = 0;
    virtual void* getPointer(const char* key) = 0;
    virtual list getList(const char* key) = 0;
    virtual DataRef& getDataRef(const char* key) = 0;
    virtual BlockRecord& getBlockRecord(const char* key) = 0;
    virtual MemoryBlockPtr takeMemoryBlock(const char* key) = 0;
    // The characters stay valid while the entry lives.
    virtual const char* getString(const char* key) = 0;
    virtual SerializedBuffer& getBuffer(const char* key) = 0;
    virtual bool containsValue(const char* key) const = 0;
};

// Hash of a state key: the tag hash of its text.
struct StateKeyHash {
    std::size_t operator()(const String& key) const noexcept { return tagHash(key.view()); }
};

// The state tree: key -> typed value. The visiting order is the map's own.
class PatcherState : public PatcherStateInterface {
public:
    using Map = std::unordered_map<String, ValueHolder, StateKeyHash>;
    using const_iterator = Map::const_iterator;
    using iterator = Map::iterator;

    PatcherState() = default;
    PatcherState(const PatcherState&) = delete;
    PatcherState& operator=(const PatcherState&) = delete;
    ~PatcherState() override = default;

    PatcherStateInterface* getSubState(const char* key) const override;
    PatcherStateInterface* getSubState(const char* key) override;
    PatcherStateInterface* getSubStateAt(const char* key, std::uint64_t index) const override;
    PatcherStateInterface* getSubStateAt(const char* key, std::uint64_t index) override;
    bool isEmpty() const override { return map_.empty(); }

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

    virtual bool isDummy() const { return false; }

    // Entry iteration (key, value).
    const_iterator begin() const noexcept { return map_.begin(); }
    const_iterator end() const noexcept { return map_.end(); }
    iterator begin() noexcept { return map_.begin(); }
    iterator end() noexcept { return map_.end(); }
    std::size_t size() const noexcept { return map_.size(); }

    // The entry under key, or null; creates nothing.
    const ValueHolder* findValue(const char* key) const;
    ValueHolder* findValue(const char* key);

private:
    // Inserts `value` under key unless the key has an entry; then the value
    // is dropped and released.
    void insertOnly(const char* key, ValueHolder&& value);
    // The entry under key, made empty when missing.
    ValueHolder& entry(const char* key);

    Map map_;
};

// A state that says it is not a real preset.
class DummyPreset : public PatcherState {
public:
    bool isDummy() const override { return true; }
};

// Stores nothing: reads answer 0, empty or its own scratch values, every
// add leaves the value with the caller, sub-state reads return this object.
class PatcherStateDummy : public PatcherStateInterface {
public:
    PatcherStateInterface* getSubState(const char*) const override { return self(); }
    PatcherStateInterface* getSubState(const char*) override { return this; }
    PatcherStateInterface* getSubStateAt(const char*, std::uint64_t) const override { return self(); }
    PatcherStateInterface* getSubStateAt(const char*, std::uint64_t) override { return this; }
    bool isEmpty() const override { return true; }

    void addBuffer(const char*, SerializedBuffer&&) override {}
    void addString(const char*, const char*) override {}
    void addMemoryBlock(const char*, MemoryBlockPtr&&) override {}
    void addBlockRecord(const char*, BlockRecord&&) override {}
    void addDataRef(const char*, DataRef&&) override {}
    void addList(const char*, const list&) override {}
    void addPointer(const char*, void*) override {}
    void addProcessObject(const char*, ProcessObjectPtr&&) override {}
    void addBool(const char*, bool) override {}
    void addUInt64(const char*, std::uint64_t) override {}
    void addUInt32(const char*, std::uint32_t) override {}
    void addRawValue(const char*, RawValue) override {}
    void addDouble(const char*, double) override {}
    void addFloat(const char*, float) override {}

    float getFloat(const char*) override { return 0.0f; }
    double getDouble(const char*) override { return 0.0; }
    RawValue getRawValue(const char*) override { return {}; }
    std::uint32_t getUInt32(const char*) override { return 0; }
    std::uint64_t getUInt64(const char*) override { return 0; }
    bool getBool(const char*) override { return false; }
    ProcessObjectPtr takeProcessObject(const char*) override { return nullptr; }
    void* getPointer(const char*) override { return nullptr; }
    list getList(const char*) override { return scratchList_; }
    DataRef& getDataRef(const char*) override { return scratchDataRef_; }
    BlockRecord& getBlockRecord(const char*) override { return scratchRecord_; }
    MemoryBlockPtr takeMemoryBlock(const char*) override { return nullptr; }
    const char* getString(const char*) override { return ""; }
    SerializedBuffer& getBuffer(const char*) override { return scratchBuffer_; }
    bool containsValue(const char*) const override { return false; }

private:
    PatcherStateDummy* self() const noexcept { return const_cast<PatcherStateDummy*>(this); }

    list scratchList_;
    DataRef scratchDataRef_;
    BlockRecord scratchRecord_;
    SerializedBuffer scratchBuffer_;
};

} // namespace PRT
