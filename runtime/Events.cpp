/*
 * Reads and changes the time and target of an event whatever its kind, keeps event lists in time
 * order, and delivers an event to the object it is meant for. A sender first tries the clock and
 * MIDI route, which needs only an EventTarget; PatcherEventSender then hands the other kinds it
 * routes to a PatcherEventTarget. Where an event carries a target, that one comes before the
 * sender's default, and with neither the event is dropped. Targets are given the time returned by
 * adjustEventTime, not the stored one.
 */
#include "runtime/Events.h"

#include "runtime/PatcherInterface.h"

#include <algorithm>

namespace PRT {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators, so overload
// resolution picks the one for the stored event type. A lambda naming the exact type wins over a
// generic one.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Lets the template arguments be deduced from the lambdas in the braces, whose types cannot be
// written out.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// A new event type without a time member has to be excluded here, otherwise getTime and setTime do
// not compile.
template <typename E>
constexpr bool hasTimeField = !std::is_same_v<E, ValuelessEvent> && !std::is_same_v<E, EmptyEvent>;

// Detects a target member by whether the expression compiles, so a new event type needs no entry
// here.
template <typename E, typename = void>
struct HasTarget : std::false_type {};
template <typename E>
struct HasTarget<E, std::void_t<decltype(std::declval<E&>().target)>> : std::true_type {};

} // namespace

MillisecondsTime EventVariant::getTime() const noexcept
{
    return std::visit(
        [](const auto& e) -> MillisecondsTime {
            using E = std::decay_t<decltype(e)>;
            // Kinds without a time count as time 0, which is also where an ordered insertion
            // places them.
            if constexpr (hasTimeField<E>)
                return e.time;
            else
                return 0.0;
        },
        storage_);
}

void EventVariant::setTime(MillisecondsTime time) noexcept
{
    std::visit(
        [time](auto& e) {
            using E = std::decay_t<decltype(e)>;
            // Setting the time of a kind that has none does nothing.
            if constexpr (hasTimeField<E>)
                e.time = time;
        },
        storage_);
}

EventTarget* EventVariant::getEventTarget() const noexcept
{
    return std::visit(
        [](const auto& e) -> EventTarget* {
            using E = std::decay_t<decltype(e)>;
            // Null therefore means either that the kind has no target or that its target is not
            // set.
            if constexpr (HasTarget<E>::value)
                return e.target;
            else
                return nullptr;
        },
        storage_);
}

void EventVariant::setEventTarget(EventTarget* target) noexcept
{
    std::visit(
        [target](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (HasTarget<E>::value) {
                using Field = decltype(e.target);
                // A field of a more derived type needs a checked cast. If the object is not of
                // that type the field becomes null, and a sender then falls back to its default
                // target.
                if constexpr (std::is_same_v<Field, EventTarget*>)
                    e.target = target;
                else
                    e.target = dynamic_cast<Field>(target);
            }
        },
        storage_);
}

// Expects the list to be sorted by time, as it searches by halving. The result is the index of the
// first event later than the given time, so equal times keep their order of arrival: with times 1,
// 2, 2, 5, a new event at 2 goes to index 3. An empty list gives 0.
std::size_t eventInsertPosition(const std::vector<EventVariant>& events, MillisecondsTime time) noexcept
{
    auto it = std::upper_bound(events.begin(), events.end(), time,
                               [](MillisecondsTime t, const EventVariant& e) { return t < e.getTime(); });
    return static_cast<std::size_t>(it - events.begin());
}

// Returns the index where the event landed, so a caller walking the list can adjust its own place.
// The insertion shifts later events and may reallocate, which invalidates references and iterators
// into the list.
std::size_t insertEventOrdered(std::vector<EventVariant>& events, EventVariant&& event)
{
    const std::size_t position = eventInsertPosition(events, event.getTime());
    events.insert(events.begin() + static_cast<std::ptrdiff_t>(position), std::move(event));
    return position;
}

// Events of other kinds do not match. The clock's value is not compared, so clocks that differ
// only in value all match.
bool clockEventMatches(const EventVariant& event, const EventTarget* target, ClockId clockId) noexcept
{
    const auto* clock = event.getIf<ClockEvent>();
    return clock != nullptr && clock->target == target && clock->clockId == clockId;
}

// The value is compared exactly, without a tolerance, and a NaN matches nothing.
bool clockEventMatches(const EventVariant& event, const EventTarget* target, ClockId clockId, double value) noexcept
{
    const auto* clock = event.getIf<ClockEvent>();
    return clock != nullptr && clock->target == target && clock->clockId == clockId && clock->value == value;
}

