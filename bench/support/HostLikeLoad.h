// What a host puts around a plug-in's block, for the benchmarks that measure
// the plug-in as a host sees it: the same white noise for every program and
// run, and the memory traffic of other plug-ins between two blocks. Plain
// C++, header only, so that programs with and without JUCE share it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vrbbench {

// White noise, uniform in [-amplitude, amplitude], one vector per channel,
// from a fixed seed (std::mt19937 is the same on every platform; the
// distribution is written out so that the samples are too).
inline std::vector<std::vector<float>> noise(int channels, int frames, float amplitude, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels),
                                        std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& channel : out)
        for (auto& sample : channel)
            sample = amplitude * (2.0f * static_cast<float>(random() >> 8) / 16777216.0f - 1.0f);
    return out;
}

// A second plug-in's worth of memory traffic: reads and writes one byte in
// every 64-byte cache line of its own buffer, so that between two blocks of
// the plug-in under test the caches hold other data, as on a host's audio
// thread that runs other plug-ins. Allocates once, in the constructor.
class CacheTraffic {
public:
    explicit CacheTraffic(std::size_t bytes) : memory(bytes, 1) {}

    void run() noexcept
    {
        constexpr std::size_t line = 64;
        unsigned char acc = sink;
        for (std::size_t i = 0; i < memory.size(); i += line) {
            acc = static_cast<unsigned char>(acc + memory[i]);
            memory[i] = acc;
        }
        sink = acc;
    }

    std::size_t bytes() const noexcept { return memory.size(); }

private:
    std::vector<unsigned char> memory;
    unsigned char sink = 0;
};

// The counters of a benchmark that times each block itself: "rtf" is the
// mean share of real time (processing time over the audio time of a block of
// `blockSeconds`), "rtf_median" and "rtf_min" the median and the fastest
// block's. The mean carries the slow blocks (a cold cache, a preemption); the
// minimum is the block's cost with everything in its favour. Sorts `seconds`.
template <typename State>
void setBlockShares(State& state, std::vector<double>& seconds, double blockSeconds)
{
    if (seconds.empty())
        return;
    double sum = 0.0;
    for (double s : seconds)
        sum += s;
    std::sort(seconds.begin(), seconds.end());
    state.counters["rtf"] = sum / static_cast<double>(seconds.size()) / blockSeconds;
    state.counters["rtf_median"] = seconds[seconds.size() / 2] / blockSeconds;
    state.counters["rtf_min"] = seconds.front() / blockSeconds;
}

// The blocks of a benchmark that measures the plug-in as a host sees it:
// before each block, `input` (two channels of at least `frames` samples,
// read from a moving start) is copied into the first two channels of
// `buffer` by `copyIn(start)`, then, with `traffic` non-empty, the traffic
// runs; `process()` is the block and alone is timed (manual time). Paced, one
// block runs per period of real time and the thread sleeps in between, as a
// host's audio thread does (the core is idle most of the time, as in a
// session). Sets the block shares at `rate` and returns the block count.
template <typename State, typename CopyIn, typename Process>
std::size_t runHostLikeBlocks(State& state, int frames, double rate, int inputLength, CacheTraffic& traffic, bool paced,
                              CopyIn copyIn, Process process)
{
    const auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(frames / rate));
    auto deadline = std::chrono::steady_clock::now();
    std::vector<double> blockSeconds;
    blockSeconds.reserve(1 << 16);
    int start = 0;
    for (auto _ : state) {
        if (paced) {
            deadline += period;
            std::this_thread::sleep_until(deadline);
        }
        if (traffic.bytes() > 0)
            traffic.run();
        copyIn(start);
        const auto begin = std::chrono::steady_clock::now();
        process();
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(seconds);
        blockSeconds.push_back(seconds);
        start = (start + frames) % (inputLength - frames + 1);
    }
    const std::size_t blocks = blockSeconds.size();
    setBlockShares(state, blockSeconds, frames / rate);
    return blocks;
}

// The memory a stretch of code touches, at page granularity (Linux): start()
// clears the accessed bits of every page of the process, stop() sums the
// "Referenced" lines of /proc/self/smaps, split into data (anonymous memory:
// heap, stacks, private writes) and code and read-only files (file-backed
// mappings). Counts reads and writes alike; a page touched once counts
// whole. Reading smaps touches a few pages of its own (the 64 KiB buffer,
// made once here). Both return false when /proc cannot be used.
class TouchedPages {
public:
    TouchedPages() : text(1 << 16) {}

    bool start() const
    {
        const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, "1", 1) == 1;
        ::close(fd);
        return ok;
    }

    bool stop(std::size_t& dataKiB, std::size_t& fileKiB)
    {
        dataKiB = 0;
        fileKiB = 0;
        const int fd = ::open("/proc/self/smaps", O_RDONLY);
        if (fd < 0)
            return false;
        std::size_t held = 0;
        bool fileBacked = false;
        for (;;) {
            const auto got = ::read(fd, text.data() + held, text.size() - held - 1);
            if (got <= 0)
                break;
            held += static_cast<std::size_t>(got);
            text[held] = '\0';
            char* line = text.data();
            while (char* end = std::strchr(line, '\n')) {
                *end = '\0';
                // A mapping's header line: "start-end perms offset dev inode [path]";
                // the inode (fifth field) is 0 for anonymous memory.
                if (isHeader(line))
                    fileBacked = inodeOf(line) != 0;
                else if (std::strncmp(line, "Referenced:", 11) == 0)
                    (fileBacked ? fileKiB : dataKiB) += std::strtoul(line + 11, nullptr, 10);
                line = end + 1;
            }
            held = static_cast<std::size_t>(text.data() + held - line);
            std::memmove(text.data(), line, held);
        }
        ::close(fd);
        return true;
    }

private:
    static bool isHeader(const char* line)
    {
        // Header lines start with a hexadecimal address range.
        const char* p = line;
        while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))
            ++p;
        return p != line && *p == '-';
    }

    static unsigned long inodeOf(const char* line)
    {
        const char* p = line;
        for (int field = 0; field < 4 && p != nullptr; ++field) {
            p = std::strchr(p, ' ');
            if (p != nullptr)
                while (*p == ' ')
                    ++p;
        }
        return p == nullptr ? 0 : std::strtoul(p, nullptr, 10);
    }

    std::vector<char> text;
};

} // namespace vrbbench
