// The runtime's preset readers: a patch state from JSON text
// (PRT::parsePatcherState, with its buffers in base64) and a named preset
// list (PRT::parseNamedPresets). A reader fails only with an exception; a
// state it reads is written by the runtime's writer into a text that reads
// again. (Not always into the same tree: a state list whose first element
// writes no member is not read back.)

#include "FuzzCheck.h"

#include "runtime/PatchStateJson.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    PRT::PatcherStateUniquePtr tree;
    try {
        tree = PRT::parsePatcherState(text);
    } catch (const std::exception&) {
    }
    if (tree != nullptr) {
        const std::string written = PRT::serializePatcherState(*tree);
        PRT::PatcherStateUniquePtr again;
        try {
            again = PRT::parsePatcherState(written);
        } catch (const std::exception& e) {
            fuzzsupport::check(false, std::string("a written patch state does not read again: ") + e.what());
        }
        fuzzsupport::check(again != nullptr, "a written patch state reads as nothing");
    }

    try {
        PRT::NamedPresetList presets;
        PRT::parseNamedPresets(text, presets);
        for (const auto& entry : presets)
            fuzzsupport::check(entry != nullptr && entry->preset != nullptr, "a named preset without a state");
    } catch (const std::exception&) {
    }
    return 0;
}
