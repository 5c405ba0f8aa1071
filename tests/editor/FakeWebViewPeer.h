#pragma once

#include "editor/webview/WebViewPeer.h"

#include <memory>
#include <vector>

namespace QV::testing {

// What a fake peer saw. Shared with the test, so it outlives the peer.
struct FakePeerRecord
{
    WebViewPeer::Client* client = nullptr;
    WebViewPeer::Setup setup;
    int starts = 0;
    std::vector<juce::String> navigations;
    std::vector<juce::Rectangle<int>> bounds;
    std::vector<juce::String> messagesToPage;
    bool peerAlive = false;
    // Whether the page can be seen on the screen (the engine's answer).
    bool showing = true;

    // The page's side: a native call as the page's bridge sends it.
    void callNative(const juce::String& name, const juce::String& paramsJson, int resultId) const
    {
        client->messageFromPage("{\"eventId\":\"__juce__invoke\",\"payload\":{\"name\":" + juce::JSON::toString(name) +
                                ",\"params\":" + paramsJson + ",\"resultId\":" + juce::String(resultId) + "}}");
    }
    std::optional<WebViewResource> request(const juce::String& path) const { return client->resourceRequested(path); }
    void finishLoading(const juce::String& url) const { client->pageLoaded(url); }
    void endEngine() const { client->pageEngineEnded(); }
};

// A browser engine without a display: records what the web view asks of it
// and lets the test act as the page.
class FakeWebViewPeer : public WebViewPeer
{
public:
    explicit FakeWebViewPeer(std::shared_ptr<FakePeerRecord> r) : record(std::move(r)) { record->peerAlive = true; }
    ~FakeWebViewPeer() override
    {
        record->peerAlive = false;
        record->client = nullptr;
    }

    void start(Client& client, const Setup& setup) override
    {
        record->client = &client;
        record->setup = setup;
        ++record->starts;
    }
    void goToURL(const juce::String& url) override { record->navigations.push_back(url); }
    void setPageBounds(juce::Rectangle<int> b) override { record->bounds.push_back(b); }
    bool isShowingPage() const noexcept override { return record->showing; }
    void sendToPage(const juce::String& json) override { record->messagesToPage.push_back(json); }

    // A factory for WebView::Options::withPeer.
    static std::function<std::unique_ptr<WebViewPeer>()> factory(std::shared_ptr<FakePeerRecord> r)
    {
        return [r] { return std::make_unique<FakeWebViewPeer>(r); };
    }

private:
    std::shared_ptr<FakePeerRecord> record;
};

} // namespace QV::testing
