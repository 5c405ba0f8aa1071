/*
 * Performs plain-HTTP requests over POSIX sockets, one fresh connection per hop. An address is
 * split into host, port and target, a non-blocking socket is connected and the whole request is
 * sent as one string; then the reply's head is read, followed by its body or by another round for
 * a redirect. Head and body readers share the connection's buffer of received bytes, so whatever
 * arrives behind the head is still there for the body. The steps must run in that order, since
 * each consumes the buffer from where the previous one stopped. The connection keeps the first
 * failure text it meets, and this is what the response reports.
 */
#include "plugin/core/services/PosixHttpTransport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace QV {

std::string addressScheme(std::string_view address)
{
    const auto colon = address.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme(address.substr(0, colon));
    for (char c : scheme)
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return {};
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

namespace {

using Clock = std::chrono::steady_clock;

// Bounds each head line and, in readHead, the sum of them all.
constexpr std::size_t maxHeadBytes = 16 * 1024;
constexpr std::size_t maxChunkLineBytes = 1024;
// The longest single poll, and so about the longest a cancellation goes unnoticed while waiting on
// a socket.
constexpr int pollSliceMs = 20;

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Also drops a carriage return at the end, but not at the front.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The pieces of an address, kept apart because the resolver needs the bare host while the Host
// line needs the authority with its brackets and port.
struct ParsedAddress
{
    std::string host;
    std::string port = "80";
    std::string authority; // as written, for the Host line
    std::string target;    // path and query, starting with "/"
};

bool parseHttpAddress(std::string_view address, ParsedAddress& out)
{
    // Spaces and control characters would break up the request line or the Host line that perform
    // builds from these parts. Redirect addresses pass through here as well.
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    if (addressScheme(address) != "http")
        return false;
    auto rest = address.substr(address.find("://") + 3);
    const auto end = rest.find_first_of("/?#");
    const auto authority = rest.substr(0, end);
    std::string target = end == std::string_view::npos ? std::string("/") : std::string(rest.substr(end));
    // A fragment is never sent to the server.
    if (const auto hash = target.find('#'); hash != std::string::npos)
        target.erase(hash);
    // An address with a query but no path still needs a target that starts with a slash, so "?x=1"
    // becomes "/?x=1".
    if (target.empty() || target.front() != '/')
        target.insert(target.begin(), '/');
    // User names and passwords in the address are not supported.
    if (authority.empty() || authority.find('@') != std::string_view::npos)
        return false;

    std::string_view host = authority;
    std::string_view port;
    // An IPv6 address contains colons itself, so its brackets must be resolved before looking for
    // the port.
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(1, close - 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return false;
    if (!port.empty()) {
        // At most five digits keeps strtol far from overflow; the range check below then rejects
        // values such as 99999.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const long number = std::strtol(std::string(port).c_str(), nullptr, 10);
        if (number < 1 || number > 65535)
            return false;
        out.port = std::string(port);
    }
    out.host = std::string(host);
    out.authority = std::string(authority);
    out.target = std::move(target);
    return true;
}

// One connection with an overall deadline; every wait is cut into short
// slices so that cancellation is noticed quickly.
class Connection
{
public:
    Connection(Clock::time_point deadline, const std::atomic<bool>& cancelled)
        : deadline_(deadline), cancelled_(cancelled)
    {}
    ~Connection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The destructor closes the descriptor, so a copy would close it twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& failure() const { return failure_; }

    // Tries the resolved addresses in turn until one connects. Only the connected socket is handed
    // to fd_; the others are closed here.
    bool open(const ParsedAddress& address)
    {
        addrinfo hints{};
        // Both IPv4 and IPv6 addresses are wanted.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0 || found == nullptr)
            return fail("the host name could not be resolved");

        bool connected = false;
        for (auto* entry = found; entry != nullptr && !connected; entry = entry->ai_next) {
            // Non-blocking, so that connecting, sending and receiving wait in wait(), where
            // deadline and cancellation are checked. Close-on-exec keeps the socket out of
            // programs the process starts.
            const int fd =
                ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, entry->ai_protocol);
            if (fd < 0)
                continue;
            if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0)
                connected = true;
            else if (errno == EINPROGRESS && wait(fd, POLLOUT)) {
                // The socket also becomes writable when connecting failed, so the outcome has to
                // be asked for.
                int error = 0;
                socklen_t length = sizeof error;
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
            if (connected)
                fd_ = fd;
            else
                ::close(fd);
            if (!failure_.empty())
                break; // timed out or cancelled: do not try further addresses
        }
        ::freeaddrinfo(found);
        // After a time-out or cancellation the earlier text stays, because fail keeps the first
        // one.
        if (!connected)
            return fail("the connection was refused or could not be made");
        return true;
    }

    bool sendAll(std::string_view data)
    {
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a connection closed by the server into an error return instead of
            // a SIGPIPE, which would end the process by default. A send may take only part of the
            // data, hence the loop.
            const auto sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent > 0)
                data.remove_prefix(static_cast<std::size_t>(sent));
            else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!wait(fd_, POLLOUT))
                    return false;
            } else
                return fail("the request could not be sent");
        }
        return true;
    }

    // Reads more bytes into the pending buffer: > 0 bytes read, 0 at the end
    // of the reply, < 0 on failure.
    long fill()
    {
        char buffer[4096];
        for (;;) {
            const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                pending.append(buffer, static_cast<std::size_t>(got));
                return got;
            }
            // The end of the reply sets no failure here: it is an error inside a line, but the
            // normal end of a body without a length.
            if (got == 0)
                return 0;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                if (!wait(fd_, POLLIN))
                    return -1;
                continue;
            }
            fail("the reply could not be read");
            return -1;
        }
    }

    // A line ended by CR LF (or LF) of at most maxBytes, without its end.
    bool readLine(std::string& line, std::size_t maxBytes)
    {
        for (;;) {
            const auto end = pending.find('\n');
            if (end != std::string::npos) {
                line.assign(pending, 0, end);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // Bytes behind the line end stay for the next reader.
                pending.erase(0, end + 1);
                return line.size() <= maxBytes || fail("a reply line is too long");
            }
            // Stops a line that never ends from growing the buffer without bound.
            if (pending.size() > maxBytes)
                return fail("a reply line is too long");
            const long got = fill();
            if (got == 0)
                return fail("the reply ended early");
            if (got < 0)
                return false;
        }
    }

    // Reading the head can pull in the start of the body, so body readers must use this up before
    // receiving more.
    std::string pending; // received and not yet consumed

