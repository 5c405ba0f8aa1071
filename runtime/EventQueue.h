#pragma once

// The single-producer queue orders its slots with fences, which the thread
// sanitizer does not follow; with GCC the library cannot tell it is being
// sanitized, so its happens-before annotations are switched on here.
#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateHappensBefore(const char*, int, void*);
extern "C" void AnnotateHappensAfter(const char*, int, void*);
#endif
#if defined(__SANITIZE_THREAD__) && !defined(AE_TSAN_ANNOTATE_RELEASE)
namespace PRT::detail {
inline int queueSanitizerSync;
}
#define AE_TSAN_ANNOTATE_RELEASE()                                                                                     \
    AnnotateHappensBefore(__FILE__, __LINE__, static_cast<void*>(&::PRT::detail::queueSanitizerSync))
#define AE_TSAN_ANNOTATE_ACQUIRE()                                                                                     \
    AnnotateHappensAfter(__FILE__, __LINE__, static_cast<void*>(&::PRT::detail::queueSanitizerSync))
#endif

#include "runtime/ScopeGuard.h"

#include <concurrentqueue/concurrentqueue.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace PRT {

namespace detail {

#if defined(__SANITIZE_THREAD__)
// The multi-producer queue hands a block its consumer has emptied back to a
// producer through relaxed loads and a fence, which the thread sanitizer
// does not follow. An element therefore releases its slot when it is
// destroyed there (the consumer's last touch of the slot) and acquires it
// when it is constructed there (the producer's first touch). The entries of
// the producer's block index are handed over the same way and are not
// annotated: an entry is rewritten 32 blocks after it was written, and as
// long as the queue holds fewer than 32 blocks (a backlog under 1,024
// elements) the producer has by then refilled the entry's block and so
// acquired every slot the consumer released after reading the entry.
struct SlotHandOver {
    SlotHandOver() noexcept { acquire(); }
    SlotHandOver(const SlotHandOver&) noexcept { acquire(); }
    SlotHandOver& operator=(const SlotHandOver&) noexcept { return *this; }
    ~SlotHandOver() { ::AnnotateHappensBefore(__FILE__, __LINE__, this); }

private:
    void acquire() noexcept { ::AnnotateHappensAfter(__FILE__, __LINE__, this); }
};
#else
struct SlotHandOver {};
#endif

} // namespace detail

// A queue that carries elements from one thread to another without locks.
template <typename T>
class EventQueueBase {
public:
    virtual ~EventQueueBase() = default;
    // Stores a copy at the tail; false only when memory for growing ran out.
    virtual bool enqueue(const T& element) = 0;
    // Stores a copy at the tail only in room the queue already has (never a
    // heap call, as the audio thread needs); false when it has none.
    virtual bool tryEnqueue(const T& element) = 0;
    // Takes the oldest element into `element`; false, leaving it untouched,
    // when the queue is empty.
    virtual bool tryDequeue(T& element) = 0;
};

// Room a single-producer queue starts with: a first block of 256 slots.
inline constexpr std::size_t kSingleProducerQueueRoom = 255;

template <typename T, typename Q>
class EventQueue;

// One producer thread, one consumer thread; grows by further blocks when full.
template <typename T>
class EventQueue<T, moodycamel::ReaderWriterQueue<T, 512>> final : public EventQueueBase<T> {
public:
    EventQueue() : queue_(kSingleProducerQueueRoom) {}
    bool enqueue(const T& element) override { return queue_.enqueue(element); }
    bool tryEnqueue(const T& element) override { return queue_.try_enqueue(element); }
    bool tryDequeue(T& element) override { return queue_.try_dequeue(element); }

private:
    moodycamel::ReaderWriterQueue<T, 512> queue_;
};

// Any number of producer threads, one consumer thread.
//
// The underlying queue keeps order only per producer. Every element is
// therefore stamped with a process-wide sequence number, and the consumer
// takes all elements that are visible at once, in stamp order: a value set on
// one thread after a value set on another arrives after it, so the patch ends
// with the same value as the shadow copies.
//
// Every enqueue goes through an explicit producer token made with the queue,
// never through the underlying queue's own producer for the calling thread:
// that one is made on the heap on a thread's first enqueue and found through
// a thread_local, whose storage the C library allocates on that thread's
// first use when a host opened the module with dlopen. Either would fall on
// the audio thread's first block that carries a host's parameter change.
//
// A queue whose producers never enqueue at the same time (the engine's side,
// which only the holder of the patcher feeds) passes `oneProducerAtATime` and
// enqueues through its one token. Otherwise a producer takes a free token from
// a list for the one enqueue and gives it back: `producerRoom` tokens are made
// with the queue, each with a block of slots of its own, so an enqueue finds
// a token and a slot without a heap call while fewer threads enqueue at the
// same moment and while the token's backlog fits its block (the consumer
// empties the queue once a block). A producer that finds every token taken
// adds one (a heap call) that stays for later enqueues; a backlog beyond a
// token's block takes blocks from the queue's reserve, then from the heap.
template <typename T>
class EventQueue<T, moodycamel::ConcurrentQueue<T>> final : public EventQueueBase<T> {
public:
    explicit EventQueue(bool oneProducerAtATime = false, std::size_t stagingRoom = 256, std::size_t producerRoom = 4)
        : queue_(stagingRoom + (oneProducerAtATime ? 1 : producerRoom) * kBlockSize),
          token_(oneProducerAtATime ? std::make_unique<moodycamel::ProducerToken>(queue_) : nullptr)
    {
        staging_.reserve(stagingRoom);
        if (oneProducerAtATime)
            return;
        // Each token's block is taken from the reserve now, while no one
        // dequeues (an element in and out again), so that its first enqueue
        // needs none.
        for (std::size_t i = 0; i < producerRoom; ++i) {
            Producer* made = addProducer();
            Stamped probe;
            if (queue_.enqueue(made->token, Stamped{}))
                queue_.try_dequeue_from_producer(made->token, probe);
            made->taken.store(false, std::memory_order_relaxed);
        }
    }

