#include "PageProcesses.h"

#include <csignal>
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
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    into.pid = pid;
    into.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    // Fields from the state on: state(0) ppid(1) ... utime(11) stime(12).
    if (fields.size() < 13)
        return false;
    into.state = fields[0].empty() ? '?' : fields[0][0];
    into.parent = static_cast<pid_t>(std::stol(fields[1]));
    into.cpuTicks = std::stoull(fields[11]) + std::stoull(fields[12]);
    return true;
}

} // namespace

std::vector<PageProcess> listProcesses()
{
    std::vector<PageProcess> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        PageProcess p;
        if (readStat(static_cast<pid_t>(std::stol(name)), p) && p.state != 'Z' && p.state != 'X')
            processes.push_back(p);
    }
    return processes;
}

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

std::set<pid_t> withDescendants(const std::set<pid_t>& roots)
{
    const auto processes = listProcesses();
    std::set<pid_t> found;
    for (const auto& p : processes)
        if (roots.count(p.pid) != 0)
            found.insert(p.pid);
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
            if (!(fields >> key >> kilobytes >> unit))
                continue;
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
    std::map<pid_t, std::string> names;
    for (const auto& p : listProcesses())
        names[p.pid] = p.name;
    std::string text;
    for (const auto pid : pids)
        text += (text.empty() ? "" : ", ") + (names.count(pid) != 0 ? names[pid] : std::string("?")) + " (" +
                std::to_string(pid) + ")";
    return text.empty() ? "none" : text;
}

bool StoppedPage::stop(const std::set<pid_t>& processes)
{
    for (const auto pid : processes)
        if (stopped.insert(pid).second)
            ::kill(pid, SIGSTOP);
    return !processes.empty();
}

void StoppedPage::resume()
{
    for (const auto pid : stopped)
        ::kill(pid, SIGCONT);
    stopped.clear();
}

} // namespace vst3host
