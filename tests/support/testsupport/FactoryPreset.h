#pragma once

// A fresh copy of a factory preset by name, from the compiled-in list.

#include "patch/PatcherDescription.h"
#include "runtime/PatchStateJson.h"

#include <memory>
#include <string>

namespace testsupport {

// The preset's tree, or null when no factory preset has that name.
inline PRT::PatcherStateUniquePtr factoryPreset(const std::string& name)
{
    PRT::NamedPresetList presets;
    PRT::parseNamedPresets(std::string(VRB::factoryPresetsText()), presets);
    for (const auto& entry : presets)
        if (entry != nullptr && entry->name == name && entry->preset != nullptr) {
            auto copy = std::make_unique<PRT::PatcherState>();
            PRT::copyPatcherState(*entry->preset, *copy);
            return copy;
        }
    return nullptr;
}

} // namespace testsupport