    ~EventQueue() override
    {
        // The tokens go before the queue they belong to.
        for (Producer* p = producers_.load(std::memory_order_acquire); p != nullptr;) {
            Producer* next = p->next;
            delete p;
            p = next;
        }
    }

    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    bool enqueue(const T& element) override { return store(element, true); }
    // Without a token of its own, a producer that finds every token taken
    // still adds one (see above).
    bool tryEnqueue(const T& element) override { return store(element, false); }

    bool tryDequeue(T& element) override
    {
        if (next_ == staging_.size()) {
            staging_.clear();
            next_ = 0;
            Stamped stamped;
            while (queue_.try_dequeue(stamped))
                insertByStamp(std::move(stamped));
            if (staging_.empty())
                return false;
        }
        element = std::move(staging_[next_++].value);
        return true;
    }

private:
    static constexpr std::size_t kBlockSize = moodycamel::ConcurrentQueueDefaultTraits::BLOCK_SIZE;

    bool store(const T& element, bool mayGrow)
    {
        const auto put = [&](moodycamel::ProducerToken& token) {
            Stamped stamped{{}, nextStamp_.fetch_add(1, std::memory_order_relaxed), element};
            return mayGrow ? queue_.enqueue(token, std::move(stamped)) : queue_.try_enqueue(token, std::move(stamped));
        };
        if (token_)
            return put(*token_);
        Producer* producer = takeProducer();
        // Given back also when copying the element throws.
        const ScopeGuard giveBack([producer]() noexcept { producer->taken.store(false, std::memory_order_release); });
        // Stamped while the token is held: a token's elements are in stamp
        // order, as the consumer expects of one producer's.
        return put(producer->token);
    }

    struct Stamped : detail::SlotHandOver {
        std::uint64_t stamp = 0;
        T value{};
    };

    // A token of the shared list. `taken` hands it from one producer to the
    // next: the release when given back orders the token's own state before
    // the next taker's acquire.
    struct Producer {
        explicit Producer(moodycamel::ConcurrentQueue<Stamped>& queue) : token(queue) {}
        moodycamel::ProducerToken token;
        std::atomic<bool> taken{true};
        Producer* next = nullptr;
    };

    Producer* takeProducer()
    {
        for (Producer* p = producers_.load(std::memory_order_acquire); p != nullptr; p = p->next)
            if (!p->taken.load(std::memory_order_relaxed) && !p->taken.exchange(true, std::memory_order_acquire))
                return p;
        return addProducer();
    }

    // A new token, taken by the caller, at the head of the list.
    Producer* addProducer()
    {
        auto* added = new Producer(queue_);
        added->next = producers_.load(std::memory_order_relaxed);
        while (!producers_.compare_exchange_weak(added->next, added, std::memory_order_release,
                                                 std::memory_order_relaxed)) {
        }
        return added;
    }

    // Elements of one producer arrive in order, so the batch is nearly sorted.
    void insertByStamp(Stamped&& stamped)
    {
        staging_.push_back(std::move(stamped));
        for (std::size_t i = staging_.size() - 1; i > 0 && staging_[i - 1].stamp > staging_[i].stamp; --i)
            std::swap(staging_[i - 1], staging_[i]);
    }

    moodycamel::ConcurrentQueue<Stamped> queue_;
    std::unique_ptr<moodycamel::ProducerToken> token_;
    std::atomic<Producer*> producers_{nullptr};
    std::vector<Stamped> staging_; // consumer only
    std::size_t next_ = 0;
    inline static std::atomic<std::uint64_t> nextStamp_{0};
};

template <typename T>
using SingleProducerQueue = EventQueue<T, moodycamel::ReaderWriterQueue<T, 512>>;
template <typename T>
using MultiProducerQueue = EventQueue<T, moodycamel::ConcurrentQueue<T>>;

} // namespace PRT
