// The web services' settings file "services.json" in the per-user data
// folder, read as the processor reads it (QV::loadWebServiceSettings), with
// an empty environment. Whatever the file holds, every address that comes
// out is empty or acceptable, every identifier acceptable (the API secret
// may stay empty), and no logged reason shows the file's API secret.

#include "FuzzCheck.h"

#include "plugin/core/services/WebServiceSettings.h"

#include "testsupport/TempFolder.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The documented forms, written out here rather than taken from the reader:
// "http://" or "https://", a host, an optional path; no query, fragment,
// user info, white space or control character.
bool isSafeAddress(const std::string& address)
{
    std::string rest;
    if (address.rfind("http://", 0) == 0)
        rest = address.substr(7);
    else if (address.rfind("https://", 0) == 0)
        rest = address.substr(8);
    else
        return false;
    if (rest.empty() || rest[0] == '/')
        return false;
    for (const char c : rest) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '?' || c == '#' || c == '@' || c == '\\')
            return false;
    }
    return true;
}

// 1 to 128 letters, digits, "-", "_" and ".".
bool isSafeIdentifier(const std::string& identifier)
{
    if (identifier.empty() || identifier.size() > 128)
        return false;
    for (const char c : identifier)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

testsupport::TempFolder& dataFolder()
{
    static testsupport::TempFolder folder;
    return folder;
}

// The file's API secret when it is long enough to be told apart from the
// words of a logged reason.
std::optional<std::string> fileSecret(const std::string& text)
{
    const auto parsed = nlohmann::json::parse(text, nullptr, false, true);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const auto member = parsed.find("api_secret");
    if (member == parsed.end() || !member->is_string() || member->get_ref<const std::string&>().size() < 12)
        return std::nullopt;
    return member->get<std::string>();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dataFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto folder = dataFolder().path();
    testsupport::writeTextFile(folder / QV::webServiceSettingsFileName, text);

    std::vector<std::string> logged;
    const auto settings = QV::loadWebServiceSettings(
        folder, [](const char*) { return std::optional<std::string>(); },
        [&logged](const std::string& message) { logged.push_back(message); });

    for (const auto* address : {&settings.collectorAddress, &settings.updateAddress})
        fuzzsupport::check(address->empty() || isSafeAddress(*address),
                           "an unsafe service address was taken: " + *address);
    for (const auto* identifier : {&settings.measurementId, &settings.productId})
        fuzzsupport::check(isSafeIdentifier(*identifier), "an unsafe service identifier was taken: " + *identifier);
    fuzzsupport::check(settings.apiSecret.empty() || isSafeIdentifier(settings.apiSecret),
                       "an unsafe API secret was taken");
    if (const auto secret = fileSecret(text))
        for (const auto& message : logged)
            fuzzsupport::check(message.find(*secret) == std::string::npos, "a logged reason shows the API secret");
    return 0;
}
