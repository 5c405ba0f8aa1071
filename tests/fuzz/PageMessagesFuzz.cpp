// Messages from the page, as the web view gets them from its browser engine
// (WebView::messageFromPage through the engine's client): the native calls
// of the page bridge reach the editor's sixteen natives (parameters,
// settings, window size, states, programs, the update check), then the
// message thread's work runs. The browser program hands over UTF-8 text
// only, so other bytes are no input here (the frame channel's harness feeds
// raw bytes); calls of the preset export are left out (it needs a
// display). Whatever the page sends, the state the plug-in then saves must
// be one its next load restores, and that saves again byte for byte (save,
// load, save).

#include "FakeWebViewPeer.h"
#include "FuzzCheck.h"
#include "ProductEditor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::fakePageProduct();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    if (size == 0 || size > static_cast<std::size_t>(QV::WebView::maxPageMessageBytes) ||
        !juce::CharPointer_UTF8::isValidString(text, static_cast<int>(size)))
        return 0;

    const auto message = juce::String::fromUTF8(text, static_cast<int>(size));
    if (fuzzsupport::mentionsPresetExport(message))
        return 0;

    auto& h = fuzzsupport::fakePageProduct();
    h.product.startInput();
    h.page->client->messageFromPage(message);
    h.product.runMessageThreadWork();
    h.page->messagesToPage.clear();

    if (const auto fault = h.product.savedStateRoundTripFault())
        fuzzsupport::check(false, "after this message, " + *fault);
    return 0;
}
