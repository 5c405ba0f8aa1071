#include "runtime/ParameterInterfaceAsync.h"

#include "runtime/Engine.h"

#include <readerwriterqueue/readerwriterqueue.h>

#include <thread>

namespace PRT {

namespace {

// `engineSide`: the queue the engine feeds, only ever by the holder of the
// patcher (the audio thread, or a thread inside the exclusive section).
template <typename T>
std::unique_ptr<EventQueueBase<T>> makeQueue(int type, bool engineSide)
{
    if (type == 0)
        return std::make_unique<SingleProducerQueue<T>>();
    return std::make_unique<MultiProducerQueue<T>>(engineSide);
}

} // namespace

template <typename Shadow>
ParameterInterfaceAsyncImpl<Shadow>::ParameterInterfaceAsyncImpl(Engine& engine, EventHandler* handler, int type)
    : engine_(engine), incoming_(makeQueue<EventVariant>(type, false)), outgoing_(makeQueue<Outgoing>(type, true)),
      handler_(handler)
{
    registered_.exchange(true, std::memory_order_acq_rel);
    // Blocks may be running: the values come from what the engine publishes,
    // not from the patcher.
    const std::vector<ParameterValue> values = engine_.publishedParameterValues();
    ShadowBlock& block = makeShadowBlock(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        block.values[i].store(values[i]);
    shadow_.store(&block, std::memory_order_release);
    pending_.assign(values.size(), ParameterEvent{});
    changesTaken_.assign(values.size(), 0);
    pendingChangesTaken_.assign(values.size(), 0);
    lastFlushTime_ = -1.0;
}

template <typename Shadow>
ParameterInterfaceAsyncImpl<Shadow>::~ParameterInterfaceAsyncImpl()
{
    outgoing_.reset();
    incoming_.reset();
}

template <typename Shadow>
typename ParameterInterfaceAsyncImpl<Shadow>::ShadowBlock&
ParameterInterfaceAsyncImpl<Shadow>::makeShadowBlock(std::size_t count)
{
    auto block = std::make_unique<ShadowBlock>();
    block->count = count;
    block->values = std::make_unique<Shadow[]>(count == 0 ? 1 : count);
    block->changes = std::make_unique<std::atomic<std::uint64_t>[]>(count == 0 ? 1 : count);
    ShadowBlock& made = *block;
    shadowBlocks_.push_back(std::move(block));
    return made;
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::readShadowValues(std::size_t count)
{
    // The block is replaced only when the count changes; the values are
    // filled before a new block becomes current. A new block starts its
    // change counts at zero, and so do the counts of changes taken in.
    ShadowBlock* block = shadow_.load(std::memory_order_acquire);
    const bool replace = block == nullptr || block->count != count;
    if (replace)
        block = &makeShadowBlock(count);
    for (std::size_t i = 0; i < count; ++i)
        block->values[i].store(engine_.getParameterValue(static_cast<ParameterIndex>(i)));
    if (replace) {
        shadow_.store(block, std::memory_order_release);
        changesTaken_.assign(count, 0);
    }
    pending_.assign(count, ParameterEvent{});
    pendingChangesTaken_.assign(count, 0);
    lastFlushTime_ = -1.0;
}

template <typename Shadow>
ParameterIndex ParameterInterfaceAsyncImpl<Shadow>::getNumParameters() const
{
    return engine_.getNumParameters();
}
template <typename Shadow>
ConstCharPointer ParameterInterfaceAsyncImpl<Shadow>::getParameterName(ParameterIndex index) const
{
    return engine_.getParameterName(index);
}
template <typename Shadow>
ConstCharPointer ParameterInterfaceAsyncImpl<Shadow>::getParameterId(ParameterIndex index) const
{
    return engine_.getParameterId(index);
}
template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const
{
    engine_.getParameterInfo(index, info);
}
template <typename Shadow>
ParameterValue ParameterInterfaceAsyncImpl<Shadow>::convertToNormalizedParameterValue(ParameterIndex index,
                                                                                      ParameterValue value) const
{
    return engine_.convertToNormalizedParameterValue(index, value);
}
template <typename Shadow>
ParameterValue ParameterInterfaceAsyncImpl<Shadow>::convertFromNormalizedParameterValue(ParameterIndex index,
                                                                                        ParameterValue normalised) const
{
    return engine_.convertFromNormalizedParameterValue(index, normalised);
}
template <typename Shadow>
ParameterValue ParameterInterfaceAsyncImpl<Shadow>::constrainParameterValue(ParameterIndex index,
                                                                            ParameterValue value) const
{
    return engine_.constrainParameterValue(index, value);
}

template <typename Shadow>
ParameterValue ParameterInterfaceAsyncImpl<Shadow>::getParameterValue(ParameterIndex index)
{
    const Shadow* shadow = shadowAt(index);
    return shadow != nullptr ? shadow->load() : 0.0;
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::setParameterValue(ParameterIndex index, ParameterValue value,
                                                            MillisecondsTime time)
{
    const ParameterValue constrained = engine_.constrainParameterValue(index, value);
    const ParameterEvent change{index, time, constrained, this, nullptr};
    queueClientChange(EventVariant(change), change);
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::insertEvent(EventVariant&& incoming)
{
    const EventVariant event(std::move(incoming));
    if (const auto* p = event.getIf<ParameterEvent>(); p != nullptr) {
        queueClientChange(event, *p);
        return;
    }
    incoming_->enqueue(event);
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::queueClientChange(const EventVariant& event, const ParameterEvent& change)
{
    if (ShadowBlock* block = blockHolding(change.parameterIndex)) {
        const auto i = static_cast<std::size_t>(change.parameterIndex);
        block->values[i].store(change.value);
        // Counted before the event is queued: whoever sees the engine's
        // count of this change also sees this one.
        block->changes[i].fetch_add(1, std::memory_order_relaxed);
    }
    incoming_->enqueue(event);
}

template <typename Shadow>
bool ParameterInterfaceAsyncImpl<Shadow>::isOutdatedEcho(const ParameterEvent& change,
                                                         std::uint64_t changesTaken) const noexcept
{
    if (change.source != this)
        return false;
    const ShadowBlock* block = blockHolding(change.parameterIndex);
    return block != nullptr && changesTaken < block->changes[static_cast<std::size_t>(change.parameterIndex)].load(
                                                  std::memory_order_relaxed);
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::drainIncomingEvents(std::vector<EventVariant>& events, MillisecondsTime now)
{
    EventVariant event;
    while (incoming_->tryDequeue(event)) {
        if (const auto* p = event.getIf<ParameterEvent>(); p != nullptr)
            if (p->parameterIndex >= 0 && static_cast<std::size_t>(p->parameterIndex) < changesTaken_.size())
                ++changesTaken_[static_cast<std::size_t>(p->parameterIndex)];
        // Late events, and times that are not a number (they would break the
        // schedule's order and reach the patch as its time), start now.
        if (!(event.getTime() >= now))
            event.setTime(now);
        insertEventOrdered(events, std::move(event));
    }
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::queueParameterNotification(const ParameterEvent& source, ParameterIndex index,
                                                                     ParameterValue value)
{
    if (index >= 0 && static_cast<std::size_t>(index) < pending_.size()) {
        pending_[static_cast<std::size_t>(index)] = ParameterEvent{index, source.time, value, source.source, nullptr};
        pendingChangesTaken_[static_cast<std::size_t>(index)] = changesTakenOf(index);
    }
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::flushNotifications(MillisecondsTime now)
{
    if (touchedUnsent_)
        queueTouched();
    if (!(lastFlushTime_ < 0.0 || now >= lastFlushTime_ + interval_))
        return;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        ParameterEvent& entry = pending_[i];
        if (entry.parameterIndex == INVALID_INDEX)
            continue;
        // With no room the client is behind: the entry stays, and a later
        // flush sends the parameter's latest value.
        if (!enqueueOutgoing(EventVariant(entry), pendingChangesTaken_[i], false))
            continue;
        entry = ParameterEvent{};
    }
    lastFlushTime_ = now;
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::queueTouched()
{
    touchedUnsent_ = false;
    if (touchedWaiting_.exchange(true, std::memory_order_acq_rel))
        return;
    // Without a handler nothing is queued and the flag stays: the interface
    // is going away.
    if (!enqueueOutgoing(EventVariant(PresetEvent(touchedTime_, PresetType::Touched, nullptr, nullptr)), 0, false)) {
        touchedWaiting_.store(false, std::memory_order_release);
        touchedUnsent_ = true;
    }
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::queueOutgoingEvent(EventVariant&& incoming)
{
    EventVariant event(std::move(incoming));
    if (const auto* touch = event.getIf<PresetEvent>();
        touch != nullptr && touch->presetType == static_cast<std::int32_t>(PresetType::Touched)) {
        touchedTime_ = touch->time;
        queueTouched();
        return;
    }
    const auto* p = event.getIf<ParameterEvent>();
    const std::uint64_t changesTaken = p != nullptr ? changesTakenOf(p->parameterIndex) : 0;
    // A change reported at once (a preset or the start-up) is newer than a
    // coalesced report of the same parameter still waiting for its flush,
    // which must not follow it to the client.
    if (p != nullptr && p->parameterIndex >= 0 && static_cast<std::size_t>(p->parameterIndex) < pending_.size())
        pending_[static_cast<std::size_t>(p->parameterIndex)] = ParameterEvent{};
    enqueueOutgoing(std::move(event), changesTaken);
}

template <typename Shadow>
bool ParameterInterfaceAsyncImpl<Shadow>::enqueueOutgoing(EventVariant&& event, std::uint64_t changesTaken,
                                                          bool mayGrow)
{
    const Outgoing outgoing{std::move(event), changesTaken};
    if (handler_.load(std::memory_order_acquire) != nullptr) {
        // The client is woken also when there was no room: it has events.
        eventsPending = true;
        if (!mayGrow && outgoingWaiting_.load(std::memory_order_relaxed) >= kCoalescedRoom)
            return false;
        outgoingWaiting_.fetch_add(1, std::memory_order_relaxed);
        const bool stored = mayGrow ? outgoing_->enqueue(outgoing) : outgoing_->tryEnqueue(outgoing);
        if (!stored)
            outgoingWaiting_.fetch_sub(1, std::memory_order_relaxed);
        return stored;
    }
    const EventVariant& sent = outgoing.event;
    if (const auto* p = sent.getIf<ParameterEvent>(); p != nullptr && !isOutdatedEcho(*p, changesTaken))
        if (Shadow* shadow = shadowAt(p->parameterIndex))
            shadow->store(p->value);
    return true;
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::wakeHandler()
{
    if (!eventsPending)
        return;
    eventsPending = false;
    // Announce the call before reading the handler; detachHandler clears the
    // handler before reading the count. With both sequentially consistent,
    // either this call sees no handler or the removal sees the call and
    // waits for it to end.
    handlerCalls_.fetch_add(1, std::memory_order_seq_cst);
    if (EventHandler* handler = handler_.load(std::memory_order_seq_cst)) {
        const std::thread::id outer = handlerCallThread_.load(std::memory_order_relaxed);
        handlerCallThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        handler->onEventsPending();
        handlerCallThread_.store(outer, std::memory_order_relaxed);
    }
    handlerCalls_.fetch_sub(1, std::memory_order_seq_cst);
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::detachHandler()
{
    handler_.store(nullptr, std::memory_order_seq_cst);
    // A handler that removes its interface from inside its own call is not
    // waited for: that call is on this thread and returns after this one.
    // Only a thread inside the call finds its own id here, which it stored
    // itself.
    const int own = handlerCallThread_.load(std::memory_order_relaxed) == std::this_thread::get_id() ? 1 : 0;
    while (handlerCalls_.load(std::memory_order_seq_cst) > own) {
        removalWaitTurns_.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::yield();
    }
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::deliverEvents()
{
    Outgoing outgoing;
    // The handler is read again for every event: a handler may remove its
    // interface from inside one of these calls.
    while (EventHandler* handler = handler_.load(std::memory_order_acquire)) {
        if (!outgoing_->tryDequeue(outgoing))
            break;
        outgoingWaiting_.fetch_sub(1, std::memory_order_relaxed);
        const EventVariant& event = outgoing.event;
        if (const auto* p = event.getIf<ParameterEvent>()) {
            // Indexes beyond the shadow values (a patcher with fewer
            // parameters replaced the one that sent them) are dropped.
            Shadow* found = shadowAt(p->parameterIndex);
            if (found == nullptr)
                continue;
            // An echo the client's latest change has overtaken is dropped as
            // if it had never been sent: the shadow already holds the newer
            // value, and what the patch makes of it is reported after this.
            if (isOutdatedEcho(*p, outgoing.changesTaken))
                continue;
            Shadow& shadow = *found;
            bool pass = true;
            if (p->source == this) {
                // The echo of this client's own change is not passed back; a
                // NaN on either side counts as a difference.
                const bool differs = !(p->value == shadow.load());
                pass = differs && !(lastDeliveredSource_ == this && lastDeliveredIndex_ == p->parameterIndex);
            }
            if (pass) {
                shadow.store(p->value);
                handler->onParameterChanged(*p);
            }
            lastDeliveredSource_ = p->source;
            lastDeliveredIndex_ = p->parameterIndex;
            continue;
        }
        // Cleared before the client hears it: a touch from now on is told
        // by a notice of its own.
        if (const auto* touch = event.getIf<PresetEvent>();
            touch != nullptr && touch->presetType == static_cast<std::int32_t>(PresetType::Touched))
            touchedWaiting_.store(false, std::memory_order_release);
        deliverToHandler(*handler, event);
    }
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::onPatcherReplaced()
{
    const ParameterIndex count = engine_.getNumParameters();
    readShadowValues(count > 0 ? static_cast<std::size_t>(count) : 0);
}

template <typename Shadow>
void ParameterInterfaceAsyncImpl<Shadow>::unregister()
{
    engine_.pushServiceNotification({ServiceNotification::RemoveInterface, this});
}

template class ParameterInterfaceAsyncImpl<ShadowValue>;
template class ParameterInterfaceAsyncImpl<AtomicShadowValue>;

ParameterInterfaceAsync::ParameterInterfaceAsync(Engine& engine, EventHandler* handler, int type)
{
    if (handler != nullptr)
        handler->linkedInterface = this;
    if (type == 0 && handler != nullptr)
        impl_ = std::make_shared<ParameterInterfaceAsyncImpl<ShadowValue>>(engine, handler, type);
    else
        impl_ = std::make_shared<ParameterInterfaceAsyncImpl<AtomicShadowValue>>(engine, handler, type);
    engine.pushServiceNotification({ServiceNotification::AddInterface, impl_.get()});
    engine.keepInterface(impl_);
}

ParameterInterfaceAsync::~ParameterInterfaceAsync()
{
    // The client may delete its handler as soon as this returns, while the
    // engine still lists the implementation until its next block.
    impl_->detachHandler();
    if (impl_->isRegistered())
        impl_->unregister();
    impl_.reset();
}

} // namespace PRT
