// The reaper of the web view programs, with real child processes: a program
// that ends is reaped, one that does not end (it ignores SIGTERM and is
// stopped) is killed after the grace and reaped, handing over never waits,
// and the reaper's end leaves no thread and kills what is left.
#include "editor/webview/ProgramReaper.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace program_reaper_test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The state letter of `pid` in /proc (R, S, T, Z ...); 0 when there is no
// such process, not even a zombie.
char stateOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text) || text.rfind(')') == std::string::npos || text.rfind(')') + 2 >= text.size())
        return 0;
    return text[text.rfind(')') + 2];
}

// Reaped by someone else than the test: no process (not even a zombie), and
// no child of this process to wait for. Looking never reaps it.
bool reaped(pid_t pid)
{
    if (stateOf(pid) != 0)
        return false;
    return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Waits up to `limit` for `condition`.
template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The reaper threads of this process (by their name).
int reaperThreads()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == QV::ProgramReaper::threadName)
            ++count;
    }
    return count;
}

pid_t childThatExitsAtOnce()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    return pid;
}

// A child that ignores SIGTERM and waits for ever, sent SIGTERM and then
// stopped (SIGSTOP): a program that does not end, and gets no CPU.
pid_t stoppedChildThatIgnoresTheEnd()
{
    // SIGTERM stays blocked in the child until it ignores it.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &term, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGTERM, SIG_IGN);
        ::sigprocmask(SIG_UNBLOCK, &term, nullptr);
        for (;;)
            ::pause();
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGSTOP);
        EXPECT_TRUE(within(5s, [&] { return stateOf(pid) == 'T'; })) << "the child is stopped";
    }
    return pid;
}

// A program that leads a session of its own and has started a process that
// ignores SIGTERM and waits for ever (as a WebKit process whose program was
// killed under it): `pid`, and the process it started in `started`. The
// program exits at once when `exits`, else it ignores SIGTERM too and is
// stopped.
pid_t programThatLeavesAProcess(bool exits, pid_t& started)
{
    int pipe[2];
    started = -1;
    if (::pipe(pipe) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::signal(SIGTERM, SIG_IGN);
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;)
                ::pause();
        }
        (void)!::write(pipe[1], &child, sizeof child);
        if (exits)
            ::_exit(0);
        for (;;)
            ::pause();
    }
    ::close(pipe[1]);
    if (pid > 0 && ::read(pipe[0], &started, sizeof started) != sizeof started)
        started = -1;
    ::close(pipe[0]);
    if (pid > 0 && !exits) {
        ::kill(pid, SIGSTOP);
        EXPECT_TRUE(within(5s, [&] { return stateOf(pid) == 'T'; })) << "the program is stopped";
    }
    return pid;
}

// Killed: no such process any more, or a zombie (of the process that took
// it over when its parent ended).
bool gone(pid_t pid) { return stateOf(pid) == 0 || stateOf(pid) == 'Z'; }

