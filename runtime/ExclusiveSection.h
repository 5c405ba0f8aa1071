#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace PRT {

// Keeps the audio thread's block and the message thread's patcher work
// (preset get and set, installation, preparation) apart.
//
// The audio thread only ever tries to enter and never waits: it fails while
// another party holds the section or is waiting for it. A party on another
// thread announces itself first, so the audio thread stops entering, and then
// waits at most for the block in progress. Parties on other threads queue
// behind each other on a mutex.
class ExclusiveSection {
public:
    using Clock = std::chrono::steady_clock;

    // Audio thread: enters when the section is free and nobody waits for it.
    bool tryEnter() noexcept
    {
        if (waiters_.load(std::memory_order_acquire) != 0)
            return false;
        return !held_.exchange(true, std::memory_order_acquire);
    }

    // Audio thread: leaves a section entered with `tryEnter`.
    void leave() noexcept { held_.store(false, std::memory_order_release); }

    // Other threads: waits until the section is entered or the time limit has
    // passed. Returns false, holding nothing, when the limit passed.
    bool enter(Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!clientMutex_.try_lock()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        waiters_.fetch_add(1, std::memory_order_acq_rel);
        while (held_.exchange(true, std::memory_order_acquire)) {
            if (Clock::now() > deadline) {
                waiters_.fetch_sub(1, std::memory_order_acq_rel);
                clientMutex_.unlock();
                return false;
            }
            std::this_thread::yield();
        }
        waiters_.fetch_sub(1, std::memory_order_acq_rel);
        return true;
    }

    // Other threads: leaves a section entered with `enter`.
    void leaveClient() noexcept
    {
        held_.store(false, std::memory_order_release);
        clientMutex_.unlock();
    }

    // Whether someone is inside the section right now (for diagnostics).
    bool isHeld() const noexcept { return held_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> held_{false};
    std::atomic<std::uint32_t> waiters_{0};
    std::mutex clientMutex_;
};

// Holds the section for a scope on a thread other than the audio thread.
class ExclusiveScope {
public:
    ExclusiveScope(ExclusiveSection& section, ExclusiveSection::Clock::duration limit)
        : section_(section), entered_(section.enter(limit))
    {}
    ExclusiveScope(const ExclusiveScope&) = delete;
    ExclusiveScope& operator=(const ExclusiveScope&) = delete;
    ~ExclusiveScope()
    {
        if (entered_)
            section_.leaveClient();
    }

    explicit operator bool() const noexcept { return entered_; }

private:
    ExclusiveSection& section_;
    bool entered_;
};

} // namespace PRT
