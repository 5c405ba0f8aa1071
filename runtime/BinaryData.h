#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace PRT {

// One embedded file of a binary-data table. Only `data` and `size` are read
// by the processor; the other words travel along unchanged.
struct BinaryDataEntry {
    std::uint64_t tag = 0;
    const char* name = nullptr;
    const void* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t reserved0 = 0;
    std::uint64_t reserved1 = 0;
};

// Looks embedded files up by name for the patch's external data references.
class BinaryData {
public:
    virtual ~BinaryData() = default;
    // Copies the entry named `name` into `entry` and answers true; answers
    // false and leaves `entry` untouched when there is none.
    virtual bool getEntry(const char* name, BinaryDataEntry& entry) const = 0;
};

// FNV-1a over the bytes of a name.
struct BinaryDataNameHash {
    std::size_t operator()(std::string_view name) const noexcept;
};

using BinaryDataMap = std::unordered_map<std::string, BinaryDataEntry, BinaryDataNameHash>;

// A table searching a map it is given. The processor of this system is given
// an empty one, so every look-up finds nothing.
class BinaryDataImpl : public BinaryData {
public:
    explicit BinaryDataImpl(const BinaryDataMap& searched) : searched_(searched) {}

    bool getEntry(const char* name, BinaryDataEntry& entry) const override;

private:
    BinaryDataMap own_;
    const BinaryDataMap& searched_;
};

} // namespace PRT