private:
    // Returns false so that callers can fail in one statement. The first reason is kept, as later
    // ones are mostly its consequences.
    bool fail(const char* why)
    {
        if (failure_.empty())
            failure_ = why;
        return false;
    }

    // With 50 ms left, the polls last at most 20, 20 and about 10 ms, with the cancellation flag
    // and deadline checked before each. True can also mean an error or hang-up on the socket,
    // which the caller's next socket call reports.
    bool wait(int fd, short events)
    {
        for (;;) {
            if (cancelled_.load(std::memory_order_acquire))
                return fail("the request was cancelled");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            if (left <= 0)
                return fail("the request timed out");
            pollfd entry{fd, events, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, pollSliceMs)));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return fail("waiting on the connection failed");
        }
    }

    int fd_ = -1;
    // On the steady clock, so changes to the system time do not move it.
    Clock::time_point deadline_;
    // The caller's own flag, not a copy; it must outlive the connection.
    const std::atomic<bool>& cancelled_;
    std::string failure_;
};

struct ReplyHead
{
    int status = 0;
    bool chunked = false;
    bool hasLength = false;
    unsigned long long length = 0;
    std::string location;
};

// Reads up to and including the empty line that ends the head. Header lines without a colon are
// skipped, and when a header repeats, the last one counts.
bool readHead(Connection& connection, ReplyHead& head, std::string& failure)
{
    std::string line;
    std::size_t total = 0;
    if (!connection.readLine(line, maxHeadBytes)) {
        failure = connection.failure();
        return false;
    }
    total += line.size();
    // "HTTP/1.x SSS reason"
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ' ||
        !std::isdigit(static_cast<unsigned char>(line[9])) || !std::isdigit(static_cast<unsigned char>(line[10])) ||
        !std::isdigit(static_cast<unsigned char>(line[11]))) {
        failure = "the reply is not HTTP";
        return false;
    }
    // The checks above fixed the positions: in "HTTP/1.1 404 Not Found" the digits sit at 9 to 11,
    // giving 404.
    head.status = std::atoi(line.substr(9, 3).c_str());

    for (;;) {
        if (!connection.readLine(line, maxHeadBytes)) {
            failure = connection.failure();
            return false;
        }
        // The 2 stands for the line end that readLine removed. readLine limits one line only; this
        // sum limits many short ones.
        total += line.size() + 2;
        if (total > maxHeadBytes) {
            failure = "the reply's header is too long";
            return false;
        }
        if (line.empty())
            return true;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const auto name = lowerCase(trim(std::string_view(line).substr(0, colon)));
        const auto value = trim(std::string_view(line).substr(colon + 1));
        if (name == "content-length") {
            // Eighteen digits fit in 64 bits, so the conversion below cannot overflow.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                failure = "the reply's length is malformed";
                return false;
            }
            head.hasLength = true;
            head.length = std::strtoull(std::string(value).c_str(), nullptr, 10);
        } else if (name == "transfer-encoding")
            head.chunked = lowerCase(value).find("chunked") != std::string::npos;
        else if (name == "location")
            head.location = std::string(value);
    }
}

// Appends up to `wanted` bytes of the reply to body; false when the reply
// ended or failed first.
bool readExactly(Connection& connection, std::string& body, unsigned long long wanted)
{
    // Takes what is buffered first and receives only when that is used up.
    while (wanted > 0) {
        if (connection.pending.empty() && connection.fill() <= 0)
            return false;
        const auto take = static_cast<std::size_t>(std::min<unsigned long long>(wanted, connection.pending.size()));
        body.append(connection.pending, 0, take);
        connection.pending.erase(0, take);
        wanted -= take;
    }
    return true;
}

