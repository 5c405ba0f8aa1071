#pragma once

#include "editor/webview/WebView.h"

namespace QV {

// The editor's browser view: a web view that becomes visible once its page
// has loaded, with the URL helpers of its resource provider. Message thread.
class JuceWebBrowserComponent : public WebView
{
public:
    using WebView::WebView;
    ~JuceWebBrowserComponent() override;

    // Makes the component visible.
    void pageFinishedLoading(const juce::String& url) override;

    // The resource root followed by the root path "/":
    // "juce://juce.backend/". Built on the first call, kept for the process;
    // any thread.
    static const juce::String& getRootURL();

    // The part of a requested path after the first occurrence of the root
    // path (all of it for an empty root path; nothing when the root path does
    // not occur), with an empty result read as "VRB.html".
    juce::String getRelativePath(const juce::String& path) const;

    void setRootPath(const juce::String& newRootPath) { rootPath = newRootPath; }

private:
    juce::String rootPath{"/"};
};

} // namespace QV
