/*
 * Reads /proc to find, measure and describe processes, and controls or watches those behind the
 * page. readStat() parses one stat line for the rest of the code: listProcesses() runs it over
 * /proc, webViewPrograms() picks this process's own children from that, and withDescendants()
 * widens them to whole trees. The sets of ids that result are what the measuring and describing
 * functions and StoppedPage take. A process can end between being listed and being read, so a
 * failed read counts as gone or adds nothing. CoreWatch repeats the same lookups on its own thread
 * and shares its findings under a mutex.
 */
#include "PageProcesses.h"

#include "BusyCores.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace vst3host {
namespace {

// /proc/<pid>/stat: "pid (name) state ppid ... utime stime ..."; the name may
// hold blanks and parentheses, so the fields are read after the last ")".
bool readStat(pid_t pid, PageProcess& into)
{
    // A process that has ended has no stat file: the read below then fails and `into` stays as it
    // was.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    // For "7 (a b) S 1" the parentheses are at 2 and 6: the name is the 3 characters from 3 on, "a
    // b", and the fields start at 8, past the parenthesis and its blank.
    into.pid = pid;
    into.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    // Fields from the state on: state(0) ppid(1) ... utime(11) stime(12)
    // ... starttime(19).
    if (fields.size() < 20)
        return false;
    // The check for 20 fields above covers index 19, the highest one read here.
    into.state = fields[0].empty() ? '?' : fields[0][0];
    into.parent = static_cast<pid_t>(std::stol(fields[1]));
    into.cpuTicks = std::stoull(fields[11]) + std::stoull(fields[12]);
    into.startTicks = std::stoull(fields[19]);
    return true;
}

// "0,1,2".
std::string coreList(const cpu_set_t& cores)
{
    std::string text;
    for (std::size_t core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &cores)) {
            // Appended piece by piece: GCC 12 warns (-Wrestrict) of a copy
            // that operator+ inlined here never makes.
            if (!text.empty())
                text += ',';
            text += std::to_string(core);
        }
    return text;
}

// The whole of a small /proc file of `pid` ("" when it cannot be read).
std::string procFile(pid_t pid, const char* name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::ostringstream text;
    // Read to its end, not by size, as /proc files give their size as 0. A file that is empty or
    // did not open leaves `text` empty.
    text << file.rdbuf();
    return text.str();
}

// Seconds since the machine started.
double uptimeSeconds()
{
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    return seconds;
}

} // namespace

std::vector<pid_t> threadsOf(pid_t process)
{
    std::vector<pid_t> threads;
    std::error_code error;
    // With the error code, a process that is already gone gives an empty list, not an exception,
    // when its folder is opened.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        const auto name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            threads.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return threads;
}

std::vector<PageProcess> listProcesses()
{
    std::vector<PageProcess> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        // Processes are the entries whose names are all digits; others, such as "uptime", are
        // passed over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        PageProcess p;
        if (readStat(static_cast<pid_t>(std::stol(name)), p) && p.state != 'Z' && p.state != 'X')
            processes.push_back(p);
    }
    return processes;
}

// The test asks whether the full program name begins with the name the kernel kept:
// "vrb-webview-host" has 16 characters, so a running one appears as "vrb-webview-hos". An empty
// name would pass as a beginning too, hence the check for it.
std::set<pid_t> webViewPrograms()
{
    std::set<pid_t> found;
    const pid_t self = ::getpid();
    // The kernel keeps the first 15 bytes of a program's name.
    for (const auto& p : listProcesses())
        if (p.parent == self && std::string("vrb-webview-host").rfind(p.name, 0) == 0 && !p.name.empty())
            found.insert(p.pid);
    return found;
}

pid_t xvfbOf(const std::string& displayName)
{
    const auto colon = displayName.find(':');
    if (colon == std::string::npos)
        return 0;
    // The dot is looked for after the colon, as a host name may hold dots. ":123.0" has its colon
    // at 0 and its dot at 4, which gives ":123".
    const auto dot = displayName.find('.', colon);
    const std::string wanted = displayName.substr(colon, dot == std::string::npos ? std::string::npos : dot - colon);
    for (const auto& p : listProcesses()) {
        if (p.name != "Xvfb")
            continue;
        std::ifstream in("/proc/" + std::to_string(p.pid) + "/cmdline", std::ios::binary);
        std::string program, first;
        // cmdline ends each argument with a NUL: the first read takes the program, the second its
        // first argument.
        std::getline(in, program, '\0');
        std::getline(in, first, '\0');
        if (first == wanted)
            return p.pid;
    }
    return 0;
}

