#pragma once

// A machine whose cores are busy, as a user's is while a build or another
// program runs: this host process and the given processes (the page's) are
// held to `count` of the cores this process may use, each of which runs a
// thread that spins for as long as the object lives (as `taskset -c 0,1`
// for the host with a `yes > /dev/null` on each of those cores). On
// destruction the spinning stops and every thread that is still there gets
// back the cores it had.

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/types.h>

namespace vst3host {

class BusyCores
{
public:
    BusyCores(int count, const std::set<pid_t>& processes);
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    // The cores used, as "0,1"; empty when none could be.
    const std::string& cores() const { return coreList; }

private:
    std::atomic<bool> spinning{true};
    std::vector<std::thread> spinners;
    std::set<pid_t> held;                // the processes held
    std::map<pid_t, cpu_set_t> previous; // the cores of each thread before, by thread id
    std::string coreList;
};

} // namespace vst3host
