#include "patch/PatcherDescription.h"

#include "runtime/Logger.h"

#include <cstddef>
#include <exception>
#include <string>

namespace VRB {

namespace embedded {
// Defined by the sources generated from the data files.
extern const unsigned char patcherDescriptionJson[];
extern const std::size_t patcherDescriptionJsonSize;
extern const unsigned char factoryPresetsJson[];
extern const std::size_t factoryPresetsJsonSize;
} // namespace embedded

namespace {

std::string_view bytesAsText(const unsigned char* bytes, std::size_t size) noexcept
{
    return {reinterpret_cast<const char*>(bytes), size};
}

} // namespace

nlohmann::json parseEmbeddedJson(std::string_view text, const char* errorPrefix, nlohmann::json fallback) noexcept
{
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const std::exception& error) {
        PRT::console().log(PRT::Error, (std::string(errorPrefix) + error.what()).c_str());
    } catch (...) {
        PRT::console().log(PRT::Error, (std::string(errorPrefix) + "unknown error").c_str());
    }
    return fallback;
}

std::string_view patcherDescriptionText()
{
    return bytesAsText(embedded::patcherDescriptionJson, embedded::patcherDescriptionJsonSize);
}

std::string_view factoryPresetsText()
{
    return bytesAsText(embedded::factoryPresetsJson, embedded::factoryPresetsJsonSize);
}

// Function-local statics, so a reader in another translation unit's static
// initialisation still finds the value parsed; the statics below make sure
// both are parsed while the module loads and not at the first read.
const nlohmann::json& patcherDescription()
{
    static const nlohmann::json description = parseEmbeddedJson(
        patcherDescriptionText(), "exception reading patcher description json ", nlohmann::json::object());
    return description;
}

const nlohmann::json& factoryPresets()
{
    static const nlohmann::json presets =
        parseEmbeddedJson(factoryPresetsText(), "exception reading presets json ", nlohmann::json::array());
    return presets;
}

namespace {

[[maybe_unused]] const bool parsedAtLoad = (patcherDescription(), factoryPresets(), true);

} // namespace

} // namespace VRB
