/*
 * Runs a patcher block by block and puts what happens to it in time order. Events wait in
 * scheduledEvents_ until a block reaches them, then move to blockEvents_, where a cursor walk
 * delivers them before the patcher computes its audio. The cursor (dispatching_, dispatchIndex_,
 * dispatchEnd_) is shared state: handlers called by the walk reach back into the insert, flush and
 * notify methods, which act differently while it runs. What clients should hear is queued on the
 * interfaces in parameterInterfaces_, which are woken at the end of the block. The patcher and the
 * event lists have no lock here, so whoever calls in must hold the patcher.
 */
#include "runtime/EngineCore.h"

#include "runtime/Logger.h"
#include "runtime/NullPatcher.h"
#include "runtime/PatcherState.h"
#include "runtime/ScopeGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

namespace PRT {

namespace {

// Starting capacities, not limits: the vectors may grow beyond them, but growing allocates, which
// the reserves in the constructor spare ordinary blocks.
constexpr std::size_t kInitialEventRoom = 256;
constexpr std::size_t kInitialInterfaceRoom = 4;
constexpr std::size_t kInitialFlushRoom = 64;

// A list value as one MIDI byte: the integer part, wrapped to 8 bits. Values
// that are not numbers or far out of range give 0 instead of undefined
// conversions.
std::uint8_t toMidiByte(double value) noexcept
{
    // The bounds are open because the fraction is cut off afterwards: -2147483648.5 still passes
    // and becomes -2147483648, the lowest 32-bit integer.
    if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0)
        return 0;
    // The detour through a signed integer makes the wrap well defined: 300.7 becomes 300 and then
    // 44, -1.5 becomes -1 and then 255.
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(value));
}

} // namespace

// The other methods use patcher_ without a null check, so a NullPatcher stands in from the start;
// it must exist before publishParameterValues asks it for its parameters.
EngineCore::EngineCore() : patcher_(new NullPatcher())
{
    publishParameterValues();
    blockEvents_.reserve(kInitialEventRoom);
    scheduledEvents_.reserve(kInitialEventRoom);
    parameterInterfaces_.reserve(kInitialInterfaceRoom);
    flushedClocks_.reserve(kInitialFlushRoom);
}

EngineCore::~EngineCore()
{
    // Teardown order matters: queued events carry raw target and link pointers, so both lists are
    // emptied while the patcher still exists. With the hook gone first, a clock scheduled during
    // teardown no longer calls out.
    scheduleHook_ = nullptr;
    parameterInterfaces_.clear();
    blockEvents_.clear();
    scheduledEvents_.clear();
    patcher_.reset();
}

// --- insertion ---------------------------------------------------------------

void EngineCore::insertEvent(EventVariant&& incoming)
{
    // Picks one of two lists. During a walk, an event due by dispatchEnd_ joins blockEvents_ after
    // the cursor and is delivered in the same walk; anything else waits in scheduledEvents_.
    EventVariant event(std::move(incoming));
    if (event.isValueless())
        return;

    if (dispatching_) {
        const MillisecondsTime cursorTime = blockEvents_[dispatchIndex_].getTime();

        // A clock that schedules itself again for (nearly) the time at which
        // it fires moves one sample past that firing.
        if (auto* clock = event.getIf<ClockEvent>()) {
            // Without this shift a clock with zero delay would be inserted right after itself
            // again and again, and the walk would not end. With one sample taken as 0.02 ms, a
            // clock firing at 10.00 that asks for 10.00 gets 10.02, so its repeats move on until
            // they pass dispatchEnd_.
            const double m = msPerSample_;
            const MillisecondsTime t = clock->time;
            if (t - cursorTime < m) {
                // Starts at the event being dispatched and goes back over those already delivered
                // in this walk.
                for (std::size_t i = dispatchIndex_ + 1; i-- > 0;) {
                    const EventVariant& examined = blockEvents_[i];
                    const MillisecondsTime examinedTime = examined.getTime();
                    // The list is in time order, so the search may stop here: for t = 10.00 and m
                    // = 0.02, an event at 9.97 ends it.
                    if (t - examinedTime > m)
                        break;
                    if (clockEventMatches(examined, clock->target, clock->clockId)) {
                        clock->time = examinedTime + m;
                        break;
                    }
                }
            }
        }

        // The end is inclusive: an event dated exactly at dispatchEnd_ still belongs to this walk.
        if (event.getTime() <= dispatchEnd_) {
            // An event dated before the one being dispatched is delivered
            // right after it, at its time, instead of landing behind the
            // cursor where the walk would never reach it.
            if (event.getTime() < cursorTime)
                event.setTime(cursorTime);
            std::size_t position = eventInsertPosition(blockEvents_, event.getTime());
            // Slots up to the cursor have been passed. With the cursor at index 5, a computed
            // position of 3 becomes 6, the next one to be delivered.
            if (position <= dispatchIndex_)
                position = dispatchIndex_ + 1;
            blockEvents_.insert(blockEvents_.begin() + static_cast<std::ptrdiff_t>(position), std::move(event));
            return;
        }
    }
    insertEventOrdered(scheduledEvents_, std::move(event));
}

