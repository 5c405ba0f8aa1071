#pragma once

#include "plugin/core/services/HttpTransport.h"

namespace QV {

// A small HTTP/1.1 client on POSIX sockets for "http://" addresses: one
// connection per request ("Connection: close"), non-blocking sockets polled in
// short slices so that a request gives up at its time-out or soon after it is
// cancelled, status line and headers bounded to 16 KiB, the body read only up
// to the request's limit (plain, sized or chunked), redirects followed up to
// the request's limit. It has no TLS: "https://" addresses are not supported.
//
// Name resolution (getaddrinfo) cannot be interrupted; for a numeric host it
// returns at once.
class PosixHttpTransport final : public HttpTransport
{
public:
    bool supportsScheme(std::string_view scheme) const override { return scheme == "http"; }
    HttpResponse perform(const HttpRequest& request, const std::atomic<bool>& cancelled) override;
};

} // namespace QV
