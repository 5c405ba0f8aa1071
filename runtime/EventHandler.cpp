/*
 * Forwards one event to the matching operation of a client's handler, chosen by the event's type
 * tag. It keeps no state and holds no queue, so the call runs on the caller's thread and has
 * finished when the function returns.
 */
#include "runtime/EventHandler.h"

namespace PRT {

void deliverToHandler(EventHandler& handler, const EventVariant& event)
{
    // Each case must ask get for the very type its tag stands for, as the tag is the only check
    // made before the access.
    switch (event.getEventType()) {
    case EventType::Midi:
        handler.onMidiReceived(event.get<MidiEvent>());
        break;
    case EventType::Parameter:
        handler.onParameterChanged(event.get<ParameterEvent>());
        break;
    case EventType::Message:
        handler.onMessageReceived(event.get<MessageEvent>());
        break;
    case EventType::Preset:
        handler.onPresetNotice(event.get<PresetEvent>());
        break;
    case EventType::Tempo:
        handler.onTempoChanged(event.get<TempoEvent>());
        break;
    case EventType::Transport:
        handler.onTransportChanged(event.get<TransportEvent>());
        break;
    case EventType::BeatTime:
        handler.onBeatTimeChanged(event.get<BeatTimeEvent>());
        break;
    case EventType::TimeSignature:
        handler.onTimeSignatureChanged(event.get<TimeSignatureEvent>());
        break;
    case EventType::Startup:
        handler.onStartupNotice(event.get<StartupEvent>());
        break;
    case EventType::BarsBeatsUnits:
        handler.onBarsBeatsUnitsChanged(event.get<BarsBeatsUnitsEvent>());
        break;
    case EventType::Valueless:
    case EventType::Empty:
    case EventType::Clock:
    case EventType::DataRef:
    case EventType::Outlet:
    case EventType::Reserved:
    case EventType::ParameterBang:
    // Also takes in a tag outside the listed kinds, so an unknown event is ignored.
    default:
        break;
    }
}

} // namespace PRT