void EngineCore::scheduleClock(EventTarget* target, ClockId clockId, MillisecondsTime time, double value, bool hasValue)
{
    insertEvent(ClockEvent{clockId, time, value, hasValue, target});
    // The hook is given the requested time, even when insertEvent has moved the clock by a sample,
    // and is left out while a patcher is being swapped in.
    if (scheduleHook_ && !isSwapping())
        scheduleHook_(time);
}

void EngineCore::scheduleClockEvent(EventTarget* target, ClockId clockId, MillisecondsTime time)
{
    // The 0.0 is a filler; hasValue = false is what sets this clock apart from one scheduled with
    // the value 0.
    scheduleClock(target, clockId, time, 0.0, false);
}

void EngineCore::scheduleClockEventWithValue(EventTarget* target, ClockId clockId, MillisecondsTime time,
                                             ParameterValue value)
{
    scheduleClock(target, clockId, time, value, true);
}

// --- dispatch ----------------------------------------------------------------

void EngineCore::moveDueEvents(MillisecondsTime endTime)
{
    // The schedule is sorted, so the due events are its first entries.
    const std::size_t due = eventInsertPosition(scheduledEvents_, endTime);
    if (due == 0)
        return;
    // Decided once, before the loop. Into an empty list the due events can be appended, as they
    // are already in order; otherwise each one is merged at its place.
    const bool append = blockEvents_.empty();
    for (std::size_t i = 0; i < due; ++i) {
        if (append)
            blockEvents_.push_back(std::move(scheduledEvents_[i]));
        else
            insertEventOrdered(blockEvents_, std::move(scheduledEvents_[i]));
    }
    // Removes the moved-out entries in one go, so the remaining events shift only once.
    scheduledEvents_.erase(scheduledEvents_.begin(), scheduledEvents_.begin() + static_cast<std::ptrdiff_t>(due));
}

void EngineCore::dispatchEvents(MillisecondsTime endTime)
{
    // An end that lies before the engine time is raised to it, so a walk never ends in the past.
    const MillisecondsTime end = std::max(now(), endTime);
    moveDueEvents(end);
    dispatchBlockEvents(end);
}

void EngineCore::takeInClientEvents()
{
    // Delivers the clients' queued changes without computing audio or advancing time. blockEvents_
    // serves as the collecting list; events already in scheduledEvents_ are left for the next
    // block.
    const MillisecondsTime start = now();
    for (ParameterEventInterfaceImpl* iface : parameterInterfaces_)
        iface->drainIncomingEvents(blockEvents_, start);
    // Events a client dated later wait in the schedule for their block.
    const std::size_t due = eventInsertPosition(blockEvents_, start);
    // With start at 100 and events at 100, 100 and 105, due is 2: the third moves to the schedule,
    // and its emptied slot must be erased before the walk.
    for (std::size_t i = due; i < blockEvents_.size(); ++i)
        insertEventOrdered(scheduledEvents_, std::move(blockEvents_[i]));
    blockEvents_.erase(blockEvents_.begin() + static_cast<std::ptrdiff_t>(due), blockEvents_.end());
    dispatchBlockEvents(start);
}

void EngineCore::notifyInterfaces(MillisecondsTime start)
{
    for (ParameterEventInterfaceImpl* iface : parameterInterfaces_) {
        // Waking comes last, so that a handler finds both the flushed notifications and the
        // touched notice in its queue.
        iface->flushNotifications(start);
        if (presetTouched_)
            iface->queueOutgoingEvent(PresetEvent(start, PresetType::Touched, nullptr, nullptr));
        iface->wakeHandler();
    }
    // Cleared after the loop, not in it, so that each interface gets the notice; several touches
    // in one block give a single notice.
    presetTouched_ = false;
}

