/*
 * Sends this process's stderr through a `tee` child, which passes it on and appends it to a
 * temporary file. The constructor sets up file, pipe and child before it touches descriptor 2, so
 * each early return leaves stderr alone and `tee` at 0. A test takes a byte position from end()
 * and later hands it to linesSince().
 */
#include "StderrCopy.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vst3host {

StderrCopy::StderrCopy()
{
    const auto folder = std::filesystem::temp_directory_path();
    std::string name = (folder / "vst3_window_host-stderr.XXXXXX").string();
    const int made = ::mkstemp(name.data());
    if (made < 0)
        return;
    ::close(made);
    int ends[2];
    // Close-on-exec keeps the write end out of tee, which would otherwise hold its own input open
    // and never see its end.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ::unlink(name.c_str());
        return;
    }
    // tee reads the pipe and writes to the stderr given (its stdout) and
    // to the file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    std::string program = "tee";
    std::string append = "-a";
    char* argv[] = {program.data(), append.data(), name.data(), nullptr};
    pid_t pid = 0;
    // Must come before descriptor 2 is replaced: tee's output is a duplicate of it, and would
    // otherwise lead back into the pipe.
    const int spawned = ::posix_spawnp(&pid, "tee", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (spawned != 0) {
        ::close(ends[1]);
        ::unlink(name.c_str());
        return;
    }
    original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    file = name;
    tee = pid;
}

StderrCopy::~StderrCopy()
{
    if (tee <= 0)
        return;
    // tee ends once no process holds the pipe any longer: this one from
    // here on, the page's programs once they ended.
    ::dup2(original, STDERR_FILENO);
    ::close(original);
    // Bounded, as a program that still holds the pipe keeps tee running.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (::waitpid(tee, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::unlink(file.c_str());
}

std::uint64_t StderrCopy::end() const
{
    std::error_code error;
    // A size in bytes, covering what tee has written so far.
    const auto size = copying() ? std::filesystem::file_size(file, error) : 0;
    return error ? 0 : size;
}

std::vector<std::string> StderrCopy::linesSince(std::uint64_t mark) const
{
    std::vector<std::string> lines;
    if (!copying())
        return lines;
    std::ifstream copy(file, std::ios::binary);
    copy.seekg(static_cast<std::streamoff>(mark));
    for (std::string line; std::getline(copy, line);)
        lines.push_back(line);
    return lines;
}

} // namespace vst3host
