#pragma once

// The processes behind the plug-in's page, seen from /proc: the web view
// programs this host process started (vrb-webview-host) and the browser
// engine's processes under each, with their CPU time and memory; and the
// page made late on purpose by stopping its web processes for a while.

#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vst3host {

struct PageProcess
{
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
    char state = '?';
    unsigned long long cpuTicks = 0; // user + system, in clock ticks
};

// Every live process (zombies left out).
std::vector<PageProcess> listProcesses();

// The web view programs whose parent is this process.
std::set<pid_t> webViewPrograms();
// `roots` and every live process below them.
std::set<pid_t> withDescendants(const std::set<pid_t>& roots);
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

} // namespace vst3host
