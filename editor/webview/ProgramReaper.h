#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace QV {

// Waits for the end of programs this process started and has told to end
// (their socket shut), off the caller's thread, so that closing a window
// never holds the host's thread while a program takes its time: a program
// that has not ended `grace` after it was handed over is killed (SIGKILL),
// and every program handed over is reaped (waitpid), so that none stays a
// zombie. A program that leads a process group of its own takes the group
// with it: when it has ended, or is killed, the whole group is killed
// (before the program is reaped, while no other process can have that
// number), so nothing it started is left running. Plain C++, no JUCE.
//
// The waiting runs on a thread of the reaper's own, started when a program
// is handed over and there was none, and ending once every program handed
// over is reaped. `handOver` may be called from any thread but the audio
// thread (it takes a lock, and may start a thread); it returns at once.
//
// The destructor (for `shared`, when the module is unloaded or the process
// exits) stops the thread and joins it, so that no thread runs this code
// after the module is gone, kills the programs still waited for (with
// their groups), and reaps
// those that end within `stopWaitLimit`; it returns within that time plus
// the thread's join; a program handed over after that is killed at once.
// A program that the host reaps itself (its SIGCHLD ignored, or a wait for
// any child) is dropped as ended.
//
// A program killed after its grace says nothing more: what the user did in
// its window that it had not yet handled (a name typed, a Save clicked just
// before the close, while the program was stopped or waited for its input
// method) is lost with it. So the kill is told in a line on stderr, where
// the program's own lines go: from the reaper's thread, which may not use
// the plug-in's log (that is the message thread's).
class ProgramReaper
{
public:
    static constexpr std::chrono::milliseconds defaultGrace{2000};
    static constexpr std::chrono::milliseconds stopWaitLimit{100};
    // The waiting thread's name, as debuggers and /proc show it.
    static constexpr const char* threadName = "vrb-reaper";
    // How the line of a program killed after its grace begins, and ends.
    static constexpr const char* killedLine = "vrb: the web view program";
    static constexpr const char* killedLoss = "input it had not handled is lost";

    explicit ProgramReaper(std::chrono::milliseconds grace = defaultGrace);
    ~ProgramReaper();
    ProgramReaper(const ProgramReaper&) = delete;
    ProgramReaper& operator=(const ProgramReaper&) = delete;

    // The module's reaper, with the default grace; destroyed when the
    // module is unloaded.
    static ProgramReaper& shared();

    // Takes over `pid`, a child of this process not yet reaped, which the
    // caller has told to end; the caller never waits for it again.
    void handOver(pid_t pid);

private:
    using Clock = std::chrono::steady_clock;

    struct Program
    {
        pid_t pid;
        Clock::time_point killAt;
        bool killed;
    };

    void run();

    const std::chrono::milliseconds grace;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex.
    std::vector<Program> programs;
    bool waiting = false; // the thread runs, and will look at `programs` again
    bool stopping = false;
    std::thread thread; // started and joined under mutex, never by the thread itself
};

} // namespace QV
