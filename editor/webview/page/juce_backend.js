// The page's end of the plug-in bridge, as a classic script so that the web
// view can install it before any of the page's own scripts run. It defines
// one function, vrbCreateJuceBackend(postMessage, initialisationData), that
// gives the value of window.__JUCE__:
//   initialisationData: each key with the array of its values, in order;
//   backend.addEventListener(eventId, fn) -> token,
//   backend.removeEventListener(token),
//   backend.emitEvent(eventId, payload): sends {eventId, payload} as JSON
//     text through postMessage, the one transport the caller provides;
//   backend.emitByBackend(text): the plug-in's one way in; text is JSON
//     {eventId, payload}, parsed (never evaluated) and handed to the
//     listeners of eventId.
// Tests outside the plug-in load this file with their own postMessage.
"use strict";

function vrbCreateJuceBackend(postMessage, initialisationData) {
    const listeners = new Map();
    let nextListenerId = 0;

    const backend = {
        addEventListener(eventId, fn) {
            if (!listeners.has(eventId))
                listeners.set(eventId, new Map());
            const id = nextListenerId++;
            listeners.get(eventId).set(id, fn);
            return [eventId, id];
        },
        removeEventListener([eventId, id]) {
            const forEvent = listeners.get(eventId);
            if (forEvent !== undefined)
                forEvent.delete(id);
        },
        emitEvent(eventId, payload) {
            postMessage(JSON.stringify({ eventId, payload }));
        },
        emitByBackend(text) {
            const { eventId, payload } = JSON.parse(text);
            const forEvent = listeners.get(eventId);
            if (forEvent === undefined)
                return;
            for (const fn of [...forEvent.values()])
                fn(payload);
        },
    };

    const data = {};
    for (const [key, values] of Object.entries(initialisationData))
        data[key] = Object.freeze([...values]);

    return Object.freeze({ backend: Object.freeze(backend), initialisationData: Object.freeze(data) });
}
