#pragma once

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
