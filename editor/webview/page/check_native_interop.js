// Stops the page's module graph with a clear message when the page runs
// without the plug-in's bridge (opened in a plain browser, say): every
// module that talks to the plug-in imports this one first.
if (typeof window.__JUCE__ !== "object" || window.__JUCE__ === null ||
    typeof window.__JUCE__.backend !== "object") {
    const message = "The plug-in bridge window.__JUCE__ is missing: this page works only inside the plug-in's web view.";
    console.error(message);
    throw new Error(message);
}
