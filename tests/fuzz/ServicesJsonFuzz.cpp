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

// The settings read from a file holding `text`, with what was logged.
QV::WebServiceSettings load(const std::string& text, std::vector<std::string>& logged)
{
    const auto folder = dataFolder().path();
    testsupport::writeTextFile(folder / QV::webServiceSettingsFileName, text);
    return QV::loadWebServiceSettings(
        folder, [](const char*) { return std::optional<std::string>(); },
        [&logged](const std::string& message) { logged.push_back(message); });
}

bool anyHolds(const std::vector<std::string>& messages, const std::string& part)
{
    for (const auto& message : messages)
        if (message.find(part) != std::string::npos)
            return true;
    return false;
}

// Whether a logged reason shows the file's API secret. A reason may hold
// the secret's characters by chance (a secret "nusable value" is part of
// "unusable value"), so the file is read once more with the secret
// reversed (the same characters and length, so every check ends the same):
// the secret shows when the first reading logged it and the second did not.
bool logShowsSecret(const std::string& text, const std::vector<std::string>& logged)
{
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    const auto member = parsed.find("api_secret");
    if (member == parsed.end() || !member->is_string())
        return false;
    const std::string secret = member->get<std::string>();
    const std::string reversed(secret.rbegin(), secret.rend());
    if (secret == reversed || !anyHolds(logged, secret))
        return false;
    *member = reversed;
    const std::string reversedText = parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if ((text.size() > QV::maxWebServiceSettingsBytes) != (reversedText.size() > QV::maxWebServiceSettingsBytes))
        return false; // the size check alone would end the two readings differently
    std::vector<std::string> loggedAgain;
    static_cast<void>(load(reversedText, loggedAgain));
    return !anyHolds(loggedAgain, secret);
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
    std::vector<std::string> logged;
    const auto settings = load(text, logged);

    for (const auto* address : {&settings.collectorAddress, &settings.updateAddress})
        fuzzsupport::check(address->empty() || isSafeAddress(*address),
                           "an unsafe service address was taken: " + *address);
    for (const auto* identifier : {&settings.measurementId, &settings.productId})
        fuzzsupport::check(isSafeIdentifier(*identifier), "an unsafe service identifier was taken: " + *identifier);
    fuzzsupport::check(settings.apiSecret.empty() || isSafeIdentifier(settings.apiSecret),
                       "an unsafe API secret was taken");
    fuzzsupport::check(!logShowsSecret(text, logged), "a logged reason shows the API secret");
    return 0;
}
