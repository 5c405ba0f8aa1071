#pragma once

#include "runtime/List.h"
#include "runtime/TagHash.h"
#include "runtime/Types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

namespace PRT {

class EventTarget;
class PatcherEventTarget;
class EngineLink;
class ParameterEventInterface;
class PatcherState;

using SharedList = std::shared_ptr<list>;
using PatcherStateSharedPtr = std::shared_ptr<PatcherState>;
using PresetCallback = std::function<void(PatcherStateSharedPtr)>;

// Kind 0. Its time always reads 0.
struct EmptyEvent {
    EventTarget* target = nullptr;
};

// Kind 1: a tick a patcher scheduled for itself.
struct ClockEvent {
    ClockId clockId = 0;
    MillisecondsTime time = 0;
    double value = 0;
    bool hasValue = false;
    EventTarget* target = nullptr;
};

// Kind 2: a data reference changed; only type 1 (view updated) is delivered.
struct DataRefEvent {
    DataRefIndex dataRefIndex = 0;
    MillisecondsTime time = 0;
    std::int32_t type = 0;
    PatcherEventTarget* target = nullptr;
};

// Kind 3: one MIDI message of 1 to 3 bytes.
struct MidiEvent {
    MillisecondsTime time = 0;
    MidiPort port = 0;
    std::uint64_t length = 0;
    std::array<std::uint8_t, 3> data{};
    EventTarget* target = nullptr;
};

// Kind 4: an outlet value leaving a patcher.
struct OutletEvent {
    MillisecondsTime time = 0;
    EngineLink* sender = nullptr;
    OutletIndex outletIndex = 0;
    double value = 0;
    PatcherEventTarget* target = nullptr;
};

// Kind 5: a parameter change; source is the interface that issued it, if any.
struct ParameterEvent {
    ParameterIndex parameterIndex = INVALID_INDEX;
    MillisecondsTime time = 0;
    ParameterValue value = 0;
    ParameterEventInterface* source = nullptr;
    PatcherEventTarget* target = nullptr;
};

// Kind 6: part of the variant, never created and never routed.
struct ReservedEvent {
    MillisecondsTime time = 0;
    std::uint64_t word0 = 0;
    std::uint64_t word1 = 0;
    EventTarget* target = nullptr;
};

enum class MessagePayload : std::int32_t { Number = 0, List = 1, Bang = 2 };

// Kind 7: a number, list or bang for a message tag and object id. Copies
// share the list.
struct MessageEvent {
    MessageTag tag = 0;
    MessageTag objectId = 0;
    MillisecondsTime time = 0;
    std::int32_t payloadType = 0;
    double number = 0;
    SharedList list;
    PatcherEventTarget* target = nullptr;
};

enum class PresetType : std::int32_t { Set = 0, Touched = 1, Get = 2, BeforeSet = 3, AfterSet = 4 };

// Kind 8: a preset request or notice; handled by the engine itself.
struct PresetEvent {
    PresetEvent() = default;
    PresetEvent(MillisecondsTime t, PresetType type, PatcherStateSharedPtr s, PresetCallback cb)
        : time(t), presetType(static_cast<std::int32_t>(type)), state(std::move(s)), callback(std::move(cb))
    {}

    MillisecondsTime time = 0;
    std::int32_t presetType = 0;
    PatcherStateSharedPtr state;
    PresetCallback callback;
};

struct TempoEvent {
    MillisecondsTime time = 0;
    double tempo = 0;
};

struct TransportEvent {
    MillisecondsTime time = 0;
    std::int32_t transportState = 0;
};

struct BeatTimeEvent {
    MillisecondsTime time = 0;
    double beatTime = 0;
};

struct TimeSignatureEvent {
    MillisecondsTime time = 0;
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
};

enum class StartupPhase : std::int32_t { Undefined = -1, Begin = 0, End = 1 };

// Kind 13: brackets the set-up of a newly installed patcher.
struct StartupEvent {
    MillisecondsTime time = 0;
    std::int32_t phase = -1;
};

// Kind 14: re-applies a parameter's current value.
struct ParameterBangEvent {
    ParameterIndex parameterIndex = 0;
    MillisecondsTime time = 0;
    PatcherEventTarget* target = nullptr;
};

struct BarsBeatsUnitsEvent {
    MillisecondsTime time = 0;
    double bars = 0;
    double beats = 0;
    double units = 0;
};

// What is left in a variant whose content was moved out or destroyed.
struct ValuelessEvent {};

enum class EventType : std::int32_t {
    Valueless = -1,
    Empty = 0,
    Clock,
    DataRef,
    Midi,
    Outlet,
    Parameter,
    Reserved,
    Message,
    Preset,
    Tempo,
    Transport,
    BeatTime,
    TimeSignature,
    Startup,
    ParameterBang,
    BarsBeatsUnits,
};

// One event of sixteen kinds. Moving out of a variant leaves it valueless
// (kind -1), which is distinct from the empty event of kind 0.
class EventVariant {
public:
    using Storage =
        std::variant<ValuelessEvent, EmptyEvent, ClockEvent, DataRefEvent, MidiEvent, OutletEvent, ParameterEvent,
                     ReservedEvent, MessageEvent, PresetEvent, TempoEvent, TransportEvent, BeatTimeEvent,
                     TimeSignatureEvent, StartupEvent, ParameterBangEvent, BarsBeatsUnitsEvent>;

