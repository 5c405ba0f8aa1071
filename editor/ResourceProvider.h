#pragma once

#include "editor/webview/WebView.h"

#include <functional>
#include <optional>

namespace QV {

class JuceWebBrowserComponent;

// The MIME type of a file extension ("html", "js", "woff2", ...; compared
// without regard to case), or "" for one not in the table ("woff" included).
// The table is built once, thread-safely, on the first call.
const char* getMimeForExtension(const juce::String& extension);

// Where the page's files come from.
struct ResourceSources
{
    // An embedded table's look-up: bytes and size of a resource name, or
    // null and 0.
    using NamedResourceLookup = const char* (*)(const char* name, int& size);
    // Live data for a ".json" path relative to the root ("draw.json"); no
    // value when there is none.
    using DynamicData = std::function<std::optional<juce::var>(const juce::String& name)>;
    // One row of the editor's log: message, level, category.
    using Log = std::function<void(const juce::String& message, int level, const juce::String& category)>;

    NamedResourceLookup lookup = nullptr;
    DynamicData dynamicData;
    Log log;
};

// The browser view's answer to a request for `path`, on the message thread:
// - a path whose relative part ends with "favicon.ico": nothing;
// - one ending with ".json": the dynamic data as one-line JSON (up to 15
//   decimal places), "application/json"; nothing, and no log row, without;
// - else the table's resource named by the relative part's file name ("."
//   as "_", "-" dropped), with the MIME type of the relative part's
//   extension; for one not in the table nothing, and the row "Failed to load
//   resource " + relative part at level 2 (error), category "UI".
// Copies the bytes once.
std::optional<WebView::Resource> getResource(const JuceWebBrowserComponent& browser, const juce::String& path,
                                             const ResourceSources& sources);

} // namespace QV