void EngineCore::dispatchBlockEvents(MillisecondsTime end)
{
    PatcherEventSender sender(patcher_.get(), now());
    // Also runs when a handler throws. A dispatching_ left true would make insertEvent and
    // sendDataRefUpdated index a walk that is over.
    ScopeGuard finish([this]() noexcept {
        dispatching_ = false;
        blockEvents_.clear();
    });

    // The end is re-read after every event: events inserted during the walk
    // are dispatched in the same walk.
    for (std::size_t i = 0; i < blockEvents_.size(); ++i) {
        // The cursor is set before delivery because the handlers rely on it through insertEvent,
        // flushClocks, sendDataRefUpdated and notifyParameterValueChanged.
        dispatching_ = true;
        dispatchEnd_ = end;
        dispatchIndex_ = i;

        // A copy: the handler may insert events and so move the vector.
        EventVariant current = blockEvents_[i];
        switch (current.getEventType()) {
        case EventType::Preset:
            // A preset that fails to apply must not take the audio thread
            // down; the failure is reported from a thread that may log.
            try {
                applyPresetEvent(current.get<PresetEvent>());
            } catch (const std::exception& e) {
                recordAudioThreadFailure(e.what());
            } catch (...) {
                recordAudioThreadFailure("unknown exception");
            }
            break;
        case EventType::Startup: {
            // Start-up markers go to the clients, not to the patcher.
            for (ParameterEventInterfaceImpl* iface : parameterInterfaces_)
                iface->queueOutgoingEvent(EventVariant(current));
            // Loading lasts from the Begin marker to the next marker of another phase. Meanwhile
            // parameter changes are reported one by one and do not mark the preset as touched.
            loadingState_ = current.get<StartupEvent>().phase == static_cast<std::int32_t>(StartupPhase::Begin);
            break;
        }
        case EventType::Valueless:
        case EventType::Empty:
        case EventType::Clock:
        case EventType::DataRef:
        case EventType::Midi:
        case EventType::Outlet:
        case EventType::Parameter:
        case EventType::Reserved:
        case EventType::Message:
        case EventType::Tempo:
        case EventType::Transport:
        case EventType::BeatTime:
        case EventType::TimeSignature:
        case EventType::ParameterBang:
        case EventType::BarsBeatsUnits:
        default:
            sender.postEvent(current);
            break;
        }
        dispatching_ = false;
    }
}

void EngineCore::applyPresetEvent(PresetEvent& event)
{
    switch (static_cast<PresetType>(event.presetType)) {
    case PresetType::Set:
        // A set event without a state does nothing, not even the before and after notices.
        if (event.state)
            applyStateToPatcher(event.time, *event.state);
        break;
    case PresetType::Get: {
        // A fresh state for each request, handed over as a shared pointer so that the receiver may
        // keep it after the event is gone.
        auto state = std::make_shared<PatcherState>();
        patcher_->fillPreset(*state);
        if (event.callback)
            event.callback(state);
        break;
    }
    // These kinds are notices for clients; arriving here, they have no effect on the patcher.
    case PresetType::Touched:
    case PresetType::BeforeSet:
    case PresetType::AfterSet:
    default:
        break;
    }
}

void EngineCore::applyStateToPatcher(MillisecondsTime time, PatcherStateInterface& state)
{
    // The two guards run in reverse order of their creation: first the after-set notice is queued,
    // then loading ends. Parameter changes made by applyPreset therefore reach the clients as
    // single events between the two notices.
    loadingState_ = true;
    ScopeGuard clearLoading([this]() noexcept { loadingState_ = false; });
    sendToInterfaces(PresetEvent(time, PresetType::BeforeSet, nullptr, nullptr));
    // The after-set notice closes the bracket also when the patcher throws.
    ScopeGuard afterSet(
        [this, time]() noexcept { sendToInterfaces(PresetEvent(time, PresetType::AfterSet, nullptr, nullptr)); });
    patcher_->applyPreset(time, state);
}