std::set<pid_t> withDescendants(const std::set<pid_t>& roots)
{
    const auto processes = listProcesses();
    std::set<pid_t> found;
    // Roots that are no longer in the listing are left out here, and so nothing is looked for
    // below them.
    for (const auto& p : processes)
        if (roots.count(p.pid) != 0)
            found.insert(p.pid);
    // A child may be listed before its parent, so passes repeat until one adds nothing. With root
    // 10 and the order 12 (parent 11), 11 (parent 10), the first pass adds 11, the second 12, and
    // the third ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& p : processes)
            if (found.count(p.parent) != 0 && found.insert(p.pid).second)
                grew = true;
    }
    return found;
}

std::set<pid_t> stillRunning(const std::set<pid_t>& pids)
{
    std::set<pid_t> running;
    for (const auto pid : pids) {
        PageProcess p;
        if (readStat(pid, p) && p.state != 'Z' && p.state != 'X')
            running.insert(pid);
    }
    return running;
}

// Processes that are gone add nothing, so the sum can be lower in a later call for the same ids.
// At 100 ticks a second, 250 ticks are 2.5 s.
double cpuSeconds(const std::set<pid_t>& pids)
{
    unsigned long long ticks = 0;
    for (const auto pid : pids) {
        PageProcess p;
        if (readStat(pid, p))
            ticks += p.cpuTicks;
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Memory memoryOf(const std::set<pid_t>& pids)
{
    Memory total;
    for (const auto pid : pids) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        double kilobytes = 0;
        std::string unit;
        std::string line;
        while (std::getline(rollup, line)) {
            std::istringstream fields(line);
            // The rollup's first line is an address range with no number after it, so it is
            // skipped here. "Pss: 1536 kB" adds 1.5 MB.
            if (!(fields >> key >> kilobytes >> unit))
                continue;
            // Keys are compared whole, so that finer entries such as "Pss_Anon:" are not added on
            // top of their total.
            if (key == "Rss:")
                total.residentMB += kilobytes / 1024.0;
            else if (key == "Pss:")
                total.proportionalMB += kilobytes / 1024.0;
            else if (key == "Private_Clean:" || key == "Private_Dirty:")
                total.privateMB += kilobytes / 1024.0;
        }
    }
    return total;
}

std::string describe(const std::set<pid_t>& pids)
{
    // Names come from one listing of live processes; an id not in it, ended or a zombie, is shown
    // as "?".
    std::map<pid_t, std::string> names;
    for (const auto& p : listProcesses())
        names[p.pid] = p.name;
    std::string text;
    for (const auto pid : pids)
        text += (text.empty() ? "" : ", ") + (names.count(pid) != 0 ? names[pid] : std::string("?")) + " (" +
                std::to_string(pid) + ")";
    return text.empty() ? "none" : text;
}

std::string describeInDetail(const std::set<pid_t>& pids, const std::string& indent)
{
    const double now = uptimeSeconds();
    const auto ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::string text;
    for (const auto pid : pids) {
        text += indent;
        PageProcess p;
        if (!readStat(pid, p)) {
            text.append("(").append(std::to_string(pid)).append("): gone\n");
            continue;
        }
        // The arguments are separated by NULs.
        auto commandLine = procFile(pid, "cmdline");
        // The NUL after the last argument goes first, or it would become a blank at the end of the
        // line.
        while (!commandLine.empty() && commandLine.back() == '\0')
            commandLine.pop_back();
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        const auto wchan = procFile(pid, "wchan");
        // The cores it may run on, and whether a SIGKILL waits to take
        // effect (bit 9 of the pending signals, the process's or its
        // first thread's).
        std::string cores = "?";
        // The masks are hexadecimal: SIGKILL is signal 9, so its bit is 1 << 8, and a mask ending
        // in 100 has it set.
        bool killPending = false;
        std::istringstream status(procFile(pid, "status"));
        for (std::string line; std::getline(status, line);) {
            std::istringstream fields(line);
            std::string key, value;
            fields >> key >> value;
            if (key == "Cpus_allowed_list:")
                cores = value;
            else if ((key == "ShdPnd:" || key == "SigPnd:") && !value.empty())
                killPending = killPending || (std::stoull(value, nullptr, 16) & (1ull << (SIGKILL - 1))) != 0;
        }
        char age[32];
        // Both times count from the machine's start: at 500.0 s of uptime, a process started at
        // tick 47860, with 100 ticks a second, is 21.4 s old.
        std::snprintf(age, sizeof age, "%.1f s old", now - static_cast<double>(p.startTicks) / ticksPerSecond);
        text += p.name + " (" + std::to_string(pid) + "): state " + p.state + ", parent " + std::to_string(p.parent) +
                ", " + age + ", waits in " + (wchan.empty() || wchan == "0" ? "nothing (runs)" : wchan) +
                ", may run on cores " + cores + (killPending ? ", a SIGKILL pending" : "") + ", " +
                (commandLine.empty() ? "no command line" : "runs " + commandLine) + "\n";
    }
    return text;
}

// With fewer than two cores it returns before anything starts: the core lists stay empty, which is
// what watching() tells.
CoreWatch::CoreWatch()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    const auto hostCount = static_cast<std::size_t>(CPU_COUNT(&allowed) / 2);
    cpu_set_t others;
    CPU_ZERO(&host);
    CPU_ZERO(&others);
    // `seen` counts allowed cores, whose numbers may have gaps: of 0, 2, 4, 6 and 7 the host gets
    // 0 and 2, the others are 4, 6 and 7.
    for (std::size_t core = 0, seen = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &allowed))
            CPU_SET(core, seen++ < hostCount ? &host : &others);
    hostCoreList = coreList(host);
    otherCoreList = coreList(others);

    held = std::make_unique<HeldThreads>(std::set<pid_t>{::getpid()}, host);
    spinners = std::make_unique<SpinningThreads>(others);
    // Started last: the thread reads `host` without the lock, so `host` must be complete by now
    // and must not change while it runs.
    watcher = std::thread([this] { watch(); });
}

