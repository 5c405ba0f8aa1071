#pragma once

#include "plugin/core/services/HttpTransport.h"

#include <filesystem>

namespace QV {

// The web services' transport on libcurl, for "http://" and "https://"
// addresses. One connection per request ("Connection: close"), HTTP/1.1, no
// proxy. Server certificates and host names are always verified; the
// certificate authorities trusted are the system's, or those in
// trustedCertificates when it is given (a PEM file; used in place of the
// system's bundle, the system's certificate folder stays trusted).
//
// Each request is bounded by its time-out (connecting included) and gives up
// within a poll slice (20 ms) of `cancelled` becoming true; name resolution
// runs on libcurl's resolver thread, which a cancelled request leaves to end
// on its own, so it holds up neither. The reply
// body is kept up to the request's limit and the transfer is stopped as soon
// as more arrives. Redirects are followed up to the request's limit, from
// http to http or https, from https to https only (a query never continues
// in clear text); other schemes are never reached.
//
// perform may be called from several threads at once: every call has its own
// handles, and libcurl is initialised once for the process on first use. A
// SIGPIPE that a transfer raises is blocked and taken on the calling thread,
// so a server that drops the connection never ends the host's process.
class CurlHttpTransport final : public HttpTransport
{
public:
    CurlHttpTransport();
    explicit CurlHttpTransport(std::filesystem::path trustedCertificatesFile);

    bool supportsScheme(std::string_view scheme) const override { return scheme == "http" || scheme == "https"; }
    HttpResponse perform(const HttpRequest& request, const std::atomic<bool>& cancelled) override;

private:
    std::filesystem::path trustedCertificates;
};

} // namespace QV
