#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// What a loopback connection reads and writes through: the non-blocking
// socket itself, or a secure layer over it (see LoopbackTls.h).
class LoopbackChannel {
public:
    enum class Status { done, wantRead, wantWrite, closed };
    virtual ~LoopbackChannel() = default;
    // Moves at most size bytes; `moved` is set when done.
    virtual Status read(char* data, std::size_t size, std::size_t& moved) = 0;
    virtual Status write(const char* data, std::size_t size, std::size_t& moved) = 0;
};

// Opens the channel of an accepted non-blocking socket before the deadline
// (a secure layer does its handshake here); null when it cannot.
using LoopbackChannelFactory = std::function<std::unique_ptr<LoopbackChannel>(
    int fd, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stopping)>;

class PlainLoopbackChannel final : public LoopbackChannel {
public:
    explicit PlainLoopbackChannel(int socketFd) : fd(socketFd) {}
    Status read(char* data, std::size_t size, std::size_t& moved) override
    {
        const auto got = ::recv(fd, data, size, 0);
        if (got > 0) {
            moved = static_cast<std::size_t>(got);
            return Status::done;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return Status::wantRead;
        return Status::closed;
    }
    Status write(const char* data, std::size_t size, std::size_t& moved) override
    {
        const auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            moved = static_cast<std::size_t>(sent);
            return Status::done;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return Status::wantWrite;
        return Status::closed;
    }

private:
    int fd;
};

// A tiny HTTP server on 127.0.0.1 for the web-service tests. It answers one
// connection at a time with scripted replies, records every request, and
// stops by itself: when destroyed, after maxConnections connections or after
// maxLifetime, whichever comes first. Every wait is bounded. Given a channel
// factory it speaks through that layer (https with a TLS layer).
class LoopbackHttpServer {
public:
    enum class Framing { length, chunked, close };

    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::string> headers; // extra header lines, e.g. "Location: /x"
        Framing framing = Framing::length;
        bool hold = false; // read the request, then answer nothing until released or stopped
    };

    struct Request {
        std::string head; // request line and header lines, each ended by CR LF, without the blank line
        std::string body;

        std::string requestLine() const { return head.substr(0, head.find("\r\n")); }
        std::vector<std::string> headerLines() const
        {
            std::vector<std::string> lines;
            std::size_t start = head.find("\r\n");
            while (start != std::string::npos && start + 2 < head.size()) {
                start += 2;
                const auto end = head.find("\r\n", start);
                lines.push_back(head.substr(start, end - start));
                start = end;
            }
            return lines;
        }
    };

    static constexpr int maxConnections = 64;
    static constexpr std::chrono::seconds maxLifetime{30};

    explicit LoopbackHttpServer(LoopbackChannelFactory secure = {}) : secureLayer(std::move(secure))
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0)
            throw std::runtime_error("no socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(listener);
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer()
    {
        stopping.store(true);
        thread.join();
        ::close(listener);
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    std::string address() const
    {
        return std::string(secureLayer ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
    }

    // Replies are used in the order queued; when none is queued the default reply answers.
    void queueReply(Reply reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        replies.push_back(std::move(reply));
    }
    void setDefaultReply(Reply reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        defaultReply = std::move(reply);
    }

    // Lets held connections go: they are closed without an answer.
    void release() { released.store(true); }

    int connectionCount() const { return connections.load(); }

    std::vector<Request> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    // Waits (at most timeout) until n requests have arrived. The default is
    // a minute, which only a request that never comes runs out.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::minutes(1))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return received.size() >= n; });
    }

    // Waits (at most timeout) until the server holds a connection.
    bool waitUntilHolding(std::chrono::milliseconds timeout = std::chrono::minutes(1))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return holding; });
    }

