/*
 * Turns one request path into the bytes and MIME type of an answer. getResource checks for the
 * icon, then for live JSON, then falls to the embedded table; a ".json" path never reaches the
 * table, even when there is no live data for it. Both kinds of content end in resourceOf, which
 * gives the answer bytes of its own.
 */
#include "editor/ResourceProvider.h"

#include "editor/JuceWebBrowserComponent.h"
#include "plugin/core/state/DebugLog.h"
#include "resources/ResourceNames.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace QV {
namespace {

WebView::Resource resourceOf(const char* data, size_t size, const juce::String& mimeType)
{
    WebView::Resource resource;
    resource.data.resize(size);
    // The JSON caller passes a pointer into a local string, so the bytes must be copied before
    // that string goes out of scope.
    std::memcpy(resource.data.data(), data, size);
    resource.mimeType = mimeType;
    return resource;
}

// A copy of `value` with every number that is not an integer rounded to 15
// decimal places, so that the JSON text has at most 15.
juce::var roundedToFifteenDecimalPlaces(const juce::var& value)
{
    // Rounds by printing with 15 decimals and parsing the text back: 1e-16 prints as all zeros and
    // becomes 0. Integers, text and booleans fall through to the end unchanged.
    if (value.isDouble())
        return juce::String(static_cast<double>(value), 15).getDoubleValue();
    if (const auto* array = value.getArray()) {
        // Arrays and objects are shared by reference between vars, so new containers are built and
        // the caller's data stays as it was.
        juce::Array<juce::var> rounded;
        for (const auto& element : *array)
            rounded.add(roundedToFifteenDecimalPlaces(element));
        return rounded;
    }
    if (auto* object = value.getDynamicObject()) {
        auto* rounded = new juce::DynamicObject();
        for (const auto& property : object->getProperties())
            rounded->setProperty(property.name, roundedToFifteenDecimalPlaces(property.value));
        return juce::var(rounded);
    }
    return value;
}

} // namespace

const char* getMimeForExtension(const juce::String& extension)
{
    static const std::unordered_map<std::string, const char*> mimeTypes = {
        {"htm", "text/html"},
        {"html", "text/html"},
        {"txt", "text/plain"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"svg", "image/svg+xml"},
        {"ico", "image/vnd.microsoft.icon"},
        {"json", "application/json"},
        {"png", "image/png"},
        {"css", "text/css"},
        {"map", "application/json"},
        {"js", "text/javascript"},
        {"woff2", "font/woff2"},
    };
    const auto found = mimeTypes.find(extension.toLowerCase().toStdString());
    return found == mimeTypes.end() ? "" : found->second;
}

std::optional<WebView::Resource> getResource(const JuceWebBrowserComponent& browser, const juce::String& path,
                                             const ResourceSources& sources)
{
    const auto relative = browser.getRelativePath(path);
    // Answered before the table look-up, so a missing icon leaves no error row in the log.
    if (relative.endsWith("favicon.ico"))
        return std::nullopt;

    if (relative.endsWith(".json")) {
        const auto data = sources.dynamicData ? sources.dynamicData(relative) : std::nullopt;
        if (!data.has_value())
            return std::nullopt;
        const auto text = juce::JSON::toString(roundedToFifteenDecimalPlaces(*data), true);
        return resourceOf(text.toRawUTF8(), text.getNumBytesAsUTF8(), "application/json");
    }

    // Folders are dropped: "js/index.js" is looked up by "index.js" alone, so equal file names in
    // different folders give the same resource.
    const auto fileName = relative.fromLastOccurrenceOf("/", false, false);
    const auto name = VRB::resourceNameFor(fileName.toStdString());
    int size = 0;
    const char* data = sources.lookup != nullptr ? sources.lookup(name.c_str(), size) : nullptr;
    // A resource of size 0 counts as not found and is logged like a missing one.
    if (data != nullptr && size > 0) {
        const auto extension = relative.fromLastOccurrenceOf(".", false, false);
        return resourceOf(data, static_cast<size_t>(size), getMimeForExtension(extension));
    }

    if (sources.log)
        sources.log("Failed to load resource " + relative, LogLevel::error, "UI");
    return std::nullopt;
}

} // namespace QV
