/*
 * Turns the calls of a web view into single lines of JSON, and received lines into calls on the
 * client. start stores the client, and until then receive declines each line. A resource request
 * is answered before receive returns, while page messages and load notices are only passed on.
 */
#include "StdioWebViewPeer.h"

#include "WebViewResources.h"

namespace vrbtest {

juce::var makeObject(std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var shares ownership of the object by reference count, so nothing here deletes it.
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty(name, value);
    return juce::var(object);
}

void StdioWebViewPeer::start(Client& c, const Setup& setup)
{
    client = &c;
    int backendSize = 0;
    const char* backend = WebViewResources::getNamedResource("juce_backend_js", backendSize);
    // The initialisation data is parsed first so that it nests as an object. Passed on as text, it
    // would arrive as one quoted string.
    write(makeObject({{"type", "start"},
                      {"initialisationData", juce::JSON::parse(setup.initialisationDataJson)},
                      {"backend", juce::String::fromUTF8(backend, backendSize)},
                      {"developerExtras", setup.developerExtras},
                      {"contentSecurityPolicy", setup.contentSecurityPolicy}}));
}

void StdioWebViewPeer::goToURL(const juce::String& url) { write(makeObject({{"type", "navigate"}, {"url", url}})); }

void StdioWebViewPeer::setPageBounds(juce::Rectangle<int> bounds)
{
    write(makeObject({{"type", "bounds"}, {"width", bounds.getWidth()}, {"height", bounds.getHeight()}}));
}

void StdioWebViewPeer::sendToPage(const juce::String& json) { write(makeObject({{"type", "page"}, {"text", json}})); }

bool StdioWebViewPeer::receive(const std::string& line)
{
    const auto message = juce::JSON::parse(juce::String::fromUTF8(line.data(), static_cast<int>(line.size())));
    // Text that is not JSON parses to a void value and an array is no object, so both leave here.
    if (!message.isObject() || client == nullptr)
        return false;
    const auto type = message["type"].toString();
    if (type == "request") {
        const auto& id = message["id"];
        const auto resource = client->resourceRequested(message["path"].toString());
        auto reply = makeObject({{"type", "resource"},
                                 {"id", id},
                                 {"found", resource.has_value()},
                                 {"mime", resource ? resource->mimeType : juce::String()}});
        // A resource with no bytes still gets a body, an empty one; only a missing resource has
        // none.
        if (resource)
            reply.getDynamicObject()->setProperty("body",
                                                  juce::Base64::toBase64(resource->data.data(), resource->data.size()));
        write(reply);
        return true;
    }
    if (type == "message") {
        client->messageFromPage(message["text"].toString());
        return true;
    }
    if (type == "loaded") {
        client->pageLoaded(message["url"].toString());
        return true;
    }
    return false;
}

// The second argument asks for output on one line, and line breaks inside strings are escaped, so
// the text never breaks the line protocol.
void StdioWebViewPeer::write(const juce::var& message) { writeLine(juce::JSON::toString(message, true).toStdString()); }

} // namespace vrbtest