void EngineCore::sendToInterfaces(EventVariant&& incoming)
{
    // Each interface gets a copy of the event, but copies would share a list payload, which is why
    // postList does not go through here.
    EventVariant event(std::move(incoming));
    for (ParameterEventInterfaceImpl* iface : parameterInterfaces_)
        iface->queueOutgoingEvent(EventVariant(event));
}

// --- clock flushes -----------------------------------------------------------

void EngineCore::flushClocks(EventTarget* target, ClockId clockId, bool withValue, double value, bool execute)
{
    // flushedClocks_ is used like a stack, because a delivered clock may flush again. If this call
    // took 2 clocks from base 0, a nested one starts at base 2 and removes only what lies above
    // it.
    const std::size_t base = flushedClocks_.size();
    ScopeGuard dropTaken([this, base]() noexcept {
        flushedClocks_.erase(flushedClocks_.begin() + static_cast<std::ptrdiff_t>(base), flushedClocks_.end());
    });

    // The matching events are taken out first and delivered afterwards, so a
    // delivered clock that schedules itself again is not flushed again.
    auto take = [&](std::vector<EventVariant>& events, std::size_t from) {
        // Compacts in place and keeps the order: for A, X, B, X with X matching, B moves to slot
        // 1, kept ends at 2 and the erase drops the rest.
        std::size_t kept = from;
        for (std::size_t i = from; i < events.size(); ++i) {
            const bool match = withValue ? clockEventMatches(events[i], target, clockId, value)
                                         : clockEventMatches(events[i], target, clockId);
            if (match) {
                // Without execute the matching clocks are simply discarded.
                if (execute)
                    flushedClocks_.push_back(std::move(events[i]));
            } else {
                // Avoids moving an element onto itself, which could lose its content.
                if (kept != i)
                    events[kept] = std::move(events[i]);
                ++kept;
            }
        }
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(kept), events.end());
    };
    // Entries up to the cursor are already delivered, and removing one would shift the walk's
    // index. Outside a walk only the schedule is searched.
    if (dispatching_)
        take(blockEvents_, dispatchIndex_ + 1);
    take(scheduledEvents_, 0);

    if (!execute)
        return;
    // The clocks are delivered inside this call, however far ahead they were scheduled, those of
    // the current block before those of the schedule.
    PatcherEventSender sender(patcher_.get(), now());
    for (std::size_t i = base; i < flushedClocks_.size(); ++i) {
        EventVariant clock = flushedClocks_[i]; // nested flushes may move the vector
        sender.postEvent(clock);
    }
}

void EngineCore::flushClockEvents(EventTarget* target, ClockId clockId, bool execute)
{
    // The 0.0 is ignored: with withValue false, only target and clock id have to match.
    flushClocks(target, clockId, false, 0.0, execute);
}

void EngineCore::flushClockEventsWithValue(EventTarget* target, ClockId clockId, ParameterValue value, bool execute)
{
    flushClocks(target, clockId, true, value, execute);
}

// --- MIDI, outlets, data refs, posts -----------------------------------------

void EngineCore::emitMidi(MidiPort port, std::uint64_t length, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                          MillisecondsTime time)
{
    const MidiEvent midi{time, port, length, {b0, b1, b2}, nullptr};
    if (midiOut_ != nullptr) {
        // Keeps the output sorted by time and equal times in sending order: into 1, 3, 3, 5 a
        // message at 3 goes to index 3. Outside runBlock, or when the host gave no list, only the
        // clients get the message.
        auto position = std::upper_bound(midiOut_->begin(), midiOut_->end(), time,
                                         [](MillisecondsTime t, const MidiEvent& e) { return t < e.time; });
        midiOut_->insert(position, midi);
    }
    sendToInterfaces(midi);
}

void EngineCore::sendMidiEvent(MidiPort port, int byte1, int byte2, int byte3, MillisecondsTime time)
{
    const auto status = static_cast<std::uint8_t>(byte1);
    // The status byte decides how many bytes count; a time already past is raised to the engine
    // time.
    emitMidi(port, midiMessageLength(status), status, static_cast<std::uint8_t>(byte2),
             static_cast<std::uint8_t>(byte3), std::max(now(), time));
}

