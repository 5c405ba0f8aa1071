#include "runtime/EventQueue.h"
#include "runtime/Events.h"

#include "testsupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace event_queue_order_test {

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

// The engine feeds a client's queue while the client empties it, so the
// queue keeps handing blocks the consumer has emptied back to the producer.
// The producer never runs more than 200 elements ahead (a backlog the queue
// holds without growing); the two threads share nothing else, so under the
// thread sanitizer every block handed back must be seen as ordered.
TEST(MultiProducerQueue, AProducerReusingSlotsTheConsumerEmptiedDeliversEverythingInOrder)
{
    MultiProducerQueue<EventVariant> queue(true);
    constexpr long kCount = 20000;
    std::atomic<long> produced{0};
    std::atomic<long> consumed{0};
    std::thread producer([&] {
        for (long i = 0; i < kCount; ++i) {
            // Relaxed: the throttle must not order the two threads itself.
            while (produced.load(std::memory_order_relaxed) - consumed.load(std::memory_order_relaxed) > 200)
                std::this_thread::yield();
            queue.enqueue(ParameterEvent{i, 0.0, static_cast<double>(i), nullptr, nullptr});
            produced.fetch_add(1, std::memory_order_relaxed);
        }
    });
    EventVariant event;
    long expected = 0;
    bool inOrder = true;
    while (expected < kCount) {
        if (!queue.tryDequeue(event))
            continue;
        inOrder = inOrder && event.get<ParameterEvent>().parameterIndex == expected;
        consumed.store(++expected, std::memory_order_relaxed);
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_FALSE(queue.tryDequeue(event));
}

// More producer threads than the queue makes tokens for enqueue at once
// while the consumer empties it: every element arrives once, and each
// thread's in the order it enqueued them. A token is never used by two
// threads at a time, nor handed from one to the next unordered (which the
// thread sanitizer sees). The backlog is kept to a few hundred elements, as
// the consumer that empties the queue once a block keeps it; the sanitizer
// annotations hold up to 1,024 (see SlotHandOver).
TEST(MultiProducerQueue, MoreProducersThanTokensAtOnceDeliverEverythingOnceInEachThreadsOrder)
{
    constexpr int kThreads = 12;
    constexpr int kEach = 500;
    MultiProducerQueue<EventVariant> queue(false, 256, 4);
    std::atomic<int> started{0};
    std::atomic<long> produced{0};
    std::atomic<long> consumed{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&queue, &started, &produced, &consumed, t] {
            started.fetch_add(1);
            while (started.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                // Relaxed: the throttle must not order the threads itself.
                while (produced.load(std::memory_order_relaxed) - consumed.load(std::memory_order_relaxed) > 200)
                    std::this_thread::yield();
                queue.enqueue(ParameterEvent{t, 0.0, static_cast<double>(i), nullptr, nullptr});
                produced.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::vector<int> next(kThreads, 0);
    bool inOrder = true;
    long received = 0;
    EventVariant event;
    // Generous: a lost element ends the wait as a failure, not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received < static_cast<long>(kThreads) * kEach && std::chrono::steady_clock::now() < deadline) {
        if (!queue.tryDequeue(event)) {
            std::this_thread::yield();
            continue;
        }
        const auto* p = event.getIf<ParameterEvent>();
        const auto t = p != nullptr ? static_cast<std::size_t>(p->parameterIndex) : next.size();
        if (t >= next.size()) {
            ADD_FAILURE() << "an element no producer enqueued";
            break;
        }
        inOrder = inOrder && p->value == static_cast<double>(next[t]);
        ++next[t];
        consumed.store(++received, std::memory_order_relaxed);
    }
    for (auto& producer : producers)
        producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_FALSE(queue.tryDequeue(event));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[static_cast<std::size_t>(t)], kEach) << t;
}

} // namespace

} // namespace event_queue_order_test
