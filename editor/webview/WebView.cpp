/*
 * Joins a JUCE component to the browser engine behind its peer. The constructor creates the peer,
 * starts it with the page's start data and policy, and afterwards bounds, URLs and events go down
 * to it, while resource requests, load notices and messages come back through the client
 * overrides. A message is parsed within limits and, if it is an invocation, matched against the
 * registered native functions. The function's completion then sends the result back under the id
 * the call came with.
 */
#include "editor/webview/WebView.h"

#include "editor/webview/ChildProcessWebViewPeer.h"
#include "plugin/JsonToVar.h"
#include "plugin/PluginLog.h"

#include <string>

namespace QV {
namespace {

const juce::Identifier invokeEventId{"__juce__invoke"};
const juce::String completeEventId{"__juce__complete"};

// The page's bridge writes every call with its result id first, so that a
// call whose message is refused can still be answered. The id of such a
// call, read from the message's start alone; none when it does not start so.
std::optional<juce::int64> leadingResultId(const juce::String& json)
{
    // Compared character by character, so a space or another key order in the message gives no id.
    static const juce::String prefix{R"({"eventId":"__juce__invoke","payload":{"resultId":)"};
    if (!json.startsWith(prefix))
        return std::nullopt;
    juce::int64 id = 0;
    int digits = 0;
    for (auto p = json.getCharPointer() + prefix.length(); !p.isEmpty() && *p != ','; ++p) {
        // At most 15 digits are taken, so the sum below cannot overflow 64 bits; a sign or a space
        // ends the search without an id. For 42, the id goes 0, 4, 42 and the comma ends the loop.
        if (!juce::CharacterFunctions::isDigit(*p) || ++digits > 15)
            return std::nullopt;
        id = id * 10 + (*p - '0');
    }
    // Without this, an empty id would be answered as call 0.
    if (digits == 0)
        return std::nullopt;
    return id;
}

} // namespace

WebView::Options WebView::Options::withInitialisationData(const juce::String& name, const juce::var& value) const
{
    // Like the other with-functions, this changes a copy and returns it, so a caller that ignores
    // the result has added nothing.
    auto copy = *this;
    copy.initialisationData.emplace_back(name, value);
    return copy;
}

WebView::Options WebView::Options::withNativeFunction(const juce::Identifier& name, NativeFunction function) const
{
    auto copy = *this;
    // Replacing in place keeps each name unique, so the first match in invokeNative is the only
    // one.
    for (auto& [existing, fn] : copy.nativeFunctions) {
        if (existing == name) {
            fn = std::move(function);
            return copy;
        }
    }
    copy.nativeFunctions.emplace_back(name, std::move(function));
    return copy;
}

WebView::Options WebView::Options::withResourceProvider(ResourceProvider provider) const
{
    auto copy = *this;
    copy.resourceProvider = std::move(provider);
    return copy;
}

WebView::Options WebView::Options::withPeer(PeerFactory factory) const
{
    auto copy = *this;
    copy.peerFactory = std::move(factory);
    return copy;
}

WebView::Options WebView::Options::withContentSecurityPolicy(const juce::String& policy) const
{
    auto copy = *this;
    copy.contentSecurityPolicy = policy;
    return copy;
}

WebView::WebView(const Options& o) : options(o), liveness(std::make_shared<WebView*>(this))
{
    peer = options.peerFactory
               ? options.peerFactory()
               : std::make_unique<ChildProcessWebViewPeer>(ChildProcessWebViewPeer::findProgramBesideThisModule());
    // A factory may give no peer; the component then stays empty, and later uses of the peer check
    // for null.
    if (peer == nullptr)
        return;

    // Held by a raw pointer until the var made for toString takes ownership; that var frees it at
    // the end of its statement, so data must not be used afterwards.
    auto* data = new juce::DynamicObject();
    for (const auto& [name, value] : options.initialisationData) {
        const juce::Identifier key{name};
        // Values of a repeated name share one array: a=1, b=2, a=3 becomes {"a": [1, 3], "b":
        // [2]}.
        if (!data->hasProperty(key))
            data->setProperty(key, juce::Array<juce::var>());
        data->getProperty(key).getArray()->add(value);
    }
    WebViewPeer::Setup setup;
    setup.initialisationDataJson = juce::JSON::toString(juce::var(data), true);
    setup.contentSecurityPolicy = options.contentSecurityPolicy;
#if JUCE_DEBUG
    setup.developerExtras = true;
#endif
    // The peer must be started before anything else is asked of it, the embedding component
    // included.
    peer->start(*this, setup);
    if (auto* embedding = peer->getEmbeddingComponent())
        addChildComponent(embedding);
    updatePageBounds();
}

WebView::~WebView()
{
    // Liveness goes first, so a completion called while the peer shuts down finds no view. The
    // peer goes next, while its client, this object, is still whole.
    liveness.reset();
    peer.reset();
}

juce::String WebView::getResourceProviderRoot() { return "juce://juce.backend/"; }

void WebView::goToURL(const juce::String& url)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (peer != nullptr)
        peer->goToURL(url);
}

