#pragma once

#include "editor/webview/FrameChannel.h"
#include "editor/webview/WebViewPeer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace QV {

// A component showing a web page whose files come from a resource provider,
// with native functions the page calls, events the page receives and data
// the page finds at start (window.__JUCE__.initialisationData). The page runs
// in a browser engine behind a `WebViewPeer`, by default the program beside
// this module (`ChildProcessWebViewPeer`); this process loads no browser.
//
// All operations, and every native function and completion, belong to the
// message thread.
class WebView : public juce::Component, private WebViewPeer::Client
{
public:
    using Resource = WebViewResource;
    using ResourceProvider = std::function<std::optional<Resource>(const juce::String& path)>;
    // Answers a native call; callable once (later calls do nothing) and at
    // any later time on the message thread; after the web view is gone it
    // reaches nothing.
    using NativeFunctionCompletion = std::function<void(juce::var result)>;
    using NativeFunction = std::function<void(const juce::Array<juce::var>& arguments, NativeFunctionCompletion)>;
    using PeerFactory = std::function<std::unique_ptr<WebViewPeer>()>;

    // Scripts, styles, images, fonts, connections and frames from the
    // resource root only; no plug-ins, no base URL, no form submission.
    static constexpr const char* defaultContentSecurityPolicy =
        "default-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'";

    class Options
    {
    public:
        // Adds a value for `name`; the page sees every name with the array of
        // its values, in the order added.
        Options withInitialisationData(const juce::String& name, const juce::var& value) const;
        // Registers `function` under `name`; a later registration of one name
        // replaces the earlier.
        Options withNativeFunction(const juce::Identifier& name, NativeFunction function) const;
        Options withResourceProvider(ResourceProvider provider) const;
        // The engine to use instead of the system's (tests).
        Options withPeer(PeerFactory factory) const;
        // The content security policy the page runs under (see
        // WebViewPeer::Setup); an empty one sets none. By default
        // `defaultContentSecurityPolicy`.
        Options withContentSecurityPolicy(const juce::String& policy) const;

    private:
        friend class WebView;
        std::vector<std::pair<juce::String, juce::var>> initialisationData;
        std::vector<std::pair<juce::Identifier, NativeFunction>> nativeFunctions;
        ResourceProvider resourceProvider;
        PeerFactory peerFactory;
        juce::String contentSecurityPolicy{defaultContentSecurityPolicy};
    };

    explicit WebView(const Options& options);
    ~WebView() override;

    // "juce://juce.backend/": the origin under which the resource provider
    // serves; the page may navigate only below it (and to about:blank).
    static juce::String getResourceProviderRoot();

    void goToURL(const juce::String& url);

    // Called when a page has finished loading.
    virtual void pageFinishedLoading(const juce::String& /*url*/) {}

    // Sends the event to the page while this component is visible; does
    // nothing while it is hidden.
    void emitEventIfBrowserIsVisible(const juce::Identifier& eventId, const juce::var& payload);

    // Whether the page can be seen: this component is visible and the
    // engine shows the page on the screen (not while the host's window is
    // withdrawn or minimised).
    bool isPageShown() const;

    // The most bytes a message from the page may have, and the deepest
    // nesting of its arrays and objects; larger or deeper ones, and any that
    // readOutsideJson refuses, are dropped with the reason in the log.
    static constexpr int maxPageMessageBytes = static_cast<int>(QV::maxPageMessageBytes);
    static constexpr int maxPageMessageDepth = 64;

    void resized() override;
    void visibilityChanged() override;
    // A short message once the engine has ended; nothing before.
    void paint(juce::Graphics& g) override;

private:
    std::optional<Resource> resourceRequested(const juce::String& path) override;
    // Outside input: read within the limits above, then an invocation of a
    // native function ({"eventId": "__juce__invoke", "payload": {"name",
    // "params": [...], "resultId": integer}}) is carried out; anything else
    // is ignored. A refused message that starts as the page's bridge writes
    // its calls, with the result id first, is answered with {"promiseId",
    // "error"} so that the call fails.
    void messageFromPage(const juce::String& json) override;
    void pageLoaded(const juce::String& url) override;
    void pageEngineEnded() override;
    void pageEngineRestarted() override;

    void invokeNative(const juce::var& payload);
    void updatePageBounds();

    Options options;
    std::unique_ptr<WebViewPeer> peer;
    bool engineEnded = false;
    // Completions hold a weak reference to this; it dies with the web view.
    std::shared_ptr<WebView*> liveness;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebView)
};

// The message text {"eventId": eventId, "payload": payload} on one line.
juce::String makePageMessage(const juce::String& eventId, const juce::var& payload);

} // namespace QV
