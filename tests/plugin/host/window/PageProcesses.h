#pragma once

// The processes behind the plug-in's page, seen from /proc: the web view
// programs this host process started (vrb-webview-host) and the browser
// engine's processes under each, with their CPU time and memory; and the
// page made late on purpose by stopping its web processes for a while.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/types.h>

namespace vst3host {

class HeldThreads;
class SpinningThreads;

struct PageProcess
{
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
    char state = '?';
    unsigned long long cpuTicks = 0;   // user + system, in clock ticks
    unsigned long long startTicks = 0; // since the machine started, in clock ticks
};

// Every live process (zombies left out).
std::vector<PageProcess> listProcesses();

// The web view programs whose parent is this process.
std::set<pid_t> webViewPrograms();
// `roots` and every live process below them.
std::set<pid_t> withDescendants(const std::set<pid_t>& roots);
// The X server of the display named `displayName` (":123", or ":123.0"),
// when it is an Xvfb on this machine, as tools/with-xvfb.sh starts one for
// each run: the process named Xvfb whose first argument is that display.
// 0 when there is none.
pid_t xvfbOf(const std::string& displayName);
// Which of `pids` still run (not gone, not zombies).
std::set<pid_t> stillRunning(const std::set<pid_t>& pids);

// User and system CPU time of `pids`, in seconds.
double cpuSeconds(const std::set<pid_t>& pids);

struct Memory
{
    double residentMB = 0;     // resident set, shared pages counted in every process
    double proportionalMB = 0; // shared pages split between the processes sharing them
    double privateMB = 0;      // pages no other process maps
};
Memory memoryOf(const std::set<pid_t>& pids);

// "name (pid)" of each, for messages.
std::string describe(const std::set<pid_t>& pids);

// Each of `pids` on a line of its own, for a message that says what was
// left: "name (pid): state S, parent 1, 21.4 s old, waits in
// do_epoll_wait, may run on cores 6-7, a SIGKILL pending, runs
// /path/program args" (the kernel function it waits in from
// /proc/PID/wchan, the cores it may be run on now, whether a SIGKILL waits
// to take effect, its command line; "no command line" for a process that is
// ending or never ran a program of its own), or "gone" when there is no
// such process any more. Each line starts with `indent`.
std::string describeInDetail(const std::set<pid_t>& pids, const std::string& indent = "    ");

// The cores the page's processes may run on, watched while the object
// lives, on a machine whose other cores are busy: every thread of this host
// process is held to the first half of the cores it may use (the host's
// cores), a thread spins on each of the others, as other work does, and a
// thread of the watch's own asks every thread of the web view programs
// (children of this process) and of the processes under them, many times a
// millisecond, which cores it may run on (sched_getaffinity). A thread
// allowed onto a core of the others even for a moment is kept, once, for
// `strays()`. Programs started meanwhile get the host's cores from the
// thread that starts them. On destruction the spinning and the watching
// stop, and every thread of this process gets back the cores it had (one
// started meanwhile, those of the process's first thread).
class CoreWatch
{
public:
    CoreWatch();
    ~CoreWatch();
    CoreWatch(const CoreWatch&) = delete;
    CoreWatch& operator=(const CoreWatch&) = delete;

    // Whether it watches: false when this process may use only one core.
    bool watching() const { return !otherCoreList.empty(); }
    // "4,5" and "0,1,2,3,6,7".
    const std::string& hostCores() const { return hostCoreList; }
    const std::string& otherCores() const { return otherCoreList; }
    // "vrb-webview-hos (1234), thread vrb-webview-hos (1234): cores 0" for
    // each thread seen allowed onto another core, with the first cores seen.
    std::vector<std::string> strays() const;

private:
    void watch();

    cpu_set_t host{};
    std::string hostCoreList;
    std::string otherCoreList;
    std::atomic<bool> running{true};
    std::unique_ptr<HeldThreads> held;         // this process's threads on `host`
    std::unique_ptr<SpinningThreads> spinners; // on the others
    std::thread watcher;
    mutable std::mutex lock;
    std::map<pid_t, std::string> strayThreads; // by thread id
};

// A page made late on purpose: its web processes stopped (SIGSTOP), as a
// page that takes nothing for a while however quick the machine, and let go
// on (SIGCONT) at resume() or when the object ends, so that a case that
// returns early never leaves the page stopped.
class StoppedPage
{
public:
    StoppedPage() = default;
    // Stops `processes` at once.
    explicit StoppedPage(const std::set<pid_t>& processes) { stop(processes); }
    ~StoppedPage() { resume(); }
    StoppedPage(const StoppedPage&) = delete;
    StoppedPage& operator=(const StoppedPage&) = delete;

    // Stops `processes` too; whether there was any to stop.
    bool stop(const std::set<pid_t>& processes);
    // Lets every process stopped so far go on.
    void resume();
    bool stoppedAny() const { return !stopped.empty(); }
    const std::set<pid_t>& processes() const { return stopped; }

private:
    std::set<pid_t> stopped;
};

// The threads of a process (their ids), from /proc.
std::vector<pid_t> threadsOf(pid_t process);

} // namespace vst3host
