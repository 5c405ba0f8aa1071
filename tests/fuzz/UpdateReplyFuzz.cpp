// The update service's reply, as the processor keeps it
// (handleUpdateCheckResult, at most the bytes a reply is kept to) and the
// editor's next timer tick hands it to the page ("juce::versioncheck").

#include "FakeWebViewPeer.h"
#include "ProductEditor.h"

#include "plugin/core/services/WebRequests.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::fakePageProduct();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& h = fuzzsupport::fakePageProduct();
    h.product.startInput();
    const std::string reply(reinterpret_cast<const char*>(data), std::min(size, QV::maxUpdateReplyBytes));
    h.product.getProcessor().handleUpdateCheckResult(reply);
    h.product.runMessageThreadWork();
    h.page->messagesToPage.clear();
    return 0;
}
