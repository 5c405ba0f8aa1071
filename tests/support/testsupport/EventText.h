/*
 * Turns a received event into a short string by trying one event type after another and formatting
 * the first match. Each line starts with a word for the kind and ends with the event's time, so a
 * whole sequence can be compared as plain strings. Kinds without a branch of their own still give
 * a line, made from their type number and time.
 */
#pragma once

#include "runtime/Events.h"

#include <cstdio>
#include <string>

namespace testsupport {

// One line of text for an event, with numbers printed by "%g", so tests can
// compare what a client received as tables.
inline std::string describeEvent(const PRT::EventVariant& event)
{
    // snprintf never writes past this buffer and always ends it with a zero, so a longer text is
    // cut at 159 characters.
    char b[160];
    using namespace PRT;
    // getIf gives null for a kind the event does not hold, which moves the chain on to the next
    // test. "%g" keeps six significant digits: index 3, value 0.5 at time 10 gives "param 3 0.5
    // t=10", while 1234567 prints as 1.23457e+06, so values that differ only beyond the sixth
    // digit look equal.
    if (const auto* parameter = event.getIf<ParameterEvent>())
        std::snprintf(b, sizeof b, "param %lld %g t=%g", static_cast<long long>(parameter->parameterIndex),
                      parameter->value, parameter->time);
    else if (const auto* preset = event.getIf<PresetEvent>())
        std::snprintf(b, sizeof b, "preset %d t=%g", preset->presetType, preset->time);
    else if (const auto* startup = event.getIf<StartupEvent>())
        std::snprintf(b, sizeof b, "startup %d t=%g", startup->phase, startup->time);
    else if (const auto* midi = event.getIf<MidiEvent>())
        std::snprintf(b, sizeof b, "midi %d %llu %02X%02X%02X t=%g", midi->port,
                      static_cast<unsigned long long>(midi->length), midi->data[0], midi->data[1], midi->data[2],
                      midi->time);
    else if (const auto* message = event.getIf<MessageEvent>()) {
        // Stays empty for a null list as well as for one of length 0, so both print as "[]".
        std::string items;
        if (message->list)
            for (std::uint64_t i = 0; i < message->list->length(); ++i) {
                char n[32];
                // The comma goes before every item but the first, so 1 and 2.5 join to "1,2.5".
                std::snprintf(n, sizeof n, "%s%g", i ? "," : "", message->list->at(i));
                items += n;
            }
        // Number and list are both printed whatever the payload type is. A list too long for the
        // buffer loses its tail, and with it the closing bracket and the time.
        std::snprintf(b, sizeof b, "message %d %u %u %g [%s] t=%g", message->payloadType, message->tag,
                      message->objectId, message->number, items.c_str(), message->time);
    } else if (const auto* tempo = event.getIf<TempoEvent>())
        std::snprintf(b, sizeof b, "tempo %g t=%g", tempo->tempo, tempo->time);
    else if (const auto* transport = event.getIf<TransportEvent>())
        std::snprintf(b, sizeof b, "transport %d t=%g", transport->transportState, transport->time);
    else if (const auto* beat = event.getIf<BeatTimeEvent>())
        std::snprintf(b, sizeof b, "beattime %g t=%g", beat->beatTime, beat->time);
    else if (const auto* signature = event.getIf<TimeSignatureEvent>())
        std::snprintf(b, sizeof b, "timesig %lld/%lld t=%g", static_cast<long long>(signature->numerator),
                      static_cast<long long>(signature->denominator), signature->time);
    else if (const auto* position = event.getIf<BarsBeatsUnitsEvent>())
        std::snprintf(b, sizeof b, "bbu %g %g %g t=%g", position->bars, position->beats, position->units,
                      position->time);
    else if (const auto* clock = event.getIf<ClockEvent>())
        std::snprintf(b, sizeof b, "clock %lld t=%g", static_cast<long long>(clock->clockId), clock->time);
    else
        std::snprintf(b, sizeof b, "kind %d t=%g", event.getType(), event.getTime());
    return b;
}

} // namespace testsupport
