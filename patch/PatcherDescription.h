#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace VRB {

// The patcher description (parameters, inlets, outlets, ports) and the list
// of factory presets ("name" and "preset" per entry), compiled into the
// library from data/description.json and data/presets.json. Each is parsed
// once when the module is loaded and lives until it is unloaded; read-only
// afterwards, so any thread may read them. A text that fails to parse is
// reported on standard error and leaves an empty object (description) or an
// empty array (presets).
const nlohmann::json& patcherDescription();
const nlohmann::json& factoryPresets();

// The compiled-in texts as they stand in the data files.
std::string_view patcherDescriptionText();
std::string_view factoryPresetsText();

// Parses `text` without a callback. On failure prints `errorPrefix` followed
// by the library's message and a line end to standard error and returns
// `fallback`; never throws.
nlohmann::json parseEmbeddedJson(std::string_view text, const char* errorPrefix, nlohmann::json fallback) noexcept;

} // namespace VRB
