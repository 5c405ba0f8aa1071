#include "editor/webview/ProgramReaper.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <csignal>
#include <pthread.h>
#include <sys/wait.h>

namespace QV {
namespace {

// How often the thread looks at the programs it waits for.
constexpr std::chrono::milliseconds lookEvery{10};

// Kills `pid` and the process group it leads (what it started, which a
// program ending or killed leaves behind otherwise); a process that leads no
// group has only itself killed. Only while `pid` is not yet reaped: until
// then no other process can have its number, nor a group of that number.
void killWithItsGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Reaps `pid` when it has ended, without waiting, and kills its group first;
// true when it is reaped (here, or by someone else before: ECHILD, its group
// then left alone, its number being free again).
bool reapedNow(pid_t pid)
{
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            return true;
        }
        if (info.si_pid != pid)
            return false;
        killWithItsGroup(pid);
        const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
        if (reaped == -1 && errno == EINTR)
            continue;
        return reaped != 0;
    }
}

} // namespace

ProgramReaper::ProgramReaper(std::chrono::milliseconds g) : grace(g) {}

ProgramReaper::~ProgramReaper()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    // No other thread is left: what is still waited for is killed, and
    // reaped when it ends soon enough.
    for (const auto& program : programs)
        if (!reapedNow(program.pid))
            killWithItsGroup(program.pid);
    const auto deadline = Clock::now() + stopWaitLimit;
    for (;;) {
        std::erase_if(programs, [](const Program& p) { return reapedNow(p.pid); });
        if (programs.empty() || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ProgramReaper& ProgramReaper::shared()
{
    static ProgramReaper reaper;
    return reaper;
}

void ProgramReaper::handOver(pid_t pid)
{
    if (pid <= 0)
        return;
    const std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
        // Handed over while the module or the process ends (by another
        // static object's destructor): killed, not waited for.
        killWithItsGroup(pid);
        return;
    }
    programs.push_back({pid, Clock::now() + grace, false});
    if (waiting)
        return;
    // A thread that found nothing left has returned, or is returning
    // without the lock: the join is immediate.
    if (thread.joinable())
        thread.join();
    waiting = true;
    thread = std::thread([this] { run(); });
    ::pthread_setname_np(thread.native_handle(), threadName);
}

void ProgramReaper::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        const auto now = Clock::now();
        std::erase_if(programs, [](const Program& p) { return reapedNow(p.pid); });
        std::vector<pid_t> killedNow;
        for (auto& program : programs)
            if (!program.killed && now >= program.killAt) {
                killWithItsGroup(program.pid);
                program.killed = true;
                killedNow.push_back(program.pid);
            }
        // Told without the lock: a stderr that blocks must not hold a
        // handOver on the host's thread.
        if (!killedNow.empty()) {
            lock.unlock();
            for (const pid_t pid : killedNow)
                std::fprintf(stderr, "%s %d had not ended %lld ms after its window closed and was killed: %s\n",
                             killedLine, static_cast<int>(pid), static_cast<long long>(grace.count()), killedLoss);
            lock.lock();
        }
        if (programs.empty() || stopping) {
            waiting = false;
            return;
        }
        wake.wait_for(lock, lookEvery, [this] { return stopping; });
    }
}

} // namespace QV
