#pragma once

#include "runtime/Events.h"

namespace PRT {

class ParameterEventInterface;

// Implemented by a client of the patch (the processor, the editor) to receive
// what the patch reports through its parameter interface.
class EventHandler {
public:
    virtual ~EventHandler() = default;

    // Audio thread: events wait for the client. Only schedule a later call of
    // `linkedInterface->deliverEvents()` on the client's own thread.
    virtual void onEventsPending() = 0;

    virtual void onParameterChanged(const ParameterEvent&) {}
    virtual void onMidiReceived(const MidiEvent&) {}
    virtual void onMessageReceived(const MessageEvent&) {}
    virtual void onPresetNotice(const PresetEvent&) {}
    virtual void onTempoChanged(const TempoEvent&) {}
    virtual void onTransportChanged(const TransportEvent&) {}
    virtual void onBeatTimeChanged(const BeatTimeEvent&) {}
    virtual void onTimeSignatureChanged(const TimeSignatureEvent&) {}
    virtual void onStartupNotice(const StartupEvent&) {}
    virtual void onBarsBeatsUnitsChanged(const BarsBeatsUnitsEvent&) {}

    // The interface that delivers to this handler; set by that interface.
    ParameterEventInterface* linkedInterface = nullptr;
};

} // namespace PRT

namespace PRT {

// Hands an event to the handler operation of its kind. Kinds a handler does
// not receive (clock, data reference, outlet, reserved, parameter bang) are
// dropped.
void deliverToHandler(EventHandler& handler, const EventVariant& event);

} // namespace PRT
