/*
 * Narrows the CPU affinity of whole processes and then loads the cores they are left with. The
 * constructor picks the cores, moves the existing threads onto them through HeldThreads, and only
 * then starts the spinners, which are therefore never recorded among the threads to restore.
 * Teardown runs the other way, spinners joined first.
 */
#include "BusyCores.h"

#include "PageProcesses.h"

#include <filesystem>

#include <pthread.h>
#include <unistd.h>

namespace vst3host {
BusyCores::BusyCores(int count, const std::set<pid_t>& processes)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    std::vector<std::size_t> chosen;
    // Takes the lowest-numbered allowed cores: with 2, 3 and 6 allowed and a count of 2, coreList
    // becomes "2,3". Fewer allowed than asked for means all of them are used.
    for (std::size_t core = 0; core < CPU_SETSIZE && static_cast<int>(chosen.size()) < count; ++core)
        if (CPU_ISSET(core, &allowed))
            chosen.push_back(core);
    if (chosen.empty())
        return;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    for (const auto core : chosen) {
        CPU_SET(core, &cores);
        if (!coreList.empty())
            coreList += ',';
        coreList += std::to_string(core);
    }

    // Every thread of this process and of the others, held to those cores,
    // and a spinning thread on each.
    std::set<pid_t> heldProcesses = processes;
    heldProcesses.insert(::getpid());
    held = std::make_unique<HeldThreads>(heldProcesses, cores);
    spinners = std::make_unique<SpinningThreads>(cores);
}

BusyCores::~BusyCores() = default;

HeldThreads::HeldThreads(const std::set<pid_t>& processes, const cpu_set_t& cores) : held(processes)
{
    for (const auto process : held)
        for (const auto thread : threadsOf(process)) {
            cpu_set_t before;
            CPU_ZERO(&before);
            if (sched_getaffinity(thread, sizeof before, &before) == 0 &&
                sched_setaffinity(thread, sizeof cores, &cores) == 0)
                previous.emplace(thread, before);
        }
}

HeldThreads::~HeldThreads()
{
    for (const auto process : held)
        for (const auto thread : threadsOf(process)) {
            auto found = previous.find(thread);
            // A thread started while held inherited the narrowed mask and has no entry; its
            // process's first thread, whose id equals the process id, supplies one.
            if (found == previous.end())
                found = previous.find(process);
            if (found != previous.end())
                sched_setaffinity(thread, sizeof found->second, &found->second);
        }
}

SpinningThreads::SpinningThreads(const cpu_set_t& cores)
{
    for (std::size_t core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &cores))
            spinners.emplace_back([this, core] {
                // Pinned to a single core, since the inherited mask would let two spinners share
                // one and leave another idle.
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(core, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                volatile unsigned long long turns = 0;
                while (spinning.load(std::memory_order_relaxed))
                    turns = turns + 1;
            });
}

SpinningThreads::~SpinningThreads()
{
    // Cleared before the joins, which would otherwise wait forever.
    spinning = false;
    for (auto& spinner : spinners)
        spinner.join();
}

} // namespace vst3host
