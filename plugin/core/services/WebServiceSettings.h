#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace QV {

// Where the web services go and what they identify themselves with. Read from
// the settings file in the per-user data folder and from environment
// variables (which win); values that are missing keep their defaults.
//
// The default addresses are empty: with nothing configured the plug-in sends
// nothing at all.
struct WebServiceSettings
{
    std::string collectorAddress; // base of the analytics collector ("/mp/collect" is appended)
    std::string measurementId;
    std::string apiSecret;     // never written to any log
    std::string updateAddress; // base of the update service ("/versioncheck.php" is appended)
    std::string productId;

    static WebServiceSettings defaults();
};

// The settings file's name in the per-user data folder: a JSON object whose
// members (all optional, all strings) are "collector_address",
// "measurement_id", "api_secret", "update_address" and "product_id".
inline constexpr const char* webServiceSettingsFileName = "services.json";

// The environment variables, one per member, in the same order.
inline constexpr const char* collectorAddressVariable = "VRB_COLLECTOR_ADDRESS";
inline constexpr const char* measurementIdVariable = "VRB_MEASUREMENT_ID";
inline constexpr const char* apiSecretVariable = "VRB_API_SECRET";
inline constexpr const char* updateAddressVariable = "VRB_UPDATE_ADDRESS";
inline constexpr const char* productIdVariable = "VRB_PRODUCT_ID";

// The file is read only when it holds at most this many bytes, counted as
// they are read (readRegularFile), and when it is a regular file.
inline constexpr std::size_t maxWebServiceSettingsBytes = 16 * 1024;

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
using ErrorLog = std::function<void(const std::string& message)>;

// The process environment.
std::optional<std::string> processEnvironment(const char* name);

// Defaults, then the file "services.json" in dataFolder (when it exists),
// then the environment. A file that is too long, not JSON, not an object or
// nested, or a member that is not a string, is refused with a logged reason
// and its values are not used; a value that would be unsafe in a request
// (see below) is refused with a logged reason and the setting keeps its
// previous value. Logged reasons name the setting, never its value.
WebServiceSettings loadWebServiceSettings(const std::filesystem::path& dataFolder, const EnvironmentLookup& environment,
                                          const ErrorLog& log);

// Value checks. An address is "http://" or "https://" followed by a host and
// an optional path, with no query, fragment, user info, white space or
// control characters. An identifier (measurement id, API secret, product id)
// is 1 to 128 characters of letters, digits, "-", "_" and "." — they are put
// into the request line and a header unescaped, so nothing else may pass.
bool isAcceptableServiceAddress(const std::string& address);
bool isAcceptableServiceIdentifier(const std::string& identifier);

} // namespace QV
