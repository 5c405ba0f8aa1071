#pragma once

#include "runtime/Events.h"

#include <cstdio>
#include <string>

namespace testsupport {

// One line of text for an event, with numbers printed by "%g", so tests can
// compare what a client received as tables.
inline std::string describeEvent(const PRT::EventVariant& event)
{
    char b[160];
    using namespace PRT;
    if (const auto* e = event.getIf<ParameterEvent>())
        std::snprintf(b, sizeof b, "param %lld %g t=%g", static_cast<long long>(e->parameterIndex), e->value, e->time);
    else if (const auto* e = event.getIf<PresetEvent>())
        std::snprintf(b, sizeof b, "preset %d t=%g", e->presetType, e->time);
    else if (const auto* e = event.getIf<StartupEvent>())
        std::snprintf(b, sizeof b, "startup %d t=%g", e->phase, e->time);
    else if (const auto* e = event.getIf<MidiEvent>())
        std::snprintf(b, sizeof b, "midi %d %llu %02X%02X%02X t=%g", e->port,
                      static_cast<unsigned long long>(e->length), e->data[0], e->data[1], e->data[2], e->time);
    else if (const auto* e = event.getIf<MessageEvent>()) {
        std::string items;
        if (e->list)
            for (std::uint64_t i = 0; i < e->list->length(); ++i) {
                char n[32];
                std::snprintf(n, sizeof n, "%s%g", i ? "," : "", e->list->at(i));
                items += n;
            }
        std::snprintf(b, sizeof b, "message %d %u %u %g [%s] t=%g", e->payloadType, e->tag, e->objectId, e->number,
                      items.c_str(), e->time);
    } else if (const auto* e = event.getIf<TempoEvent>())
        std::snprintf(b, sizeof b, "tempo %g t=%g", e->tempo, e->time);
    else if (const auto* e = event.getIf<TransportEvent>())
        std::snprintf(b, sizeof b, "transport %d t=%g", e->transportState, e->time);
    else if (const auto* e = event.getIf<BeatTimeEvent>())
        std::snprintf(b, sizeof b, "beattime %g t=%g", e->beatTime, e->time);
    else if (const auto* e = event.getIf<TimeSignatureEvent>())
        std::snprintf(b, sizeof b, "timesig %lld/%lld t=%g", static_cast<long long>(e->numerator),
                      static_cast<long long>(e->denominator), e->time);
    else if (const auto* e = event.getIf<BarsBeatsUnitsEvent>())
        std::snprintf(b, sizeof b, "bbu %g %g %g t=%g", e->bars, e->beats, e->units, e->time);
    else if (const auto* e = event.getIf<ClockEvent>())
        std::snprintf(b, sizeof b, "clock %lld t=%g", static_cast<long long>(e->clockId), e->time);
    else
        std::snprintf(b, sizeof b, "kind %d t=%g", event.getType(), event.getTime());
    return b;
}

} // namespace testsupport