void EngineCore::sendMidiEventList(MidiPort port, const list& data, MillisecondsTime time)
{
    const MillisecondsTime t = std::max(now(), time);
    const std::uint64_t count = data.length();
    // Cuts the list into messages of three bytes by position, not by status: 7 values give lengths
    // 3, 3 and 1, with the missing bytes sent as 0. An empty list sends nothing.
    for (std::uint64_t i = 0; i < count; i += 3) {
        const std::uint64_t length = std::min<std::uint64_t>(3, count - i);
        const std::uint8_t b0 = toMidiByte(data.at(i));
        const std::uint8_t b1 = length > 1 ? toMidiByte(data.at(i + 1)) : 0;
        const std::uint8_t b2 = length > 2 ? toMidiByte(data.at(i + 2)) : 0;
        emitMidi(port, length, b0, b1, b2, t);
    }
}

void EngineCore::sendOutlet(EngineLink* sender, OutletIndex index, ParameterValue value, std::uint64_t sampleOffset)
{
    // The cast gives null for a null sender and for one that is not a patcher; link is then null
    // too, and outside signal processing the value is dropped.
    auto* senderPatcher = dynamic_cast<PatcherInterface*>(sender);
    PatcherEventTarget* link = senderPatcher != nullptr ? senderPatcher->patcherEventTargetLink() : nullptr;
    if (!processing_) {
        if (link != nullptr)
            link->sendOutletNow(sender, index, value);
        return;
    }
    // From signal processing: the outlet takes effect one maximum block
    // later, at the same offset.
    const MillisecondsTime time =
        now() + static_cast<double>(patcher_->maxBlockSize() + sampleOffset) * blockMsPerFrame();
    // This block's events were dispatched before signal processing began, so the event goes to the
    // schedule. At 48 kHz with a maximum block of 64 and offset 16 it is dated 80 frames ahead,
    // about 1.67 ms.
    insertEvent(OutletEvent{time, sender, index, value, link});
}

void EngineCore::sendDataRefUpdated(DataRefIndex index)
{
    // During a walk the patcher is told at once, with the time of the event being dispatched.
    // Otherwise an event dated now is queued; when that happens in beginProcessDataRefs, the
    // dispatch that follows delivers it in the same block.
    if (dispatching_) {
        patcher_->onDataViewUpdate(index, blockEvents_[dispatchIndex_].getTime());
        return;
    }
    insertEvent(DataRefEvent{index, now(), 1, patcher_->patcherEventTargetLink()});
}

// This and the next three posts go to the clients only, dated with the engine time; the patcher
// and the schedule do not see them.
void EngineCore::postTempo(double tempo) { sendToInterfaces(TempoEvent{now(), tempo}); }
void EngineCore::postTransport(std::int32_t state) { sendToInterfaces(TransportEvent{now(), state}); }
void EngineCore::postBeatTime(double beatTime) { sendToInterfaces(BeatTimeEvent{now(), beatTime}); }
void EngineCore::postTimeSignature(std::int64_t numerator, std::int64_t denominator)
{
    sendToInterfaces(TimeSignatureEvent{now(), numerator, denominator});
}

void EngineCore::postNumber(MessageTag tag, MessageTag objectId, double number, MillisecondsTime time)
{
    sendToInterfaces(MessageEvent{tag, objectId, time, static_cast<std::int32_t>(MessagePayload::Number), number,
                                  nullptr, patcher_->patcherEventTargetLink()});
}

void EngineCore::postList(MessageTag tag, MessageTag objectId, const list& payload, MillisecondsTime time)
{
    // Every interface gets a list of its own.
    for (ParameterEventInterfaceImpl* iface : parameterInterfaces_)
        iface->queueOutgoingEvent(MessageEvent{tag, objectId, time, static_cast<std::int32_t>(MessagePayload::List),
                                               0.0, std::make_shared<list>(payload),
                                               patcher_->patcherEventTargetLink()});
}

void EngineCore::postBang(MessageTag tag, MessageTag objectId, MillisecondsTime time)
{
    sendToInterfaces(MessageEvent{tag, objectId, time, static_cast<std::int32_t>(MessagePayload::Bang), 0.0, nullptr,
                                  patcher_->patcherEventTargetLink()});
}

// --- parameters --------------------------------------------------------------