void WebView::emitEventIfBrowserIsVisible(const juce::Identifier& eventId, const juce::var& payload)
{
    // Events for a hidden view are dropped, not kept for later. isVisible reads this component's
    // own flag, so a hidden parent does not stop them.
    JUCE_ASSERT_MESSAGE_THREAD
    if (peer != nullptr && isVisible())
        peer->sendToPage(makePageMessage(eventId.toString(), payload));
}

void WebView::resized() { updatePageBounds(); }

void WebView::visibilityChanged() { updatePageBounds(); }

void WebView::updatePageBounds()
{
    if (peer == nullptr)
        return;
    // The embedding never gives X a window of no area; it hides while it
    // has none.
    if (auto* embedding = peer->getEmbeddingComponent())
        embedding->setBounds(getLocalBounds());
    // An empty area is how the peer is told to hide the page, which is why a change of visibility
    // has to come through here too.
    peer->setPageBounds(isVisible() ? getLocalBounds() : juce::Rectangle<int>());
}

// With no peer, visibility alone decides.
bool WebView::isPageShown() const { return isVisible() && (peer == nullptr || peer->isShowingPage()); }

void WebView::pageEngineEnded()
{
    engineEnded = true;
    repaint();
}

void WebView::pageEngineRestarted()
{
    engineEnded = false;
    repaint();
}

void WebView::paint(juce::Graphics& g)
{
    if (!engineEnded)
        return;
    g.fillAll(juce::Colour(0xff1c1d1f));
    g.setColour(juce::Colour(0xffb0b0b0));
    g.setFont(15.0f);
    g.drawFittedText("The page has stopped. Close and open the window again to show it.", getLocalBounds().reduced(16),
                     juce::Justification::centred, 2);
}

std::optional<WebView::Resource> WebView::resourceRequested(const juce::String& path)
{
    // Calling an empty std::function would throw; no value fails the request instead.
    if (!options.resourceProvider)
        return std::nullopt;
    return options.resourceProvider(path);
}

void WebView::pageLoaded(const juce::String& url) { pageFinishedLoading(url); }

void WebView::messageFromPage(const juce::String& json)
{
    const OutsideJsonLimits limits{static_cast<std::size_t>(maxPageMessageBytes), maxPageMessageDepth};
    std::string error;
    // The length is checked before the text is copied.
    std::optional<juce::var> read;
    if (json.getNumBytesAsUTF8() > limits.maxBytes)
        error = "longer than " + std::to_string(limits.maxBytes) + " bytes";
    else
        read = readOutsideJson(json.toStdString(), limits, error);
    if (!read) {
        logRefusal("page message refused: " + error);
        // The page's call fails rather than waiting for ever.
        if (const auto id = leadingResultId(json); id && peer != nullptr) {
            // A refused call with id 7 gets the payload {"promiseId": 7, "error": "refused: ..."}.
            auto* answer = new juce::DynamicObject();
            answer->setProperty("promiseId", *id);
            answer->setProperty("error", juce::String("refused: " + error));
            peer->sendToPage(makePageMessage(completeEventId, juce::var(answer)));
        }
        return;
    }
    const auto& message = *read;
    // Valid JSON that is no object, such as a bare number, is ignored without a log entry.
    if (!message.isObject())
        return;
    if (message["eventId"].toString() == invokeEventId.toString())
        invokeNative(message["payload"]);
}

void WebView::invokeNative(const juce::var& payload)
{
    const auto& name = payload["name"];
    const auto& params = payload["params"];
    const auto& resultId = payload["resultId"];
    // A missing property reads as a void var and fails these checks. Such a call gets no answer.
    if (!name.isString() || !params.isArray() || !(resultId.isInt() || resultId.isInt64()))
        return;

    // Shared by all copies of the completion, so that done holds across them; the weak pointer
    // keeps a pending call from holding the view's liveness.
    struct CompletionState
    {
        std::weak_ptr<WebView*> view;
        juce::var resultId;
        bool done = false;
    };
    auto state = std::make_shared<CompletionState>(CompletionState{liveness, resultId});
    NativeFunctionCompletion completion = [state](juce::var result) {
        JUCE_ASSERT_MESSAGE_THREAD
        if (state->done)
            return;
        // Set before sending, so a call made again from within the send does nothing.
        state->done = true;
        const auto view = state->view.lock();
        if (view == nullptr || (*view)->peer == nullptr)
            return;
        auto* answer = new juce::DynamicObject();
        answer->setProperty("promiseId", state->resultId);
        answer->setProperty("result", result);
        (*view)->peer->sendToPage(makePageMessage(completeEventId, juce::var(answer)));
    };

    for (const auto& [fnName, fn] : options.nativeFunctions) {
        if (fnName.toString() == name.toString()) {
            // The function may complete during this call or keep the completion for later.
            fn(*params.getArray(), std::move(completion));
            return;
        }
    }
    // The page asked for a function this view does not have: its promise
    // resolves with no value rather than waiting for ever.
    completion(juce::var());
}

juce::String makePageMessage(const juce::String& eventId, const juce::var& payload)
{
    auto* message = new juce::DynamicObject();
    message->setProperty("eventId", eventId);
    message->setProperty("payload", payload);
    return juce::JSON::toString(juce::var(message), true);
}

} // namespace QV
