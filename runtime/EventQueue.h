#pragma once

// The single-producer queue orders its slots with fences, which the thread
// sanitizer does not follow; with GCC the library cannot tell it is being
// sanitized, so its happens-before annotations are switched on here.
#if defined(__SANITIZE_THREAD__) && !defined(AE_TSAN_ANNOTATE_RELEASE)
extern "C" void AnnotateHappensBefore(const char*, int, void*);
extern "C" void AnnotateHappensAfter(const char*, int, void*);
namespace PRT::detail {
inline int queueSanitizerSync;
}
#define AE_TSAN_ANNOTATE_RELEASE() \
    AnnotateHappensBefore(__FILE__, __LINE__, static_cast<void*>(&::PRT::detail::queueSanitizerSync))
#define AE_TSAN_ANNOTATE_ACQUIRE() \
    AnnotateHappensAfter(__FILE__, __LINE__, static_cast<void*>(&::PRT::detail::queueSanitizerSync))
#endif

#include <concurrentqueue/concurrentqueue.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <cstddef>
#include <utility>

namespace PRT {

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
template <typename T>
class EventQueue<T, moodycamel::ConcurrentQueue<T>> final : public EventQueueBase<T> {
public:
    bool enqueue(const T& element) override { return queue_.enqueue(element); }
    bool tryDequeue(T& element) override { return queue_.try_dequeue(element); }

private:
    moodycamel::ConcurrentQueue<T> queue_;
};

template <typename T>
using SingleProducerQueue = EventQueue<T, moodycamel::ReaderWriterQueue<T, 512>>;
template <typename T>
using MultiProducerQueue = EventQueue<T, moodycamel::ConcurrentQueue<T>>;

} // namespace PRT