// Chooses the framing: chunks take precedence over a length, and without either the body runs to
// the end of the connection. The body never exceeds `limit`, so `limit - body.size()` cannot wrap
// around.
void readBody(Connection& connection, const ReplyHead& head, std::size_t limit, HttpResponse& response)
{
    auto& body = response.body;
    if (head.chunked) {
        std::string line;
        for (;;) {
            if (!connection.readLine(line, maxChunkLineBytes))
                break;
            // Chunk sizes are hexadecimal and may carry an extension after a semicolon: "1a;x"
            // means 26 bytes.
            const auto sizeText = line.substr(0, line.find(';'));
            char* end = nullptr;
            const auto size = std::strtoull(sizeText.c_str(), &end, 16);
            if (sizeText.empty() || end == sizeText.c_str())
                break;
            if (size == 0)
                break;
            // With a limit of 10 and 8 bytes kept, a chunk of 5 leaves room for 2: these are added
            // and the body is marked as cut. A chunk that fits exactly is not a cut.
            const auto room = limit - body.size();
            if (size > room) {
                readExactly(connection, body, room);
                response.bodyCut = true;
                break;
            }
            // The data of a chunk is followed by its own line end, which must be consumed before
            // the next size line.
            if (!readExactly(connection, body, size) || !connection.readLine(line, maxChunkLineBytes))
                break;
        }
        return;
    }
    if (head.hasLength) {
        const auto take = std::min<unsigned long long>(head.length, limit);
        readExactly(connection, body, take);
        // Decided by the announced length, so nothing beyond the limit has to be received.
        response.bodyCut = head.length > limit;
        return;
    }
    // Until the server closes the connection.
    for (;;) {
        // On the first pass this handles the bytes that arrived together with the head.
        if (body.size() + connection.pending.size() > limit) {
            body.append(connection.pending, 0, limit - body.size());
            response.bodyCut = true;
            return;
        }
        body += connection.pending;
        connection.pending.clear();
        if (connection.fill() <= 0)
            return;
    }
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

HttpResponse PosixHttpTransport::perform(const HttpRequest& original, const std::atomic<bool>& cancelled)
{
    // A copy, because redirects rewrite the address, the method and the body.
    HttpRequest request = original;
    HttpResponse response;
    for (int hop = 0;; ++hop) {
        // Clears the previous hop's status, so that a 302 followed by a refused connection reports
        // 0 and not 302.
        response = HttpResponse{};
        ParsedAddress address;
        if (!parseHttpAddress(request.address, address)) {
            response.failure = "the address is not a plain http address";
            return response;
        }

        // A negative time-out counts as 0, which makes the first wait fail. The connection closes
        // at the end of each round, also on continue.
        Connection connection(Clock::now() + std::chrono::milliseconds(std::max(request.timeoutMs, 0)), cancelled);
        if (!connection.open(address)) {
            response.failure = connection.failure();
            return response;
        }

        std::string message = request.method + " " + address.target + " HTTP/1.1\r\n";
        message += "Host: " + address.authority + "\r\n";
        for (const auto& [name, value] : request.headers)
            message += name + ": " + value + "\r\n";
        // A POST without a body still states its length, as 0.
        if (!request.body.empty() || request.method == "POST")
            message += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
        message += "Connection: close\r\n\r\n";
        message += request.body;
        if (!connection.sendAll(message)) {
            response.failure = connection.failure();
            return response;
        }

        ReplyHead head;
        if (!readHead(connection, head, response.failure))
            return response;
        response.status = head.status;

        // With maxRedirects at 5, hops 0 to 4 may follow a redirect; a sixth redirect is returned
        // to the caller as the reply.
        if (isRedirect(head.status) && !head.location.empty() && hop < request.maxRedirects) {
            const auto& location = head.location;
            std::string next;
            // Absolute addresses and paths from the root are followed. Other forms, such as "page"
            // or "//host/x", leave `next` empty and the redirect itself becomes the reply.
            if (!addressScheme(location).empty())
                next = location;
            else if (location.size() > 1 && location[0] == '/' && location[1] != '/')
                next = "http://" + address.authority + location;
            else if (location == "/")
                next = "http://" + address.authority + "/";
            if (!next.empty()) {
                if (addressScheme(next) != "http") {
                    response.failure = "a redirect leads to an address this transport cannot reach";
                    return response;
                }
                request.address = std::move(next);
                // 303 always continues as GET, 301 and 302 do so for a POST, while 307 and 308
                // repeat the method and body unchanged.
                if (head.status == 303 || ((head.status == 301 || head.status == 302) && request.method == "POST")) {
                    request.method = "GET";
                    request.body.clear();
                }
                continue;
            }
        }

        // With a limit of 0 the body is left unread and bodyCut stays false.
        if (request.maxBodyBytes > 0)
            readBody(connection, head, request.maxBodyBytes, response);
        return response;
    }
}

} // namespace QV