private:
    void serve()
    {
        // A write to a connection the client has closed (a TLS layer writes
        // with plain write()) fails with EPIPE instead of killing the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const auto end = std::chrono::steady_clock::now() + maxLifetime;
        int served = 0;
        while (!stopping.load() && served < maxConnections && std::chrono::steady_clock::now() < end) {
            pollfd entry{listener, POLLIN, 0};
            if (::poll(&entry, 1, 10) <= 0)
                continue;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            ++served;
            connections.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            std::unique_ptr<LoopbackChannel> channel;
            if (secureLayer)
                channel = secureLayer(fd, deadline, stopping);
            else
                channel = std::make_unique<PlainLoopbackChannel>(fd);
            if (channel)
                handle(fd, *channel, deadline);
            channel.reset();
            ::close(fd);
        }
    }

    // Reads with a bounded wait; false at the end, on error or after the deadline.
    bool readMore(int fd, LoopbackChannel& channel, std::string& buffer, std::chrono::steady_clock::time_point deadline)
    {
        while (!stopping.load() && std::chrono::steady_clock::now() < deadline) {
            char chunk[4096];
            std::size_t got = 0;
            const auto status = channel.read(chunk, sizeof chunk, got);
            if (status == LoopbackChannel::Status::done) {
                buffer.append(chunk, got);
                return true;
            }
            if (status == LoopbackChannel::Status::closed)
                return false;
            pollfd entry{fd, static_cast<short>(status == LoopbackChannel::Status::wantRead ? POLLIN : POLLOUT), 0};
            if (::poll(&entry, 1, 10) < 0)
                return false;
        }
        return false;
    }

    void handle(int fd, LoopbackChannel& channel, std::chrono::steady_clock::time_point deadline)
    {
        std::string buffer;
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
            if (buffer.size() > 65536 || !readMore(fd, channel, buffer, deadline))
                return;
        Request request;
        request.head = buffer.substr(0, headEnd + 2);
        std::size_t length = 0;
        std::string lower = request.head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
        buffer.erase(0, headEnd + 4);
        while (buffer.size() < length && length <= 65536)
            if (!readMore(fd, channel, buffer, deadline))
                break;
        request.body = buffer.substr(0, length);

        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(request);
            if (!replies.empty()) {
                reply = std::move(replies.front());
                replies.pop_front();
            } else
                reply = defaultReply;
        }
        changed.notify_all();

        if (reply.hold) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                holding = true;
            }
            changed.notify_all();
            const auto holdEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!stopping.load() && !released.load() && std::chrono::steady_clock::now() < holdEnd)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard<std::mutex> lock(mutex);
            holding = false;
            return;
        }

        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
        for (const auto& line : reply.headers)
            out += line + "\r\n";
        if (reply.framing == Framing::length)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        else if (reply.framing == Framing::chunked)
            out += "Transfer-Encoding: chunked\r\n";
        out += "Connection: close\r\n\r\n";
        if (reply.framing == Framing::chunked) {
            // Chunks of at most 1000 bytes, then the last chunk.
            static constexpr char hex[] = "0123456789abcdef";
            for (std::size_t at = 0; at < reply.body.size(); at += 1000) {
                const auto piece = reply.body.substr(at, 1000);
                std::string size;
                for (auto n = piece.size(); n > 0; n /= 16)
                    size.insert(size.begin(), hex[n % 16]);
                out += size + "\r\n" + piece + "\r\n";
            }
            out += "0\r\n\r\n";
        } else
            out += reply.body;
        std::string_view rest = out;
        while (!rest.empty() && !stopping.load() && std::chrono::steady_clock::now() < deadline) {
            std::size_t sent = 0;
            const auto status = channel.write(rest.data(), rest.size(), sent);
            if (status == LoopbackChannel::Status::done)
                rest.remove_prefix(sent);
            else if (status == LoopbackChannel::Status::closed)
                break; // the client closed: it had read what it wanted
            else {
                pollfd entry{fd, static_cast<short>(status == LoopbackChannel::Status::wantRead ? POLLIN : POLLOUT), 0};
                ::poll(&entry, 1, 10);
            }
        }
    }

    LoopbackChannelFactory secureLayer;
    int listener = -1;
    int port_ = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> released{false};
    std::atomic<int> connections{0};
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Reply> replies;
    Reply defaultReply;
    std::vector<Request> received;
    bool holding = false;
};

// Calls posted "to the message thread", run when the test says so.
class MessageQueue {
public:
    void post(std::function<void()> call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
        changed.notify_all();
    }

    // Waits (at most timeout, a minute by default) until n calls are queued.
    bool waitForCalls(std::size_t n, std::chrono::milliseconds timeout = std::chrono::minutes(1))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return calls.size() >= n; });
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }

    // Runs every queued call on the calling thread, oldest first.
    void runAll()
    {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(calls);
        }
        for (auto& call : now)
            call();
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> calls;
};

} // namespace testsupport
