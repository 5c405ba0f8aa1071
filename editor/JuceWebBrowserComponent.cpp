/*
 * Shows the page once it has loaded, and turns the addresses it requests into the file names its
 * resource provider looks up.
 */
#include "editor/JuceWebBrowserComponent.h"

namespace QV {

JuceWebBrowserComponent::JuceWebBrowserComponent(const Options& options)
    : WebView(options.withContentSecurityPolicy(pageContentSecurityPolicy))
{}

JuceWebBrowserComponent::~JuceWebBrowserComponent() = default;

void JuceWebBrowserComponent::pageFinishedLoading(const juce::String&) { setVisible(true); }

const juce::String& JuceWebBrowserComponent::getRootURL()
{
    // The provider's origin without its closing "/", then the root path.
    static const juce::String rootURL = WebView::getResourceProviderRoot().trimCharactersAtEnd("/") + "/";
    return rootURL;
}

juce::String JuceWebBrowserComponent::getRelativePath(const juce::String& path) const
{
    juce::String relative;
    // With the root path "/", "/js/app.js" gives "js/app.js" and "/" gives "VRB.html". A path
    // without any "/" leaves the result empty and so becomes "VRB.html" too.
    if (rootPath.isEmpty())
        relative = path;
    else if (const int at = path.indexOf(rootPath); at >= 0)
        relative = path.substring(at + rootPath.length());
    return relative.isEmpty() ? juce::String("VRB.html") : relative;
}

} // namespace QV
