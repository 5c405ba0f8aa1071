#pragma once

#include "runtime/EventHandler.h"
#include "runtime/EventQueue.h"
#include "runtime/ParameterEventInterface.h"
#include "runtime/ShadowValue.h"
#include "runtime/TestPeer.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace PRT {

class Engine;

// The engine-facing part of an asynchronous parameter interface: two queues
// between the client's threads and the audio thread, a shadow copy of every
// parameter value, and the pending notifications, coalesced per parameter and
// flushed at most every 15 ms of engine time.
//
// The echo of a client's own change reaches the client up to one flush
// interval after the change, and the client may have changed the parameter
// again meanwhile. Each parameter therefore counts the client's changes (on
// the client's threads) and the changes the engine has taken in (on the audio
// thread); a reported change carries the second count, and an echo whose count
// is below the first is older than the client's latest change and is dropped,
// so the shadow value always ends at the newest state.
template <typename Shadow>
class ParameterInterfaceAsyncImpl final : public ParameterEventInterfaceImpl {
public:
    // Type 0: single-producer queues (one client thread); type 1:
    // multi-producer queues (any client thread).
    ParameterInterfaceAsyncImpl(Engine& engine, EventHandler* handler, int type);
    ~ParameterInterfaceAsyncImpl() override;

    ParameterIndex getNumParameters() const override;
    ConstCharPointer getParameterName(ParameterIndex index) const override;
    ConstCharPointer getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const override;
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time) override;
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue normalised) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;

    void insertEvent(EventVariant&& event) override;
    void setScheduleHook(ScheduleHook) override {}
    void deliverEvents() override;

    void onPatcherReplaced() override;
    void queueParameterNotification(const ParameterEvent& source, ParameterIndex index, ParameterValue value) override;
    void drainIncomingEvents(std::vector<EventVariant>& events, MillisecondsTime now) override;
    void flushNotifications(MillisecondsTime now) override;
    void queueOutgoingEvent(EventVariant&& event) override;
    void wakeHandler() override;
    bool isRegistered() const override { return registered_.load(std::memory_order_acquire); }
    bool takeRegistered() override { return registered_.exchange(false, std::memory_order_acq_rel); }
    void unregister() override;
    void detachHandler() override;

    static constexpr double kNotificationInterval = 15.0;