// The length counts the status byte itself.
std::uint64_t midiMessageLength(std::uint8_t status) noexcept
{
    if (status < 0xF0) {
        // The low four bits hold the channel and are masked off: 0xC5 becomes 0xC0 and gives 2,
        // while 0x93 becomes 0x90 and gives 3.
        const std::uint8_t kind = status & 0xF0;
        return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    }
    // System messages use the whole byte as their kind, so nothing is masked: 0xF2 has two data
    // bytes, 0xF8 has none.
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

bool EventSender::routeClockOrMidi(EventVariant& event)
{
    if (auto* clock = event.getIf<ClockEvent>()) {
        EventTarget* target = clock->target != nullptr ? clock->target : defaultClockTarget_;
        if (target != nullptr)
            target->processClockEvent(adjustEventTime(clock->time), clock->clockId, clock->hasValue, clock->value);
        // True means the event was of this kind, even if no target was found, so the caller does
        // not try other routes.
        return true;
    }
    if (auto* midi = event.getIf<MidiEvent>()) {
        EventTarget* target = midi->target != nullptr ? midi->target : defaultClockTarget_;
        if (target != nullptr)
            target->processMidiEvent(adjustEventTime(midi->time), midi->port, midi->data.data(), midi->length);
        return true;
    }
    return false;
}

// The base sender knows only clocks and MIDI; other kinds are dropped and the result is not
// needed.
void EventSender::postEvent(EventVariant& event) { routeClockOrMidi(event); }

// The same object is kept twice: the base sees it as an EventTarget for clocks and MIDI, while the
// member here gives access to the wider patcher operations.
PatcherEventSender::PatcherEventSender(PatcherEventTarget* patcherTarget, MillisecondsTime blockStartTime) noexcept
    : EventSender(patcherTarget), defaultPatcherTarget_(patcherTarget), blockStartTime_(blockStartTime)
{}

void PatcherEventSender::postEvent(EventVariant& event)
{
    if (routeClockOrMidi(event))
        return;

    auto targetOf = [this](PatcherEventTarget* own) { return own != nullptr ? own : defaultPatcherTarget_; };
    PatcherEventTarget* const patcher = defaultPatcherTarget_;

    std::visit(Overloaded{
                   [&](DataRefEvent& e) {
                       // A data reference event of another type ends here without reaching a
                       // target.
                       if (e.type != 1)
                           return;
                       if (auto* t = targetOf(e.target))
                           t->onDataViewUpdate(e.dataRefIndex, adjustEventTime(e.time));
                   },
                   [&](OutletEvent& e) {
                       if (auto* t = targetOf(e.target))
                           t->onOutletEvent(e.sender, e.outletIndex, e.value, adjustEventTime(e.time));
                   },
                   [&](ParameterEvent& e) {
                       if (auto* t = targetOf(e.target))
                           t->onParameterEvent(e.parameterIndex, e.value, adjustEventTime(e.time));
                   },
                   [&](MessageEvent& e) {
                       auto* t = targetOf(e.target);
                       if (t == nullptr)
                           return;
                       const MillisecondsTime time = adjustEventTime(e.time);
                       switch (e.payloadType) {
                       case 0:
                           t->onNumberMessage(e.tag, e.objectId, time, e.number);
                           break;
                       case 1:
                           if (e.list) {
                               // Hold a share so the list outlives the call even if the
                               // handler drops the event.
                               const SharedList hold = e.list;
                               t->onListMessage(e.tag, e.objectId, time, *hold);
                           } else {
                               // The operation takes a list by reference, so a message without a
                               // list is delivered as an empty one and not skipped.
                               const list none;
                               t->onListMessage(e.tag, e.objectId, time, none);
                           }
                           break;
                       case 2:
                           t->onBangMessage(e.tag, e.objectId, time);
                           break;
                       default:
                           break;
                       }
                   },
                   [&](TempoEvent& e) {
                       // Tempo, transport, beat time, time signature and bars-beats-units events
                       // go straight to the default patcher, with no target looked up in the
                       // event.
                       if (patcher)
                           patcher->onTempoEvent(adjustEventTime(e.time), e.tempo);
                   },
                   [&](TransportEvent& e) {
                       if (patcher)
                           patcher->onTransportEvent(adjustEventTime(e.time), e.transportState);
                   },
                   [&](BeatTimeEvent& e) {
                       if (patcher)
                           patcher->onBeatTimeEvent(adjustEventTime(e.time), e.beatTime);
                   },
                   [&](TimeSignatureEvent& e) {
                       if (patcher)
                           patcher->onTimeSignatureEvent(adjustEventTime(e.time), e.numerator, e.denominator);
                   },
                   [&](ParameterBangEvent& e) {
                       if (auto* t = targetOf(e.target))
                           t->onParameterBang(e.parameterIndex, adjustEventTime(e.time));
                   },
                   [&](BarsBeatsUnitsEvent& e) {
                       if (patcher)
                           patcher->onBarsBeatsUnitsEvent(adjustEventTime(e.time), e.bars, e.beats, e.units);
                   },
                   // Empty, reserved, preset and start-up events are not routed: the
                   // engine handles preset and start-up events itself.
                   [](auto&) {},
               },
               event.storage());
}

} // namespace PRT
