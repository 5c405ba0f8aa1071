// Native functions of the plug-in, as the page calls them:
//   const setParamValue = getNativeFunction("setParamValue");
//   const answer = await setParamValue(3, 0.5);
// Each call sends "__juce__invoke" {resultId, name, params} (the id first,
// so that the plug-in can answer even a message it cannot read); the plug-in
// answers exactly once with "__juce__complete" {promiseId, result}, which
// resolves the call's promise with the result (a JSON value), or with
// {promiseId, error} when it refused the message, which rejects it.
import "./check_native_interop.js";

const pendingResults = new Map();
let nextResultId = 0;

window.__JUCE__.backend.addEventListener("__juce__complete", ({ promiseId, result, error }) => {
    const pending = pendingResults.get(promiseId);
    if (pending === undefined)
        return;
    pendingResults.delete(promiseId);
    if (error !== undefined)
        pending.reject(new Error(error));
    else
        pending.resolve(result);
});

export function getNativeFunction(name) {
    return (...params) =>
        new Promise((resolve, reject) => {
            const resultId = nextResultId++;
            pendingResults.set(resultId, { resolve, reject });
            window.__JUCE__.backend.emitEvent("__juce__invoke", { resultId, name, params });
        });
}
