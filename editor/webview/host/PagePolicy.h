#pragma once

// What the web view program lets the page do: its answers to WebKit's policy
// decisions. Plain C++ (no GTK or WebKit), so that the rules stand on their
// own; WebViewHost.cpp asks them and logs each refusal on stderr.

#include <cstring>
#include <string_view>

namespace QV::pagepolicy {

// The page's origin: the plug-in serves every file under it.
inline constexpr const char* rootUrl = "juce://juce.backend/";

// A document of the page: under the root, or about:blank.
inline bool isOurPage(const char* uri)
{
    return uri != nullptr && (std::string_view(uri).starts_with(rootUrl) || std::strcmp(uri, "about:blank") == 0);
}

// The requests WebKit asks the program about.
enum class Request {
    navigation, // a frame (the top one or one inside the page) is to show `uri`
    newWindow,  // the page asks for a window of its own
    response,   // a response arrived for `uri`
};

// Whether the program refuses a request: every new window; a navigation to
// anything but the page's own documents and data: documents (frames inside
// the page may hold those); a response that would become the top document
// (the main frame's main resource) unless it is one of the page's own, so
// that the top frame never shows a data: document either.
inline bool refuses(Request request, const char* uri, bool mainFrameMainResource = false)
{
    switch (request) {
    case Request::newWindow:
        return true;
    case Request::navigation:
        return !isOurPage(uri) && !(uri != nullptr && std::string_view(uri).starts_with("data:"));
    case Request::response:
        return mainFrameMainResource && !isOurPage(uri);
    }
    return true;
}

} // namespace QV::pagepolicy
