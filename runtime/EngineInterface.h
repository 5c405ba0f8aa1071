/*
 * Abstract boundary between a patcher and its engine: the patcher asks for clocks, MIDI, outlets,
 * messages and parameter reports through it without depending on the engine's class. EngineCore
 * implements these operations except retargetEvents and copyEventsForTarget, which it leaves to a
 * class derived from it. Requests that carry a time become events in EngineCore's time-ordered
 * schedule or messages for the interfaces.
 */
#pragma once

#include "runtime/List.h"
#include "runtime/TagHash.h"
#include "runtime/Types.h"

#include <cstdint>

namespace PRT {

// Declarations are enough here, since both types are passed by pointer only.
class EventTarget;
class EngineLink;

// The services a patcher asks of the engine it is bound to.
class EngineInterface {
public:
    // Virtual, so that an engine destroyed through this interface runs its own destructor.
    virtual ~EngineInterface() = default;

    virtual void scheduleClockEvent(EventTarget* target, ClockId clockId, MillisecondsTime time) = 0;
    virtual void scheduleClockEventWithValue(EventTarget* target, ClockId clockId, MillisecondsTime time,
                                             ParameterValue value) = 0;
    virtual void flushClockEvents(EventTarget* target, ClockId clockId, bool execute) = 0;
    virtual void flushClockEventsWithValue(EventTarget* target, ClockId clockId, ParameterValue value,
                                           bool execute) = 0;
    virtual void sendMidiEvent(MidiPort port, int byte1, int byte2, int byte3, MillisecondsTime time) = 0;
    virtual void sendMidiEventList(MidiPort port, const list& data, MillisecondsTime time) = 0;
    virtual void sendOutlet(EngineLink* sender, OutletIndex index, ParameterValue value,
                            std::uint64_t sampleOffset) = 0;
    virtual void sendDataRefUpdated(DataRefIndex index) = 0;
    virtual void postTempo(double tempo) = 0;
    virtual void postTransport(std::int32_t state) = 0;
    virtual void postBeatTime(double beatTime) = 0;
    virtual void postTimeSignature(std::int64_t numerator, std::int64_t denominator) = 0;
    virtual void postNumber(MessageTag tag, MessageTag objectId, double number, MillisecondsTime time) = 0;
    virtual void postList(MessageTag tag, MessageTag objectId, const list& payload, MillisecondsTime time) = 0;
    virtual void postBang(MessageTag tag, MessageTag objectId, MillisecondsTime time) = 0;
    virtual void notifyParameterValueChanged(ParameterIndex index, ParameterValue value, bool ignoreValue) = 0;
    virtual void queueParameterChange(ParameterIndex index, ParameterValue value, MillisecondsTime offset) = 0;
    virtual void queueParameterBang(ParameterIndex index, MillisecondsTime offset) = 0;
    // Pending events hold plain target pointers, so an object that is replaced must not stay
    // behind as the target of a scheduled event.
    virtual void retargetEvents(EventTarget* oldTarget, EventTarget* newTarget) = 0;
    virtual void copyEventsForTarget(EventTarget* target) = 0;
    // EngineCore returns the start of the block, which stays the same while the block's events are
    // dispatched.
    virtual MillisecondsTime getCurrentTime() const = 0;
    virtual void markPresetTouched() = 0;
};

} // namespace PRT
