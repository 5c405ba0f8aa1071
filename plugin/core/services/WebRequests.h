#pragma once

#include "plugin/core/services/HttpTransport.h"
#include "plugin/core/ProductIdentity.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QV {

// The reply of the update check is kept up to this many bytes; the rest is cut.
inline constexpr std::size_t maxUpdateReplyBytes = 64 * 1024;

inline constexpr int webRequestTimeoutMs = 10000;

// The usage event's parameters: string members in order. Setting a member
// that is already there replaces its value in place.
using StatParams = std::vector<std::pair<std::string, std::string>>;
void setStatParam(StatParams& params, std::string name, std::string value);

// The machine's identifier for the usage event: a text given as it is, or a
// function that works it out when asked. The client asks only when a usage
// event is really sent, so a processor that sends none never reads the
// machine's details. get() runs on the caller's thread.
class DeviceIdSource
{
public:
    DeviceIdSource() = default;
    DeviceIdSource(std::string text) : fixed(std::move(text)) {}
    DeviceIdSource(const char* text) : fixed(text) {}
    explicit DeviceIdSource(std::function<std::string()> reader) : read(std::move(reader)) {}

    std::string get() const { return read ? read() : fixed; }

private:
    std::string fixed;
    std::function<std::string()> read;
};

// What the usage event tells about the machine and the host; the processor
// fills it from the system (device identifier, host description, OS name).
struct SystemDescription
{
    DeviceIdSource deviceId;
    std::string hostName;
    std::string osName;
};

// Escapes a URL query parameter: letters, digits and "_-.~()" stay, every
// other byte of the UTF-8 text becomes "%" and two upper-case hex digits.
std::string escapeUrlParameter(std::string_view text);

// A JSON string literal, quotes included: '"' and '\' escaped, control
// characters as \b \f \t \r \n or \u00XX, other bytes (UTF-8) as they are.
std::string quoteJsonString(std::string_view text);

// {"a": "b", "c": "d"}: one line, a comma and a space between members, one
// space after each colon.
std::string writeParamsText(const StatParams& params);

// Adds the members every usage event carries after the caller's own, in this
// order: engagement time, product name, product version, host name, OS name,
// architecture, user type.
void completeStatParams(StatParams& params, const SystemDescription& system);

// The usage event's body, written by hand:
// {"client_id":"<id>","non_personalized_ads":"false","events":[{"name":"qv_vst_event","params": <params>}]}
std::string makeUsageEventBody(std::string_view deviceId, std::string_view paramsText);

// base with any trailing "/" removed, then "/" and the path.
std::string joinServiceAddress(std::string_view base, std::string_view path);

// POST <collector>/mp/collect?measurement_id=<id>&api_secret=<secret> with
// "Content-Type: application/json" and the body above; the reply is not read.
// The identifiers go into the query as they are, so the caller checks them
// (isAcceptableServiceIdentifier) first.
HttpRequest makeUsageEventRequest(std::string_view collectorAddress, std::string_view measurementId,
                                  std::string_view apiSecret, std::string body);

// GET <update>/versioncheck.php?p=<product>&v=<versionText> with
// "Content-Type: application/json" and "X-From-Service: QV-<product>Version";
// the reply body is kept up to maxUpdateReplyBytes.
HttpRequest makeUpdateCheckRequest(std::string_view updateAddress, std::string_view productId);

} // namespace QV