void EngineCore::notifyParameterValueChanged(ParameterIndex index, ParameterValue value, bool ignoreValue)
{
    // Stays empty unless a parameter event is being dispatched and ignoreValue is false; then it
    // tells the interfaces which event caused the change.
    ParameterEvent source{};
    if (dispatching_ && !ignoreValue) {
        if (const auto* dispatched = blockEvents_[dispatchIndex_].getIf<ParameterEvent>())
            source = *dispatched;
    }
    // An index outside the published range skips only this store; the interfaces are still told.
    if (index >= 0 && static_cast<std::size_t>(index) < publishedCount_)
        publishedValues_[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    for (ParameterEventInterfaceImpl* iface : parameterInterfaces_) {
        // While loading, each change is queued as an event of its own; otherwise it is left with
        // the interface, whose notifications are flushed at the end of the block.
        if (loadingState_)
            iface->queueOutgoingEvent(ParameterEvent{index, now(), value, source.source, nullptr});
        else
            iface->queueParameterNotification(source, index, value);
    }
}

void EngineCore::queueParameterChange(ParameterIndex index, ParameterValue value, MillisecondsTime offset)
{
    // The offset counts from the engine time: 20 at time 500 gives 520. During a walk, a change
    // due by its end is still delivered in it.
    insertEvent(ParameterEvent{index, now() + offset, value, nullptr, nullptr});
}

void EngineCore::queueParameterBang(ParameterIndex index, MillisecondsTime offset)
{
    insertEvent(ParameterBangEvent{index, now() + offset, nullptr});
}

void EngineCore::markPresetTouched()
{
    // Parameter changes that come from loading a preset are not edits to it, so they do not count
    // as touching.
    if (!loadingState_)
        presetTouched_ = true;
}

// This and the following queries ask the patcher itself, unlike publishedParameterValues, which
// reads copies.
ParameterIndex EngineCore::getNumParameters() const { return patcher_->getNumParameters(); }
ConstCharPointer EngineCore::getParameterName(ParameterIndex index) const { return patcher_->getParameterName(index); }
ConstCharPointer EngineCore::getParameterId(ParameterIndex index) const { return patcher_->getParameterId(index); }
void EngineCore::getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const
{
    patcher_->getParameterInfo(index, info);
}
ParameterValue EngineCore::getParameterValue(ParameterIndex index) { return patcher_->getParameterValue(index); }
ParameterValue EngineCore::convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const
{
    return patcher_->convertToNormalizedParameterValue(index, value);
}
ParameterValue EngineCore::convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue normalised) const
{
    return patcher_->convertFromNormalizedParameterValue(index, normalised);
}
ParameterValue EngineCore::constrainParameterValue(ParameterIndex index, ParameterValue value) const
{
    return patcher_->constrainParameterValue(index, value);
}

void EngineCore::publishParameterValues()
{
    const ParameterIndex reported = patcher_->getNumParameters();
    // A negative count from the patcher is treated as no parameters.
    const std::size_t count = reported > 0 ? static_cast<std::size_t>(reported) : 0;
    // The mutex guards replacing the array while another thread copies from it. The slots are
    // atomic because notifyParameterValueChanged stores into them without the mutex.
    std::lock_guard<std::mutex> lock(publishedMutex_);
    if (count != publishedCount_ || !publishedValues_) {
        // Even with no parameters one slot is allocated, so the pointer is set and the next call
        // with a count of 0 does not allocate again.
        publishedValues_ = std::make_unique<std::atomic<ParameterValue>[]>(count == 0 ? 1 : count);
        publishedCount_ = count;
    }
    for (std::size_t i = 0; i < count; ++i)
        publishedValues_[i].store(patcher_->getParameterValue(static_cast<ParameterIndex>(i)),
                                  std::memory_order_relaxed);
}

std::vector<ParameterValue> EngineCore::publishedParameterValues() const
{
    // The lock keeps array and count matched, but single values may change during the copy, so the
    // result need not show one single moment.
    std::lock_guard<std::mutex> lock(publishedMutex_);
    std::vector<ParameterValue> values(publishedCount_);
    for (std::size_t i = 0; i < publishedCount_; ++i)
        values[i] = publishedValues_[i].load(std::memory_order_relaxed);
    return values;
}

// --- the block ---------------------------------------------------------------

double EngineCore::blockMsPerFrame() const noexcept
{
    // The patcher's own rate is preferred: 48000 gives about 0.0208 ms. Zero, negative, infinite
    // or NaN rates fall back to msPerSample_.
    const double rate = patcher_->currentSampleRate();
    if (rate > 0.0 && std::isfinite(rate))
        return 1000.0 / rate;
    return msPerSample_;
}

