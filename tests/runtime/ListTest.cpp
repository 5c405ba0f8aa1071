/*
 * These tests fix the rules of the runtime's list of doubles: how capacity grows, that copies own
 * their elements, and what happens on a bad index or an empty shift. Faults do not throw; they go
 * to a reporter that the capture object records, and the read yields zero or the write is dropped.
 * Storage grows in steps of eight, which several tests use to tell a reallocation from reuse.
 */
#include "runtime/List.h"

#include "testsupport/ListFaultCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace list_test {

namespace {

using PRT::list;
using testsupport::ListFaultCapture;

// Copies the elements into a vector for comparison. The index stays below length(), so this helper
// adds no range fault to a running capture.
std::vector<double> contents(const list& l)
{
    std::vector<double> out;
    for (std::uint64_t i = 0; i < l.length(); ++i)
        out.push_back(l.at(i));
    return out;
}

list make(std::initializer_list<double> values) { return list(values); }

TEST(List, AllocateRoundsToTheNextMultipleOfEightAbove)
{
    // A nonzero need is rounded to a multiple of eight strictly above it: 7 gives 8, but 8 already
    // gives 16. Zero is the exception and reserves nothing.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}};
    for (auto [needed, capacity] : cases) {
        list l;
        l.allocate(0, needed, true);
        EXPECT_EQ(l.capacity(), capacity) << needed;
    }
}

TEST(List, PushingPastCapacityKeepsElements)
{
    list l;
    for (int i = 1; i <= 8; ++i)
        l.push(i);
    ASSERT_EQ(l.capacity(), 8u); // the first push reserved 8
    l.push(9);                   // the ninth needs 9, which gives 16
    EXPECT_EQ(l.capacity(), 16u);
    EXPECT_EQ(contents(l), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(List, CopyAndAssignmentCopyElements)
{
    list nine = make({1, 2, 3, 4, 5, 6, 7, 8, 9});
    list target;
    // Asking for 7 reserves 8, one too few for the nine elements assigned next, so the assignment
    // has to grow the storage to 16.
    target.allocate(0, 7, true);
    ASSERT_EQ(target.capacity(), 8u);
    target = nine;
    EXPECT_EQ(target.capacity(), 16u);
    EXPECT_EQ(contents(target), contents(nine));

    list copy(nine);
    // Writing through the copy must not reach the source, which would happen if both shared one
    // buffer.
    copy[0] = 100;
    EXPECT_EQ(nine[0], 1.0);
    EXPECT_EQ(copy.capacity(), 16u);

    target = target; // self-assignment changes nothing
    EXPECT_EQ(contents(target), contents(nine));
}

TEST(List, AssignFromFixedReadsInlineAndHeapElements)
{
    // Five values in a list with three inline places put elements on the heap as well, so the
    // assignment has to read both kinds of storage.
    PRT::listbase<double, 3> constant{10, 20, 30, 40, 50};
    list l = make({1});
    l.assignFromFixed(constant);
    EXPECT_EQ(contents(l), (std::vector<double>{10, 20, 30, 40, 50}));
}

TEST(List, OutOfRangeReadYieldsZeroAndReportsOnlyOnce)
{
    ListFaultCapture capture;
    list l = make({1, 2});
    EXPECT_EQ(l[2], 0.0);
    EXPECT_EQ(l[7], 0.0);
    // Assigning past the end does not extend the list, and no second message appears because the
    // read at index 2 has already reported.
    l[5] = 3.0; // dropped
    EXPECT_EQ(contents(l), (std::vector<double>{1, 2}));
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"list index out of range"}));
}

TEST(List, ShiftFaultSilencesLaterReadFaults)
{
    ListFaultCapture capture;
    list empty;
    // This fault is reported first and uses up the single report, so the read of index 0 below
    // yields zero silently.
    empty.shift();
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty[0], 0.0);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"cannot shift out of empty list"}));
}

TEST(List, ShiftRemovesTheFirstElement)
{
    list l = make({1, 2, 3});
    const auto capacity = l.capacity();
    l.shift();
    EXPECT_EQ(contents(l), (std::vector<double>{2, 3}));
    EXPECT_EQ(l.capacity(), capacity);
}

TEST(List, SpliceFront3)
{
    struct Case {
        std::vector<double> input, front, rest;
    };
    // Up to three elements move to the front list and the remainder stays: five split into three
    // and two, while two or none leave the source empty without a fault.
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, {1, 2, 3}, {4, 5}},
        {{1, 2}, {1, 2}, {}},
        {{}, {}, {}},
    };
    ListFaultCapture capture;
    for (const auto& c : cases) {
        list l;
        for (double v : c.input)
            l.push(v);
        list front = l.spliceFront3();
        EXPECT_EQ(contents(front), c.front);
        EXPECT_EQ(contents(l), c.rest);
    }
    EXPECT_TRUE(capture.messages().empty());
}

TEST(List, ConcatAppendsTheSecondList)
{
    list a = make({1, 2});
    list b = make({3, 4, 5, 6, 7, 8, 9});
    list c = list::concat(a, b);
    EXPECT_EQ(contents(c), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(contents(a), (std::vector<double>{1, 2}));
}

TEST(List, MoveLeavesTheSourceEmpty)
{
    list a = make({1, 2, 3});
    list b(std::move(a));
    EXPECT_EQ(contents(b), (std::vector<double>{1, 2, 3}));
    // The source is read after the move on purpose: zero length and zero capacity show that it
    // gave up its storage.
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), 0u);
}

} // namespace

} // namespace list_test
