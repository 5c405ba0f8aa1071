// The host's state blob: read as the processor's restore reads it
// (QV::readPluginStateBlob), then restored into the product processor as a
// host restores a session (setStateInformation). A refused blob gives its
// reason; whatever the processor keeps of a blob it takes, it saves into a
// blob that its reader takes back and that, loaded and saved again, gives
// the same bytes (save, load, save).

#include "FuzzCheck.h"
#include "ProductEditor.h"

#include "plugin/core/state/PluginState.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::fakePageProduct();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto result = QV::readPluginStateBlob(data, size);
    if (!result.restore)
        fuzzsupport::check(!result.error.empty(), "a refused state gives no reason");
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0; // no host hands over more than an int counts

    auto& h = fuzzsupport::fakePageProduct();
    h.product.startInput();
    h.product.getProcessor().setStateInformation(data, static_cast<int>(size));
    h.product.runMessageThreadWork();
    h.page->messagesToPage.clear();
    if (const auto fault = h.product.savedStateRoundTripFault())
        fuzzsupport::check(false, "after restoring this state, " + *fault);
    return 0;
}
