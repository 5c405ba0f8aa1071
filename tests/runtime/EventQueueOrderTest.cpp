#include "runtime/EventQueue.h"
#include "runtime/Events.h"

#include "testsupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace PRT;

// Two producer threads take turns: each enqueue happens after the other
// thread's previous one. The consumer must see them in that order, not
// grouped by producer.
TEST(MultiProducerQueue, DeliversElementsOfSeveralThreadsOldestFirst)
{
    MultiProducerQueue<EventVariant> queue;
    std::atomic<int> turn{0};
    constexpr int kRounds = 200;
    auto producer = [&](int self) {
        for (int round = 0; round < kRounds; ++round) {
            const int mine = round * 2 + self;
            while (turn.load(std::memory_order_acquire) != mine)
                std::this_thread::yield();
            queue.enqueue(ParameterEvent{mine, 0.0, static_cast<double>(mine), nullptr, nullptr});
            turn.store(mine + 1, std::memory_order_release);
        }
    };
    std::thread a(producer, 0), b(producer, 1);
    a.join();
    b.join();

    EventVariant event;
    std::vector<std::int64_t> order;
    while (queue.tryDequeue(event))
        order.push_back(event.get<ParameterEvent>().parameterIndex);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(2 * kRounds));
    for (std::size_t i = 0; i < order.size(); ++i)
        ASSERT_EQ(order[i], static_cast<std::int64_t>(i));
}

TEST(MultiProducerQueue, OneProducerAtATimeEnqueuesWithoutAllocating)
{
    MultiProducerQueue<EventVariant> queue(true);
    std::size_t allocations = 0;
    std::thread audio([&] {
        testsupport::ScopedAllocationCount count;
        for (int i = 0; i < 100; ++i)
            queue.enqueue(ParameterEvent{i, 0.0, 1.0, nullptr, nullptr});
        allocations = count.allocations();
    });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EventVariant event;
    int received = 0;
    while (queue.tryDequeue(event))
        EXPECT_EQ(event.get<ParameterEvent>().parameterIndex, received++);
    EXPECT_EQ(received, 100);
}

} // namespace
