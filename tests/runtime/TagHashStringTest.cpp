#include "runtime/String.h"
#include "runtime/TagHash.h"

#include <gtest/gtest.h>

#include <string>

namespace tag_hash_string_test {

namespace {

struct HashCase {
    std::string text;
    PRT::Tag expected;
};

TEST(TagHash, KnownTexts)
{
    const HashCase cases[] = {
        {"", 0u},
        {"a", 97u},
        {"setup", 401812605u},
        {"Decay", 2535108314u},
        {std::string("\xC3\xA9"), 4290965670u}, // bytes of 0x80 and above count negatively
    };
    for (const auto& c : cases)
        EXPECT_EQ(PRT::tagHash(c.text.c_str()), c.expected) << '"' << c.text << '"';
}

TEST(TagHash, IsUsableAtCompileTime)
{
    static_assert(PRT::tagHash("setup") == 0x17F32C7Du);
    static_assert(PRT::tagHash("Decay") == 0x971AAEDAu);
    EXPECT_EQ(PRT::tagHash(static_cast<const char*>(nullptr)), 0u);
}

TEST(RuntimeString, DefaultHoldsOnlyTheTerminator)
{
    PRT::String s;
    EXPECT_TRUE(s.hasArray());
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.capacity(), 1u);
    EXPECT_STREQ(s.c_str(), "");
}

TEST(RuntimeString, GrowthFollowsSixteenTimesPowersOfTwo)
{
    struct Case {
        const char* initial;
        std::string appended;
        std::uint64_t capacity;
    };
    const Case cases[] = {
        {nullptr, "", 1},   // the 1-byte default string still holds an empty text
        {nullptr, "a", 16}, // any text grows it to 16 at once
        {"", "", 16},       // from-text construction with no text still allocates 16
        {"abc", "", 16},
        {"", std::string(15, 'x'), 16}, // 15 characters + terminator fit in 16
        {"", std::string(16, 'x'), 32}, // length must stay below capacity
        {"", std::string(40, 'x'), 64},
    };
    for (const auto& c : cases) {
        PRT::String s = c.initial ? PRT::String(c.initial) : PRT::String();
        s.append(c.appended.c_str());
        EXPECT_EQ(s.capacity(), c.capacity) << c.appended.size();
        EXPECT_EQ(s.view(), std::string(c.initial ? c.initial : "") + c.appended);
    }
}

TEST(RuntimeString, CopiesAreIndependent)
{
    PRT::String a("key");
    PRT::String b(a);
    b.append("-2");
    EXPECT_EQ(a, std::string_view("key"));
    EXPECT_EQ(b, std::string_view("key-2"));
    PRT::String c(std::move(b));
    EXPECT_EQ(c, std::string_view("key-2"));
    a = c;
    EXPECT_EQ(a, c);
}

} // namespace

} // namespace tag_hash_string_test
