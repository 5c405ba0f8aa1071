#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QV {

// One HTTP request as the web services hand it to a transport. The address is
// complete (scheme, host, optional port, path and query); the transport adds
// the lines the protocol needs itself (Host, Content-Length, Connection).
struct HttpRequest
{
    std::string method;  // "GET" or "POST"
    std::string address; // e.g. "http://127.0.0.1:8080/versioncheck.php?p=x&v=1.0.4.0"
    std::vector<std::pair<std::string, std::string>> headers; // sent in this order
    std::string body;                                         // sent as is when not empty (POST data)
    int timeoutMs = 10000;                                    // bound for all of it: connect, send, reply, redirects
    std::size_t maxBodyBytes = 0;                             // reply body kept at most this long; 0: not read at all
    int maxRedirects = 5;
};

struct HttpResponse
{
    int status = 0;                       // 0: no answer (refused, unreachable, timed out, cancelled, malformed)
    std::string body;                     // at most maxBodyBytes
    bool bodyCut = false;                 // the reply was longer than maxBodyBytes
    std::string failure;                  // why there is no answer (never contains the address or its query)
    bool secureConnectionRefused = false; // the server's certificate, its host name or the TLS handshake was refused
};

// Sends requests. Implementations must return within about the request's
// time-out and soon after `cancelled` becomes true, and must be callable from
// several threads at once.
class HttpTransport
{
public:
    virtual ~HttpTransport() = default;
    virtual bool supportsScheme(std::string_view scheme) const = 0;
    virtual HttpResponse perform(const HttpRequest& request, const std::atomic<bool>& cancelled) = 0;
};

// The scheme of an address in lower case ("http", "https"), or empty when the
// address has none.
std::string addressScheme(std::string_view address);

} // namespace QV