private:
    template <typename>
    friend struct PRT::TestPeer;

    // The client's copies of the values, one per parameter of the patcher
    // they were read from, and per parameter the number of changes the client
    // has queued for the engine.
    struct ShadowBlock {
        std::size_t count = 0;
        std::unique_ptr<Shadow[]> values;
        std::unique_ptr<std::atomic<std::uint64_t>[]> changes;
    };

    // An event on its way to the client. `changesTaken`: for a parameter
    // change, how many of the client's changes of that parameter the engine
    // had taken in when the patch reported it.
    struct Outgoing {
        EventVariant event;
        std::uint64_t changesTaken = 0;
    };

    // The current block when it holds the parameter, or none.
    ShadowBlock* blockHolding(ParameterIndex index) const noexcept
    {
        ShadowBlock* block = shadow_.load(std::memory_order_acquire);
        if (block == nullptr || index < 0 || static_cast<std::size_t>(index) >= block->count)
            return nullptr;
        return block;
    }
    // The copy of one parameter, or none beyond the parameters.
    Shadow* shadowAt(ParameterIndex index) const noexcept
    {
        ShadowBlock* block = blockHolding(index);
        return block != nullptr ? &block->values[static_cast<std::size_t>(index)] : nullptr;
    }
    // Client thread: a parameter event of the client's. Its value becomes the
    // shadow value and the change is counted before the event is queued.
    void queueClientChange(const EventVariant& event, const ParameterEvent& change);
    // Whether a parameter change is the echo of one of this client's own
    // changes older than its latest change of that parameter.
    bool isOutdatedEcho(const ParameterEvent& change, std::uint64_t changesTaken) const noexcept;
    // Audio thread: hands an event to the client, or without a handler keeps
    // only what a parameter change says about the shadow value. With
    // `mayGrow` false the queue takes it only into room it already has; false
    // when it had none (the client is behind).
    bool enqueueOutgoing(EventVariant&& event, std::uint64_t changesTaken, bool mayGrow = true);
    // Audio thread: the preset's touch notice, unless one still waits for the
    // client (which gets it after this touch); kept for the next block when
    // the queue has no room.
    void queueTouched();
    // Audio thread: the client's changes of the parameter taken in so far.
    std::uint64_t changesTakenOf(ParameterIndex index) const noexcept
    {
        return index >= 0 && static_cast<std::size_t>(index) < changesTaken_.size()
                   ? changesTaken_[static_cast<std::size_t>(index)]
                   : 0;
    }

    void readShadowValues(std::size_t count);
    // A new block of `count` copies, made current.
    ShadowBlock& makeShadowBlock(std::size_t count);

    Engine& engine_;
    std::unique_ptr<EventQueueBase<EventVariant>> incoming_;
    std::unique_ptr<EventQueueBase<Outgoing>> outgoing_;
    // Cleared by detachHandler while blocks may run; handlerCalls_ counts the
    // audio thread's calls into the handler in progress.
    std::atomic<EventHandler*> handler_;
    std::atomic<int> handlerCalls_{0};
    // The thread inside a call into the handler from wakeHandler, or none, so
    // that a handler that removes its own interface from inside that call
    // does not wait for itself. Written only by the holder of the patcher
    // (one thread at a time), read by detachHandler on any thread. A member
    // rather than a thread_local: in a module a host opens with dlopen, the
    // C library allocates a thread's block of the module's thread-local
    // storage on that thread's first use, which would be the audio thread's
    // first block with a change to report (std::this_thread::get_id() reads
    // the thread's own pointer and touches no such storage).
    std::atomic<std::thread::id> handlerCallThread_{};
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);
    // Turns that removals spent waiting for a call in progress, so a test can
    // tell a removal that waits from one that has not got there yet.
    std::atomic<std::uint64_t> removalWaitTurns_{0};
    std::atomic<bool> registered_{false};
    // A client thread may be reading the current block while a patcher with
    // another number of parameters is installed: a replaced block is kept
    // until the interface goes, so such a read never touches freed memory.
    std::atomic<ShadowBlock*> shadow_{nullptr};
    std::vector<std::unique_ptr<ShadowBlock>> shadowBlocks_;
    std::vector<ParameterEvent> pending_;
    // Audio thread, one per parameter: the client's changes taken in from the
    // incoming queue, and that count when the pending notification was
    // reported.
    std::vector<std::uint64_t> changesTaken_;
    std::vector<std::uint64_t> pendingChangesTaken_;
    // What the audio thread hands the client must never grow the queue while
    // the client's thread is late (a busy machine may leave it without a
    // core for seconds while audio plays on): coalesced notifications stay
    // pending until there is room, and one touch notice waits at a time.
    // Set by the audio thread before its touch notice is queued, cleared by
    // the client when it takes it.
    std::atomic<bool> touchedWaiting_{false};
    // Events queued for the client and not yet taken. Coalesced ones (the
    // notifications, the touch notice) take no more than this room, so that
    // what must go at once (a load's notices and values) finds room too while
    // the client is late.
    static constexpr int kCoalescedRoom = 128;
    std::atomic<int> outgoingWaiting_{0};
    // Audio thread: a touch the queue had no room for, and its time.
    bool touchedUnsent_ = false;
    MillisecondsTime touchedTime_ = 0.0;
    double interval_ = kNotificationInterval;
    MillisecondsTime lastFlushTime_ = -1.0;
    const ParameterEventInterface* lastDeliveredSource_ = this;
    ParameterIndex lastDeliveredIndex_ = INVALID_INDEX;
};

// What a client holds: forwards to its implementation, which the engine keeps
// alive until it has applied the removal.
class ParameterInterfaceAsync final : public ParameterEventInterface {
public:
    ParameterInterfaceAsync(Engine& engine, EventHandler* handler, int type);
    ~ParameterInterfaceAsync() override;

    ParameterIndex getNumParameters() const override { return impl_->getNumParameters(); }
    ConstCharPointer getParameterName(ParameterIndex index) const override { return impl_->getParameterName(index); }
    ConstCharPointer getParameterId(ParameterIndex index) const override { return impl_->getParameterId(index); }
    void getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const override
    {
        impl_->getParameterInfo(index, info);
    }
    ParameterValue getParameterValue(ParameterIndex index) override { return impl_->getParameterValue(index); }
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time) override
    {
        impl_->setParameterValue(index, value, time);
    }
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const override
    {
        return impl_->convertToNormalizedParameterValue(index, value);
    }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue normalised) const override
    {
        return impl_->convertFromNormalizedParameterValue(index, normalised);
    }
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override
    {
        return impl_->constrainParameterValue(index, value);
    }
    void insertEvent(EventVariant&& event) override { impl_->insertEvent(std::move(event)); }
    void setScheduleHook(ScheduleHook) override {}
    void deliverEvents() override { impl_->deliverEvents(); }

    ParameterEventInterfaceImpl& implementation() const noexcept { return *impl_; }

private:
    std::shared_ptr<ParameterEventInterfaceImpl> impl_;
};

} // namespace PRT
