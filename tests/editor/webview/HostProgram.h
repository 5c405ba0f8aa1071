#pragma once

// The web view program (vrb-webview-host, from VRB_WEBVIEW_HOST) started as
// the plug-in starts it, on one end of a socket pair, for the tests that
// speak to it over its frames. Its stderr goes to a file.

#include "editor/webview/FrameChannel.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

// vrb-webview-host started on one end of a socket pair, its stderr in a
// file.
class HostProgram
{
public:
    explicit HostProgram(const std::string& stderrPath)
    {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string path = std::getenv("VRB_WEBVIEW_HOST");
        std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("3"), nullptr};
        if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(sockets[1]);
        socket = sockets[0];
    }

    ~HostProgram()
    {
        if (socket >= 0)
            ::close(socket);
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool send(const std::string& header, const std::string& body = {})
    {
        return QV::writeFrame(socket, header, body.data(), body.size());
    }

    // The next frame within `ms`, or a frame with an empty header. The
    // default is a bound for a loaded machine (a page's first request has
    // taken over 10 s there), not a wait: the frame is read when it comes.
    QV::Frame receive(int ms = 60000)
    {
        QV::Frame frame;
        pollfd fd{socket, POLLIN, 0};
        if (::poll(&fd, 1, ms) <= 0 || !QV::readFrame(socket, frame))
            frame.header.clear();
        return frame;
    }

    // Closes the socket and gives the program's wait status (-1 when it did
    // not end within a minute). The minute is a bound for a loaded machine,
    // not a wait: a program that had just passed on 64 MiB of messages once
    // took more than 5 s to end there, and one that never ends still fails.
    int closeAndWait()
    {
        ::close(socket);
        socket = -1;
        int status = 0;
        for (int i = 0; i < 6000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    bool started() const { return pid > 0 && socket >= 0; }
    pid_t processId() const { return pid; }

private:
    int socket = -1;
    pid_t pid = -1;
    bool exited = false;
};

// The lines of the text file at `path` that hold `part` (the program's
// stderr, say).
inline std::vector<std::string> linesOfFileWith(const std::string& path, const std::string& part)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace testsupport
