// The host's state blob, read as the processor's restore reads it
// (QV::readPluginStateBlob). A blob the reader accepts must be accepted
// again after the round a restore and the next save make: its patch state
// written by the runtime's writer and the page's states as they were, in a
// new blob.

#include "FuzzCheck.h"

#include "plugin/core/state/PluginState.h"
#include "runtime/PatchStateJson.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto result = QV::readPluginStateBlob(data, size);
    if (!result.restore) {
        fuzzsupport::check(!result.error.empty(), "a refused state gives no reason");
        return 0;
    }
    const auto& restore = *result.restore;

    nlohmann::ordered_json saved = nlohmann::ordered_json::object();
    saved["prt"] = restore.preset != nullptr ? PRT::serializePatcherState(*restore.preset) : std::string("{}");
    saved["ui_w"] = restore.editorWidth;
    saved["ui_skin"] = restore.skin;
    if (restore.uiState)
        saved["state_ui"] = *restore.uiState;
    if (restore.pluginState)
        saved["state_plugin"] = *restore.pluginState;
    const std::string text = saved.dump();
    const auto again = QV::readPluginStateBlob(text.data(), text.size());
    fuzzsupport::check(again.restore.has_value(), "an accepted state is refused once saved again: " + again.error);
    return 0;
}
