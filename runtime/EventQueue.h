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
    bool tryDequeue(T& element) override { return queue_.try_dequeue(element); }

private:
    moodycamel::ReaderWriterQueue<T, 512> queue_;
};

// Any number of producer threads, one consumer thread.
//
// The underlying queue keeps order only per producer thread. Every element is
// therefore stamped with a process-wide sequence number, and the consumer
// takes all elements that are visible at once, in stamp order: a value set on
// one thread after a value set on another arrives after it, so the patch ends
// with the same value as the shadow copies.
//
// A queue whose producers never enqueue at the same time (the engine's side,
// which only the holder of the patcher feeds) passes `oneProducerAtATime`:
// it then enqueues through an explicit producer token made up front, so even
// the first enqueue from the audio thread allocates nothing.
template <typename T>
class EventQueue<T, moodycamel::ConcurrentQueue<T>> final : public EventQueueBase<T> {
public:
    explicit EventQueue(bool oneProducerAtATime = false, std::size_t stagingRoom = 256)
        : queue_(stagingRoom),
          token_(oneProducerAtATime ? std::make_unique<moodycamel::ProducerToken>(queue_) : nullptr)
    {
        staging_.reserve(stagingRoom);
    }

    bool enqueue(const T& element) override
    {
        Stamped stamped{{}, nextStamp_.fetch_add(1, std::memory_order_relaxed), element};
        return token_ ? queue_.enqueue(*token_, std::move(stamped)) : queue_.enqueue(std::move(stamped));
    }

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
    struct Stamped : detail::SlotHandOver {
        std::uint64_t stamp = 0;
        T value{};
    };

    // Elements of one producer arrive in order, so the batch is nearly sorted.
    void insertByStamp(Stamped&& stamped)
    {
        staging_.push_back(std::move(stamped));
        for (std::size_t i = staging_.size() - 1; i > 0 && staging_[i - 1].stamp > staging_[i].stamp; --i)
            std::swap(staging_[i - 1], staging_[i]);
    }

    moodycamel::ConcurrentQueue<Stamped> queue_;
    std::unique_ptr<moodycamel::ProducerToken> token_;
    std::vector<Stamped> staging_; // consumer only
    std::size_t next_ = 0;
    inline static std::atomic<std::uint64_t> nextStamp_{0};
};

template <typename T>
using SingleProducerQueue = EventQueue<T, moodycamel::ReaderWriterQueue<T, 512>>;
template <typename T>
using MultiProducerQueue = EventQueue<T, moodycamel::ConcurrentQueue<T>>;

} // namespace PRT
