#pragma once

#include "editor/webview/WebViewPeer.h"

#include <functional>
#include <string>

namespace vrbtest {

// A browser engine in another program that speaks line-delimited JSON: each
// line this peer writes and each line it receives is one JSON object with a
// "type".
//
// Written by the peer (through `writeLine`, one line without its newline):
//   {"type": "start", "initialisationData": {key: [values]}, "backend": the
//      bridge's page script, "developerExtras": bool, "contentSecurityPolicy":
//      the policy every response of the page must carry as its
//      Content-Security-Policy header (empty: none)}
//   {"type": "navigate", "url": text}
//   {"type": "bounds", "width": int, "height": int}   (0 x 0 hides the page)
//   {"type": "page", "text": message for emitByBackend}
//   {"type": "resource", "id": the request's id, "found": bool, "mime": text,
//      "body": the bytes in Base64 (absent when not found)}
// Received (`receive`):
//   {"type": "request", "id": int, "path": "/lib/js/load.js"}
//   {"type": "message", "text": message the page sent}
//   {"type": "loaded", "url": text}
// A line that is not such an object, or of another type, is ignored and
// gives false, so the caller may handle its own types.
//
// Every call belongs to the message thread.
class StdioWebViewPeer : public QV::WebViewPeer {
public:
    using LineWriter = std::function<void(const std::string& line)>;

    explicit StdioWebViewPeer(LineWriter writer) : writeLine(std::move(writer)) {}

    void start(Client& client, const Setup& setup) override;
    void goToURL(const juce::String& url) override;
    void setPageBounds(juce::Rectangle<int> bounds) override;
    void sendToPage(const juce::String& json) override;

    // Acts on one received line; true when it was one of the peer's types.
    bool receive(const std::string& line);

private:
    void write(const juce::var& message);

    LineWriter writeLine;
    Client* client = nullptr;
};

// A JSON object of these properties, in order.
juce::var makeObject(std::initializer_list<std::pair<const char*, juce::var>> properties);

} // namespace vrbtest
