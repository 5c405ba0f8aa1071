// The web services' settings file "services.json" in the per-user data
// folder, read as the processor reads it (QV::loadWebServiceSettings), with
// an empty environment. Whatever the file holds, every address that comes
// out is empty or acceptable, every identifier acceptable (the API secret
// may stay empty), and no logged reason shows the file's API secret.

#include "FuzzCheck.h"

#include "plugin/core/services/WebServiceSettings.h"

#include "testsupport/TempFolder.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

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
        fuzzsupport::check(address->empty() || QV::isAcceptableServiceAddress(*address),
                           "an unsafe service address was taken: " + *address);
    for (const auto* identifier : {&settings.measurementId, &settings.productId})
        fuzzsupport::check(QV::isAcceptableServiceIdentifier(*identifier),
                           "an unsafe service identifier was taken: " + *identifier);
    fuzzsupport::check(settings.apiSecret.empty() || QV::isAcceptableServiceIdentifier(settings.apiSecret),
                       "an unsafe API secret was taken");
    if (const auto secret = fileSecret(text))
        for (const auto& message : logged)
            fuzzsupport::check(message.find(*secret) == std::string::npos, "a logged reason shows the API secret");
    return 0;
}