    EventVariant() noexcept = default;

    template <typename E, typename = std::enable_if_t<!std::is_same_v<std::decay_t<E>, EventVariant> &&
                                                      std::is_constructible_v<Storage, E&&>>>
    EventVariant(E&& event) : storage_(std::forward<E>(event))
    {}

    EventVariant(const EventVariant&) = default;
    EventVariant& operator=(const EventVariant&) = default;

    EventVariant(EventVariant&& other) noexcept : storage_(std::move(other.storage_))
    {
        other.storage_.emplace<ValuelessEvent>();
    }

    EventVariant& operator=(EventVariant&& other) noexcept
    {
        if (this != &other) {
            storage_ = std::move(other.storage_);
            other.storage_.emplace<ValuelessEvent>();
        }
        return *this;
    }

    ~EventVariant() = default;

    // Kind 0 to 15, or -1 when valueless.
    std::int32_t getType() const noexcept { return static_cast<std::int32_t>(storage_.index()) - 1; }
    EventType getEventType() const noexcept { return static_cast<EventType>(getType()); }
    bool isValueless() const noexcept { return storage_.index() == 0; }

    // Destroys the content and leaves the variant valueless.
    void reset() noexcept { storage_.emplace<ValuelessEvent>(); }

    MillisecondsTime getTime() const noexcept;
    void setTime(MillisecondsTime time) noexcept;
    EventTarget* getEventTarget() const noexcept;
    void setEventTarget(EventTarget* target) noexcept;

    template <typename E>
    bool is() const noexcept
    {
        return std::holds_alternative<E>(storage_);
    }
    template <typename E>
    E& get()
    {
        return std::get<E>(storage_);
    }
    template <typename E>
    const E& get() const
    {
        return std::get<E>(storage_);
    }
    template <typename E>
    E* getIf() noexcept
    {
        return std::get_if<E>(&storage_);
    }
    template <typename E>
    const E* getIf() const noexcept
    {
        return std::get_if<E>(&storage_);
    }

    const Storage& storage() const noexcept { return storage_; }
    Storage& storage() noexcept { return storage_; }

private:
    Storage storage_;
};

// Position at which an event of the given time goes into a time-ordered
// vector: after every event whose time is less than or equal to it, so equal
// times keep their insertion order whatever their kinds.
std::size_t eventInsertPosition(const std::vector<EventVariant>& events, MillisecondsTime time) noexcept;

// Moves the event into the vector at its ordered position; the caller's
// variant is left valueless. Returns the position.
std::size_t insertEventOrdered(std::vector<EventVariant>& events, EventVariant&& event);

// Clock matching for the clock flushes. The value-sensitive form requires the
// value to be exactly equal, so a NaN never matches.
bool clockEventMatches(const EventVariant& event, const EventTarget* target, ClockId clockId) noexcept;
bool clockEventMatches(const EventVariant& event, const EventTarget* target, ClockId clockId, double value) noexcept;

// Number of bytes of a MIDI message with the given status byte.
std::uint64_t midiMessageLength(std::uint8_t status) noexcept;

// Hands events to the matching operations of an event target.
class EventSender {
public:
    explicit EventSender(EventTarget* defaultClockTarget = nullptr) noexcept : defaultClockTarget_(defaultClockTarget)
    {}
    virtual ~EventSender() = default;

    // The base sender routes only clock and MIDI events.
    virtual void postEvent(EventVariant& event);
    virtual MillisecondsTime adjustEventTime(MillisecondsTime time) const noexcept { return time; }

    EventTarget* defaultClockTarget() const noexcept { return defaultClockTarget_; }

protected:
    bool routeClockOrMidi(EventVariant& event);

    EventTarget* defaultClockTarget_;
};

// The sender the engine builds for each dispatch pass and each clock flush.
// Events that are late for the block reach the patcher at the block start.
class PatcherEventSender : public EventSender {
public:
    PatcherEventSender(PatcherEventTarget* patcherTarget, MillisecondsTime blockStartTime) noexcept;

    void postEvent(EventVariant& event) override;
    MillisecondsTime adjustEventTime(MillisecondsTime time) const noexcept override
    {
        return time < blockStartTime_ ? blockStartTime_ : time;
    }

    PatcherEventTarget* defaultPatcherTarget() const noexcept { return defaultPatcherTarget_; }
    MillisecondsTime blockStartTime() const noexcept { return blockStartTime_; }

private:
    PatcherEventTarget* defaultPatcherTarget_;
    MillisecondsTime blockStartTime_;
};

} // namespace PRT
