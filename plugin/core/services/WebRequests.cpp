/*
 * Builds the requests for the usage event and the update check as plain data; sending them is left
 * to the caller. For a usage event, the caller's parameters are completed, written as JSON text
 * and wrapped into a body, which then moves into the POST request. The update check needs only an
 * address and a product id. The functions share no state, and parameters are sent in the order in
 * which they were first set.
 */
#include "plugin/core/services/WebRequests.h"

#include <algorithm>

namespace QV {

void setStatParam(StatParams& params, std::string name, std::string value)
{
    const auto found = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
    if (found != params.end())
        found->second = std::move(value);
    else
        params.emplace_back(std::move(name), std::move(value));
}

std::string escapeUrlParameter(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The shifts below need the unsigned value: where char is signed, a byte above 0x7F would
        // be negative and index outside hex.
        const auto u = static_cast<unsigned char>(c);
        const bool legal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.' || c == '~' || c == '(' || c == ')';
        if (legal)
            out += c;
        else {
            // High half first: a space (0x20) becomes "%20", and a two-byte character such as 0xC3
            // 0xA9 becomes "%C3%A9".
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

std::string quoteJsonString(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (u < 0x20 || u == 0x7f) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else
                out += c;
        }
    }
    out += '"';
    return out;
}

std::string writeParamsText(const StatParams& params)
{
    // An empty list gives "{}", which is still a valid object to put into the event body.
    std::string out = "{";
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += quoteJsonString(params[i].first);
        out += ": ";
        out += quoteJsonString(params[i].second);
    }
    out += '}';
    return out;
}

void completeStatParams(StatParams& params, const SystemDescription& system)
{
    // Going through setStatParam means that a caller's member with one of these names gets its
    // value overwritten but keeps its earlier position.
    setStatParam(params, "engagement_time_msec", "1");
    setStatParam(params, "qv_product_name", productName);
    setStatParam(params, "qv_product_version", versionText);
    setStatParam(params, "qv_host_name", system.hostName);
    setStatParam(params, "qv_os_name", system.osName);
    setStatParam(params, "qv_os_arch", "x64");
    setStatParam(params, "qv_user_type", "user");
}

std::string makeUsageEventBody(std::string_view deviceId, std::string_view paramsText)
{
    std::string body = "{\"client_id\":";
    body += quoteJsonString(deviceId);
    body += ",\"non_personalized_ads\":\"false\",\"events\":[{\"name\":\"qv_vst_event\",\"params\": ";
    // Inserted without quoting, so it must already be a complete JSON object such as
    // writeParamsText returns.
    body += paramsText;
    body += "}]}";
    return body;
}

std::string joinServiceAddress(std::string_view base, std::string_view path)
{
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    std::string out(base);
    out += '/';
    out += path;
    return out;
}

HttpRequest makeUsageEventRequest(std::string_view collectorAddress, std::string_view measurementId,
                                  std::string_view apiSecret, std::string body)
{
    HttpRequest request;
    request.method = "POST";
    request.address = joinServiceAddress(collectorAddress, "mp/collect");
    request.address += "?measurement_id=";
    request.address += measurementId;
    request.address += "&api_secret=";
    request.address += apiSecret;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeoutMs = webRequestTimeoutMs;
    request.maxBodyBytes = 0;
    return request;
}

HttpRequest makeUpdateCheckRequest(std::string_view updateAddress, std::string_view productId)
{
    HttpRequest request;
    request.method = "GET";
    request.address = joinServiceAddress(updateAddress, "versioncheck.php");
    // Only the query is escaped. The X-From-Service header takes the product id as it is, so the
    // id must already be free of line breaks.
    request.address += "?p=" + escapeUrlParameter(productId);
    request.address += "&v=" + escapeUrlParameter(versionText);
    request.headers = {{"Content-Type", "application/json"},
                       {"X-From-Service", "QV-" + std::string(productId) + "Version"}};
    request.timeoutMs = webRequestTimeoutMs;
    request.maxBodyBytes = maxUpdateReplyBytes;
    return request;
}

} // namespace QV
