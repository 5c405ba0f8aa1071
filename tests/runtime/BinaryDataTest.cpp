/*
 * Looks up names in tables built from a map and checks both the result and the entry passed in. A
 * hit fills the caller's entry; a miss, even for a null name, must leave it as it was. The name
 * hash is tested on its own.
 */
#include "runtime/BinaryData.h"

#include <gtest/gtest.h>

namespace binary_data_test {

using namespace PRT;

TEST(BinaryData, TheProcessorsEmptyTableFindsNothingAndLeavesTheEntry)
{
    const BinaryDataMap empty;
    BinaryDataImpl table(empty);
    const BinaryData& data = table;
    BinaryDataEntry entry;
    // A marker value that shows whether a failed lookup writes to the entry.
    entry.size = 42;
    for (const char* name : {"", "delaytilde_03_del_bufferobj", "ir.wav", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(data.getEntry(name, entry));
        EXPECT_EQ(entry.size, 42u);
        EXPECT_EQ(entry.data, nullptr);
    }
}

TEST(BinaryData, AFilledTableCopiesTheWholeEntry)
{
    static const char bytes[] = "abc";
    BinaryDataMap map;
    map["ir.wav"] = BinaryDataEntry{1, "ir.wav", bytes, 3, 5, 6};
    BinaryDataImpl table(map);
    BinaryDataEntry entry;
    ASSERT_TRUE(table.getEntry("ir.wav", entry));
    // Compares addresses: the entry points at the original bytes, so they must outlive its use.
    // The size 3 leaves out the terminating zero.
    EXPECT_EQ(entry.data, bytes);
    EXPECT_EQ(entry.size, 3u);
    EXPECT_EQ(entry.tag, 1u);
    EXPECT_EQ(entry.reserved1, 6u);
    // Names match by exact case.
    EXPECT_FALSE(table.getEntry("IR.wav", entry));
}

TEST(BinaryData, NameHashIsFnv1a)
{
    // Reference values of 64-bit FNV-1a.
    const struct {
        const char* text;
        std::uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BinaryDataNameHash{}(c.text), c.hash) << c.text;
}

} // namespace binary_data_test