// After the test, a child the reaper did not reap (which fails the test) is
// killed and reaped here.
void killAndReapWhatIsLeft(pid_t pid)
{
    if (stateOf(pid) == 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

// The children are all made before a reaper's thread starts: a process
// never forks while a thread it has not yet joined is there.

TEST(ProgramReaper, StartsNoThreadUntilAProgramIsHandedOver)
{
    QV::ProgramReaper reaper;
    EXPECT_EQ(reaperThreads(), 0);
}

TEST(ProgramReaper, ReapsProgramsThatEndAtOnceAndItsThreadThenEnds)
{
    const pid_t ended = childThatExitsAtOnce();
    const pid_t running = childThatExitsAtOnce();
    const pid_t later = childThatExitsAtOnce();
    ASSERT_TRUE(ended > 0 && running > 0 && later > 0);
    // Already a zombie when handed over.
    ASSERT_TRUE(within(5s, [&] { return stateOf(ended) == 'Z'; }));

    testing::internal::CaptureStderr();
    QV::ProgramReaper reaper;
    reaper.handOver(ended);
    reaper.handOver(running);
    EXPECT_TRUE(within(1s, [&] { return reaped(ended) && reaped(running); })) << "no zombie left";
    EXPECT_TRUE(within(1s, [&] { return reaperThreads() == 0; })) << "the reaper's thread ended";

    // And it starts again for the next one.
    reaper.handOver(later);
    EXPECT_TRUE(within(1s, [&] { return reaped(later); }));
    EXPECT_TRUE(within(1s, [&] { return reaperThreads() == 0; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "programs that end are not said to be killed";
    for (const pid_t pid : {ended, running, later})
        killAndReapWhatIsLeft(pid);
}

TEST(ProgramReaper, HandingOverAStoppedProgramReturnsAtOnce)
{
    const pid_t pid = stoppedChildThatIgnoresTheEnd();
    ASSERT_GT(pid, 0);
    {
        QV::ProgramReaper reaper;
        // A handOver that waited for the program would return only after
        // the grace (two seconds), when the program is killed, or never: a
        // second is far beyond what a busy machine adds.
        const auto start = Clock::now();
        reaper.handOver(pid);
        EXPECT_LT(Clock::now() - start, 1s);
    }
    killAndReapWhatIsLeft(pid);
}

TEST(ProgramReaper, KillsAProgramThatDoesNotEndAfterTheGraceAndReapsIt)
{
    constexpr auto grace = 500ms;
    const pid_t pid = stoppedChildThatIgnoresTheEnd();
    ASSERT_GT(pid, 0);
    testing::internal::CaptureStderr();
    QV::ProgramReaper reaper(grace);
    const auto handed = Clock::now();
    reaper.handOver(pid);

    // Left alone through the grace.
    std::this_thread::sleep_until(handed + grace / 2);
    EXPECT_EQ(stateOf(pid), 'T') << "still stopped halfway through the grace";

    EXPECT_TRUE(within(grace + 5s, [&] { return reaped(pid); })) << "killed and reaped, no zombie left";
    EXPECT_GE(Clock::now() - handed, grace) << "not killed before the grace";
    // The kill is told, with the program and what went with it.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string(QV::ProgramReaper::killedLine) + " " + std::to_string(pid) +
                        " had not ended 500 ms after its window closed and was killed: " +
                        QV::ProgramReaper::killedLoss + "\n");
    killAndReapWhatIsLeft(pid);
}

TEST(ProgramReaper, KillsWhatAProgramStartedWhenItEndsOrIsKilled)
{
    constexpr auto grace = 300ms;
    struct Case
    {
        const char* what;
        bool exits;
    };
    for (const auto& c : {Case{"a program that ended", true}, Case{"a program killed after the grace", false}}) {
        SCOPED_TRACE(c.what);
        pid_t started = -1;
        const pid_t pid = programThatLeavesAProcess(c.exits, started);
        ASSERT_GT(pid, 0);
        ASSERT_GT(started, 0);
        {
            QV::ProgramReaper reaper(grace);
            reaper.handOver(pid);
            EXPECT_TRUE(within(grace + 5s, [&] { return reaped(pid); })) << "the program is reaped";
            EXPECT_TRUE(within(5s, [&] { return gone(started); }))
                << "what it started is killed, state " << stateOf(started);
        }
        killAndReapWhatIsLeft(pid);
        if (!gone(started))
            ::kill(started, SIGKILL);
    }
}

TEST(ProgramReaper, DropsAProgramTheHostReapedItself)
{
    const pid_t pid = stoppedChildThatIgnoresTheEnd();
    ASSERT_GT(pid, 0);
    QV::ProgramReaper reaper(60s);
    reaper.handOver(pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(within(1s, [&] { return reaperThreads() == 0; })) << "nothing is left to wait for: the thread ended";
}

TEST(ProgramReaper, EndsAtOnceWithAStoppedProgramKillingItAndLeavingNoThread)
{
    const pid_t pid = stoppedChildThatIgnoresTheEnd();
    ASSERT_GT(pid, 0);
    auto reaper = std::make_unique<QV::ProgramReaper>(60s);
    reaper->handOver(pid);
    EXPECT_EQ(reaperThreads(), 1) << "the reaper waits on a thread of its own";

    // The destructor waits stopWaitLimit (0.1 s) for the killed program,
    // then joins its thread; one that waited for the stopped program to end
    // would wait the whole grace (a minute here).
    const auto start = Clock::now();
    reaper.reset();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(reaperThreads(), 0);

    // Killed: reaped by the reaper, or a zombie it had no time for, whose
    // end was SIGKILL.
    if (!reaped(pid)) {
        const bool killed = within(5s, [&] { return stateOf(pid) == 'Z'; });
        EXPECT_TRUE(killed);
        int status = 0;
        if (killed && ::waitpid(pid, &status, 0) == pid) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
    }
    killAndReapWhatIsLeft(pid);
}

} // namespace program_reaper_test
