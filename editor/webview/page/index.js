// Native functions of the plug-in, as the page calls them:
//   const setParamValue = getNativeFunction("setParamValue");
//   const answer = await setParamValue(3, 0.5);
// Each call sends "__juce__invoke" {name, params, resultId}; the plug-in
// answers exactly once with "__juce__complete" {promiseId, result}, which
// resolves the call's promise with the result (a JSON value).
import "./check_native_interop.js";

const pendingResults = new Map();
let nextResultId = 0;

window.__JUCE__.backend.addEventListener("__juce__complete", ({ promiseId, result }) => {
    const resolve = pendingResults.get(promiseId);
    if (resolve === undefined)
        return;
    pendingResults.delete(promiseId);
    resolve(result);
});

export function getNativeFunction(name) {
    return (...params) =>
        new Promise((resolve) => {
            const resultId = nextResultId++;
            pendingResults.set(resultId, resolve);
            window.__JUCE__.backend.emitEvent("__juce__invoke", { name, params, resultId });
        });
}