CoreWatch::~CoreWatch()
{
    running = false;
    // Joined before the spinners and the held threads are let go, so that nothing is recorded
    // while the cores are given back. There is no thread to join when the constructor returned
    // early.
    if (watcher.joinable())
        watcher.join();
    spinners.reset();
    held.reset();
}

std::vector<std::string> CoreWatch::strays() const
{
    const std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> found;
    for (const auto& [thread, text] : strayThreads)
        found.push_back(text);
    return found;
}

void CoreWatch::watch()
{
    // The threads are listed again every 20 ms (a listing takes far longer
    // than asking each thread); in between, each is asked again and again.
    auto listed = std::chrono::steady_clock::time_point();
    std::vector<std::pair<pid_t, pid_t>> threads; // process, thread
    while (running.load(std::memory_order_relaxed)) {
        if (std::chrono::steady_clock::now() - listed > std::chrono::milliseconds(20)) {
            listed = std::chrono::steady_clock::now();
            threads.clear();
            for (const auto process : withDescendants(webViewPrograms()))
                for (const auto thread : threadsOf(process))
                    threads.emplace_back(process, thread);
        }
        for (const auto& [process, thread] : threads) {
            cpu_set_t cores;
            CPU_ZERO(&cores);
            // Fails for a thread that ended since the listing, which is then skipped.
            if (sched_getaffinity(thread, sizeof cores, &cores) != 0)
                continue;
            // The thread's cores less the host's: with host cores 0 and 1, a thread allowed on 1
            // and 2 leaves 2 and is kept, while one allowed on 1 alone is not.
            cpu_set_t outside;
            CPU_ZERO(&outside);
            for (std::size_t core = 0; core < CPU_SETSIZE; ++core)
                if (CPU_ISSET(core, &cores) && !CPU_ISSET(core, &host))
                    CPU_SET(core, &outside);
            if (CPU_COUNT(&outside) == 0)
                continue;
            const std::lock_guard<std::mutex> hold(lock);
            if (strayThreads.count(thread) != 0)
                continue;
            PageProcess p;
            PageProcess t;
            readStat(process, p);
            // /proc/<id>/stat can be opened with a thread's id too, though listing /proc does not
            // show it. If a read fails, the name stays empty and the stray is still recorded.
            readStat(thread, t);
            strayThreads[thread] = p.name + " (" + std::to_string(process) + "), thread " + t.name + " (" +
                                   std::to_string(thread) + "): cores " + coreList(cores);
        }
        // Yields instead of sleeping, to keep the gaps short in which a brief change of cores
        // would go unseen.
        std::this_thread::yield();
    }
}

bool StoppedPage::stop(const std::set<pid_t>& processes)
{
    bool any = false;
    for (const auto pid : processes)
        if (pid > 0) { // never 0 or -1: kill() would take them for a group, or every process
            // Set for a process stopped earlier as well, which gets no second signal.
            any = true;
            if (stopped.insert(pid).second)
                ::kill(pid, SIGSTOP);
        }
    return any;
}

void StoppedPage::resume()
{
    for (const auto pid : stopped)
        ::kill(pid, SIGCONT);
    // Emptied so that a later resume(), the destructor's included, signals none of them again.
    stopped.clear();
}

} // namespace vst3host
