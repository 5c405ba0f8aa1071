/*
 * Answers HTTP requests on a background thread and keeps their first lines for a test to read. The
 * constructor binds the socket and starts the thread, which waits in serve() and passes each
 * connection to answer(). The recorded lines are shared under a mutex, and a pipe wakes the thread
 * for the destructor's join.
 */
#include "LocalListener.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

LocalListener::LocalListener()
{
    listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // With port 0 bound, getsockname has to read the chosen port back into address.
    if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 16) != 0 || ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("no listener on 127.0.0.1: ") + std::strerror(errno));
    boundPort = ntohs(address.sin_port);
    thread = std::thread([this] { serve(); });
}

LocalListener::~LocalListener()
{
    stopping = true;
    // serve() polls without a timeout, so the flag alone would not wake it; the descriptors stay
    // open until the join because the thread still polls them.
    [[maybe_unused]] const auto written = ::write(wakePipe[1], "x", 1);
    thread.join();
    ::close(listening);
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
}

std::string LocalListener::origin() const { return "http://127.0.0.1:" + std::to_string(boundPort); }

std::vector<std::string> LocalListener::requests() const
{
    const std::lock_guard lock(mutex);
    return seen;
}

void LocalListener::serve()
{
    while (!stopping) {
        pollfd fds[2] = {{listening, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if ((fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            answer(connection);
            ::close(connection);
        }
    }
}

void LocalListener::answer(int connection)
{
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos && received.size() < 65536) {
        pollfd fd{connection, POLLIN, 0};
        // The second limits each wait, not the whole request.
        if (::poll(&fd, 1, 1000) <= 0)
            break;
        const auto got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0)
            break;
        received.append(buffer, static_cast<size_t>(got));
    }
    std::string request = "(no request)";
    if (const auto end = received.find("\r\n"); end != std::string::npos) {
        const auto line = received.substr(0, end);
        // "GET /path HTTP/1.1" becomes "GET /path".
        request = line.substr(0, line.rfind(' '));
    }
    {
        const std::lock_guard lock(mutex);
        // Recorded before the reply, so a client that has its response finds its request in
        // requests().
        seen.push_back(request);
    }
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nAccess-Control-Allow-Origin: *\r\n"
                         "Connection: close\r\n\r\n";
    // The - 1 leaves out the closing NUL; MSG_NOSIGNAL makes a vanished peer an error instead of a
    // SIGPIPE.
    [[maybe_unused]] const auto sent = ::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
}

} // namespace testsupport
