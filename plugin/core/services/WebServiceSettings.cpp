#include "plugin/core/services/WebServiceSettings.h"

#include "plugin/core/ProductIdentity.h"
#include "plugin/core/RegularFile.h"
#include "runtime/OutsideJson.h"

#include <cstdlib>
#include <system_error>

// The build's analytics key; a build that gives none has none.
#ifndef VRB_ANALYTICS_API_SECRET
#define VRB_ANALYTICS_API_SECRET ""
#endif

namespace QV {

WebServiceSettings WebServiceSettings::defaults()
{
    WebServiceSettings settings;
    // The analytics stream's identifier, and the key the build was given
    // (the CMake setting VRB_ANALYTICS_API_SECRET, empty unless set): the key
    // never stands in the sources. Both are only defaults: a settings file or
    // the environment replaces them. Without a collector address nothing is
    // sent at all, and without a key no usage event is sent.
    settings.measurementId = "G-4TQ2WZ9KHM";
    settings.apiSecret = VRB_ANALYTICS_API_SECRET;
    settings.productId = projectName;
    return settings;
}

std::optional<std::string> processEnvironment(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

bool isAcceptableServiceAddress(const std::string& address)
{
    std::string_view rest;
    if (address.rfind("http://", 0) == 0)
        rest = std::string_view(address).substr(7);
    else if (address.rfind("https://", 0) == 0)
        rest = std::string_view(address).substr(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/' || rest.size() > 2048)
        return false;
    for (char c : rest) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '?' || c == '#' || c == '@' || c == '\\')
            return false;
    }
    return true;
}

bool isAcceptableServiceIdentifier(const std::string& identifier)
{
    if (identifier.empty() || identifier.size() > 128)
        return false;
    for (char c : identifier) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

struct Field
{
    const char* member;
    const char* variable;
    std::string WebServiceSettings::*value;
    bool isAddress;
};

const Field fields[] = {
    {"collector_address", collectorAddressVariable, &WebServiceSettings::collectorAddress, true},
    {"measurement_id", measurementIdVariable, &WebServiceSettings::measurementId, false},
    {"api_secret", apiSecretVariable, &WebServiceSettings::apiSecret, false},
    {"update_address", updateAddressVariable, &WebServiceSettings::updateAddress, true},
    {"product_id", productIdVariable, &WebServiceSettings::productId, false},
};

// An empty address switches a service off; every other value must pass its check.
bool acceptable(const Field& field, const std::string& value)
{
    if (field.isAddress)
        return value.empty() || isAcceptableServiceAddress(value);
    return isAcceptableServiceIdentifier(value);
}

void applyFile(const std::filesystem::path& file, WebServiceSettings& settings, const ErrorLog& log)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return;
    const auto where = "web service settings file " + file.filename().string() + ": ";
    // Bounded by the bytes read: the size on record may be 0 for a file
    // that holds far more (a link to /proc/self/maps).
    auto read = readRegularFile(file.c_str(), maxWebServiceSettingsBytes);
    if (read.outcome == BoundedRead::Outcome::tooLarge) {
        log(where + "larger than " + std::to_string(maxWebServiceSettingsBytes) + " bytes; ignored");
        return;
    }
    if (read.outcome == BoundedRead::Outcome::notRegular) {
        log(where + "not a regular file; ignored");
        return;
    }
    if (read.outcome != BoundedRead::Outcome::read) {
        log(where + "cannot be read; ignored");
        return;
    }
    // Only a flat object is expected: anything nested deeper is refused
    // before parsing.
    PRT::OutsideJsonBounds flat;
    flat.maxDepth = 1;
    std::string refusal;
    const auto json = PRT::readOutsideJsonText(read.bytes, flat, refusal);
    if (!json) {
        log(where + "not a JSON object (" + refusal + "); ignored");
        return;
    }
    if (!json->is_object()) {
        log(where + "not a JSON object; ignored");
        return;
    }
    // All members are checked before any is taken: a file is used whole or not at all.
    WebServiceSettings updated = settings;
    for (const auto& field : fields) {
        const auto member = json->find(field.member);
        if (member == json->end())
            continue;
        if (!member->is_string()) {
            log(where + "\"" + field.member + "\" is not a string; file ignored");
            return;
        }
        const auto value = member->get<std::string>();
        if (!acceptable(field, value)) {
            log(where + "\"" + field.member + "\" has an unusable value; file ignored");
            return;
        }
        updated.*field.value = value;
    }
    settings = std::move(updated);
}

} // namespace

WebServiceSettings loadWebServiceSettings(const std::filesystem::path& dataFolder, const EnvironmentLookup& environment,
                                          const ErrorLog& log)
{
    auto settings = WebServiceSettings::defaults();
    if (!dataFolder.empty())
        applyFile(dataFolder / webServiceSettingsFileName, settings, log);
    if (environment) {
        for (const auto& field : fields) {
            const auto value = environment(field.variable);
            if (!value)
                continue;
            if (acceptable(field, *value))
                settings.*field.value = *value;
            else
                log(std::string("environment variable ") + field.variable + " has an unusable value; ignored");
        }
    }
    return settings;
}

} // namespace QV