void EngineCore::zeroOutputs(SampleValue* const* outputs, Index from, Index to, Index frames) noexcept
{
    // Silences the channels from `from` up to but not including `to`; a missing array or channel
    // is skipped, and an empty range does nothing.
    if (outputs == nullptr)
        return;
    for (Index channel = from; channel < to; ++channel)
        if (outputs[channel] != nullptr)
            std::fill_n(outputs[channel], frames, 0.0);
}

void EngineCore::runBlock(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs,
                          Index numOutputs, Index frames, const MidiEventList* midiIn, MidiEventList* midiOut)
{
    const MillisecondsTime start = now();
    const MillisecondsTime end = start + static_cast<double>(frames) * blockMsPerFrame();
    // midiOut_ points to the caller's list, which is lent for this block only, so it must be
    // cleared also when the patcher throws.
    ScopeGuard finish([this]() noexcept {
        processing_ = false;
        midiOut_ = nullptr;
    });

    // A patcher that needs its prepared block size gets no block of another length: the output is
    // silent and time moves on, while the clients' events stay queued.
    if (frames != patcher_->maxBlockSize() && patcher_->needsFixedBlockSize()) {
        zeroOutputs(outputs, 0, numOutputs, frames);
        setCurrentTime(end);
        return;
    }

    // Must come before the dispatch, so that the data updates it queues are delivered in this
    // block.
    beginProcessDataRefs();
    if (midiIn != nullptr)
        for (const MidiEvent& midi : *midiIn)
            insertEventOrdered(scheduledEvents_, EventVariant(midi));
    // Set before the dispatch because event handlers may already send MIDI.
    midiOut_ = midiOut;
    for (ParameterEventInterfaceImpl* iface : parameterInterfaces_)
        iface->drainIncomingEvents(scheduledEvents_, start);

    // Events up to the block's end are delivered before any of its audio is computed.
    dispatchEvents(end);

    // Signal parameters take up channels in the same arrays as the audio, so both are counted.
    const Index patcherInputs = patcher_->countSignalInParams() + patcher_->getNumInputChannels();
    const Index patcherOutputs = patcher_->countSignalOutParams() + patcher_->getNumOutputChannels();
    processing_ = true;
    // Neither side is given channels the other lacks: with 4 host outputs and 2 patcher outputs, 2
    // are passed on and the other 2 are zeroed below.
    patcher_->process(inputs, std::min(numInputs, patcherInputs), outputs, std::min(numOutputs, patcherOutputs),
                      frames);
    processing_ = false;
    if (numOutputs > patcherOutputs)
        zeroOutputs(outputs, patcherOutputs, numOutputs, frames);

    notifyInterfaces(start);
    finishDataRefs();
    // Time advances last, since the steps above date what they send by now().
    setCurrentTime(end);
}

// --- failures on the audio thread ----------------------------------------------

void EngineCore::recordAudioThreadFailure(const char* what) noexcept
{
    // failureState_ hands failureText_ between threads without a lock: 0 free, 1 being written, 2
    // ready, 3 being read. Only the thread that moves it from 0 to 1 may write the text.
    failureCount_.fetch_add(1, std::memory_order_relaxed);
    int expected = 0;
    if (!failureState_.compare_exchange_strong(expected, 1, std::memory_order_acquire))
        return; // an earlier failure waits to be reported; this one is counted
    const char* text = what != nullptr ? what : "";
    std::size_t length = std::strlen(text);
    // A longer text is cut so that the terminating zero still fits.
    if (length >= sizeof failureText_)
        length = sizeof failureText_ - 1;
    std::memcpy(failureText_, text, length);
    failureText_[length] = '\0';
    // The release makes the finished text visible to the thread that acquires state 2.
    failureState_.store(2, std::memory_order_release);
}

void EngineCore::reportDeferredFailures()
{
    int expected = 2;
    // Moving from 2 to 3 lets one reporter in and keeps the audio thread from overwriting the text
    // while it is copied; with nothing ready the call returns at once.
    if (!failureState_.compare_exchange_strong(expected, 3, std::memory_order_acquire))
        return;
    std::string message = "an event failed on the audio thread and was skipped: ";
    message += failureText_;
    // The text is already copied, so the slot is freed before the log call and a new failure need
    // not wait for it.
    failureState_.store(0, std::memory_order_release);
    console().log(Error, message.c_str());
}

} // namespace PRT
