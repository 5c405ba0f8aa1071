/*
 * Puts a pipe in place of descriptor 2, passes on what arrives and splits it into lines for
 * searching. A thread in pass() waits for data or for the stop byte, and drain() does the copying
 * for it, for the exit handler and for the destructor. A mutex guards the lines and the unfinished
 * rest, which the test's thread reads meanwhile. The old stderr must be duplicated before
 * descriptor 2 is replaced, and put back only after the last drain.
 */
#include "StandardErrorTap.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vst3host {
namespace {

// The tap whose pipe is drained when the process exits (an X error ends
// it through exit(), its message still in the pipe).
StandardErrorTap* drainedAtExit = nullptr;

void drainAtExit()
{
    if (drainedAtExit != nullptr)
        drainedAtExit->drain();
}

} // namespace

StandardErrorTap::StandardErrorTap()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    if (::pipe2(stopSignal, O_CLOEXEC) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    ::fflush(stderr);
    original = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    readEnd = ends[0];
    ::fcntl(readEnd, F_SETFL, O_NONBLOCK);
    // Descriptor 2 itself is inherited by the processes started from now on.
    ::dup2(ends[1], 2);
    ::close(ends[1]);
    // Static, so that the handler is registered once however many taps are made; it drains the
    // latest one still set.
    static const bool registered = std::atexit(drainAtExit) == 0;
    (void)registered;
    drainedAtExit = this;
    passer = std::thread([this] { pass(); });
}

StandardErrorTap::~StandardErrorTap()
{
    if (original < 0)
        return;
    ::fflush(stderr);
    drainedAtExit = nullptr;
    const char stop = 1;
    // Wakes the thread from its poll, which has no timeout.
    [[maybe_unused]] const auto written = ::write(stopSignal[1], &stop, 1);
    passer.join();
    drain();
    ::dup2(original, 2);
    for (const int fd : {original, readEnd, stopSignal[0], stopSignal[1]})
        ::close(fd);
}

void StandardErrorTap::pass()
{
    pollfd waiting[2]{{readEnd, POLLIN, 0}, {stopSignal[0], POLLIN, 0}};
    while (::poll(waiting, 2, -1) >= 0 || errno == EINTR) {
        // Returns without draining: the destructor does that after the join.
        if (waiting[1].revents != 0)
            return;
        if (waiting[0].revents != 0)
            drain();
    }
}

void StandardErrorTap::drain()
{
    const std::lock_guard<std::mutex> hold(lock);
    char buffer[4096];
    for (;;) {
        const auto got = ::read(readEnd, buffer, sizeof buffer);
        // The read end does not block, so an empty pipe gives -1 and ends the loop.
        if (got <= 0)
            return;
        for (ssize_t done = 0; done < got;) {
            const auto n = ::write(original, buffer + done, static_cast<std::size_t>(got - done));
            if (n <= 0)
                break;
            done += n;
        }
        partial.append(buffer, static_cast<std::size_t>(got));
        // "ab\ncd" gives the line "ab" and leaves "cd" until its newline comes.
        for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
            lines.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
    }
}

std::size_t StandardErrorTap::lineCount() const
{
    const std::lock_guard<std::mutex> hold(lock);
    return lines.size();
}

std::vector<std::string> StandardErrorTap::linesWith(const std::string& text, std::size_t first) const
{
    const std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> found;
    for (auto i = first; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            found.push_back(lines[i]);
    return found;
}

} // namespace vst3host
