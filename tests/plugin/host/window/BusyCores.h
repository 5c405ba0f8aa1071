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
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/types.h>

namespace vst3host {

// Every thread of the given processes held to `cores` while the object
// lives; each thread then gets back the cores it had (one started meanwhile,
// those of its process's first thread).
class HeldThreads
{
public:
    HeldThreads(const std::set<pid_t>& processes, const cpu_set_t& cores);
    ~HeldThreads();
    HeldThreads(const HeldThreads&) = delete;
    HeldThreads& operator=(const HeldThreads&) = delete;

private:
    std::set<pid_t> held;
    std::map<pid_t, cpu_set_t> previous; // the cores of each thread before, by thread id
};

// A thread spinning on each of `cores` while the object lives.
class SpinningThreads
{
public:
    explicit SpinningThreads(const cpu_set_t& cores);
    ~SpinningThreads();
    SpinningThreads(const SpinningThreads&) = delete;
    SpinningThreads& operator=(const SpinningThreads&) = delete;

private:
    std::atomic<bool> spinning{true};
    std::vector<std::thread> spinners;
};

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
    std::string coreList;
    // Declared in this order so that the spinning stops before the threads
    // get their cores back.
    std::unique_ptr<HeldThreads> held;
    std::unique_ptr<SpinningThreads> spinners;
};

} // namespace vst3host
