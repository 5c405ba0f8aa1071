#pragma once

#include "editor/webview/WebView.h"

namespace QV {

// The editor's browser view: a web view that becomes visible once its page
// has loaded, with the URL helpers of its resource provider. Message thread.
class JuceWebBrowserComponent : public WebView
{
public:
    // What the product page may load: its own files, and of inline code only
    // the one script of VRB.html (by its hash) and styles (its controls set
    // style attributes). Nothing from another origin: no script, style,
    // image, font, connection, frame, worker or plug-in.
    static constexpr const char* pageContentSecurityPolicy =
        "default-src 'none'; script-src 'self' 'sha256-7CqDXeCUYnMkOv+MsZf4/j04IVRrNfJdGj0FYkpQVsc='; "
        "style-src 'self' 'unsafe-inline'; img-src 'self'; font-src 'self'; connect-src 'self'; "
        "base-uri 'none'; form-action 'none'";

    // A web view on `options` whose page runs under
    // `pageContentSecurityPolicy`, whatever policy `options` holds.
    explicit JuceWebBrowserComponent(const Options& options);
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
