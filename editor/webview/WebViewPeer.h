#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace QV {

// One file served to the page: its bytes and MIME type (may be empty).
struct WebViewResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

// The browser engine behind a `WebView`: the web view talks only to this, so
// the engine (a WebKit program in its own process, or a test's fake) can be
// exchanged. Every call comes from, and every client call is made on, the
// message thread.
//
// Messages both ways are JSON text {"eventId": ..., "payload": ...}; the
// page receives them through its one entry window.__JUCE__.backend
// .emitByBackend(text), which parses and never evaluates them.
class WebViewPeer
{
public:
    // What the peer reports to its web view.
    class Client
    {
    public:
        virtual ~Client() = default;
        // A request under the resource root; `path` is the URL's path ("/",
        // "/lib/js/load.js"). No value fails the request.
        virtual std::optional<WebViewResource> resourceRequested(const juce::String& path) = 0;
        // A message the page sent; outside input, checked by the client.
        virtual void messageFromPage(const juce::String& json) = 0;
        // The page at `url` has finished loading.
        virtual void pageLoaded(const juce::String& url) = 0;
        // The engine has ended (it could not start, crashed or was killed):
        // the page is gone and nothing more comes from it.
        virtual void pageEngineEnded() {}
        // After an end, a new engine runs and loads the page again.
        virtual void pageEngineRestarted() {}
    };

    // What the page is given before any of its own scripts run.
    struct Setup
    {
        juce::String initialisationDataJson; // {key: [values]}
        bool developerExtras = false;        // the engine's inspector and context menu
        // The content security policy every document the page loads is
        // under, as if each response carried it as its header; empty: none.
        juce::String contentSecurityPolicy;
    };

    virtual ~WebViewPeer() = default;

    // Called once, before any other call. `client` outlives the peer.
    virtual void start(Client& client, const Setup& setup) = 0;
    // The component that shows the page inside the web view (its
    // visibility the peer's), or null when the peer shows nothing.
    virtual juce::Component* getEmbeddingComponent() noexcept { return nullptr; }
    virtual void goToURL(const juce::String& url) = 0;
    // The page's area in the web view; an empty one hides (unmaps) the page.
    virtual void setPageBounds(juce::Rectangle<int> bounds) = 0;
    // Whether the page can be seen on the screen now: it has an area and,
    // for an engine that shows it in a window, that window is not hidden
    // (a host may withdraw or minimise its window without telling the
    // plug-in).
    virtual bool isShowingPage() const noexcept { return true; }
    // Hands one message to the page.
    virtual void sendToPage(const juce::String& json) = 0;
};

} // namespace QV
