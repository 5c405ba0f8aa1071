// Side by side in one process: the plug-in's VST3 bundle and a peer reverb
// (Dragonfly Hall, through its installed LV2 binary), loaded as a host loads
// them (JUCE's VST3 and LV2 hosting), fed the same stereo noise at the same
// rate and block size for the same number of blocks, in alternating rounds
// on whatever core the program runs on (pin it with taskset). Prints each
// round, each plug-in's share of real time (processing time over audio time,
// best and median of the rounds) and the ratio ours / peer.
//
// With --host-like the blocks meet what a host's audio thread gives them in
// a session: one block per period of real time (the thread sleeps in
// between, so whatever else runs on the core runs then), and before each
// block the memory traffic of the session's other plug-ins (--traffic-kb,
// vrbbench::CacheTraffic), so that each block starts on caches that hold
// other data. The ratio then comes close to what a host's own per-plug-in
// timing shows in such a session (README, "Cost").
//
//   peers_bench <ours.vst3> [--peer URI] [--rate HZ] [--block N] [--blocks N] [--rounds N]
//               [--host-like] [--traffic-kb N]
//
// Exit status 1 when a plug-in cannot be loaded or either one's output is
// silent or not finite (a silent plug-in's time would compare nothing).

#include "HostedPlugin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

struct Options {
    juce::String bundle;
    juce::String peer = "https://github.com/michaelwillis/dragonfly-reverb";
    juce::String peerName = "Dragonfly Hall";
    double rate = 48000.0;
    int block = 512;
    int blocks = 938; // 10 s at 48 kHz / 512
    int rounds = 7;
    bool hostLike = false;
    // The other plug-ins of a session of five (two reverbs, a renderer and a
    // small effect besides the two measured): about 2 MiB of data each.
    int trafficKb = 8192;
};

void printUsage()
{
    std::cout << "usage: peers_bench <ours.vst3> [options]\n"
                 "  --peer URI     the peer's LV2 URI (default Dragonfly Hall: "
                 "https://github.com/michaelwillis/dragonfly-reverb)\n"
                 "  --peer-name S  the peer's name in the printout (default \"Dragonfly Hall\")\n"
                 "  --rate HZ      sample rate (default 48000)\n"
                 "  --block N      host block size (default 512)\n"
                 "  --blocks N     blocks per plug-in and round (default 938, 10 s at 48 kHz / 512)\n"
                 "  --rounds N     alternating rounds; best and median are reported (default 7)\n"
                 "  --host-like    blocks paced in real time with other plug-ins' memory traffic before each\n"
                 "  --traffic-kb N that traffic in KiB with --host-like (default 8192: four other plug-ins)\n";
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const juce::String arg(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--peer" && hasValue)
            o.peer = argv[++i];
        else if (arg == "--peer-name" && hasValue)
            o.peerName = argv[++i];
        else if (arg == "--rate" && hasValue)
            o.rate = juce::String(argv[++i]).getDoubleValue();
        else if (arg == "--block" && hasValue)
            o.block = juce::String(argv[++i]).getIntValue();
        else if (arg == "--blocks" && hasValue)
            o.blocks = juce::String(argv[++i]).getIntValue();
        else if (arg == "--rounds" && hasValue)
            o.rounds = juce::String(argv[++i]).getIntValue();
        else if (arg == "--host-like")
            o.hostLike = true;
        else if (arg == "--traffic-kb" && hasValue)
            o.trafficKb = juce::String(argv[++i]).getIntValue();
        else if (!arg.startsWith("--") && o.bundle.isEmpty())
            o.bundle = juce::String(juce::CharPointer_UTF8(argv[i]));
        else
            return false;
    }
    return o.bundle.isNotEmpty() && o.rate > 0.0 && o.block > 0 && o.blocks > 0 && o.rounds > 0 && o.trafficKb >= 0;
}

// One plug-in under measurement: its instance, its host buffer and what it
// has put out so far (to check that it made sound).
struct Contender {
    explicit Contender(juce::String displayName) : name(std::move(displayName)) {}

    juce::String name;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<double> shares;
    double outputEnergy = 0.0;
    bool finite = true;

    void prepareBuffer(int block)
    {
        const int channels = std::max({instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(), 2});
        buffer.setSize(channels, block);
    }

    // Processes `blocks` blocks of `input` in place, the way a host does: the
    // input copied into the host buffer, the block processed, the output read.
    // With `session`, each block waits for its period of real time at `rate`
    // and the session's other plug-ins' traffic runs before it. Returns the
    // seconds spent in processBlock alone.
    double run(const std::vector<std::vector<float>>& input, int block, int blocks, double rate = 0.0,
               vrbbench::CacheTraffic* session = nullptr)
    {
        using Clock = std::chrono::steady_clock;
        Clock::duration spent{};
        const int length = static_cast<int>(input[0].size());
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(rate > 0.0 ? block / rate : 0.0));
        auto deadline = Clock::now();
        for (int b = 0; b < blocks; ++b) {
            if (session != nullptr) {
                deadline += period;
                std::this_thread::sleep_until(deadline);
                session->run();
            }
            const int start = (b * block) % (length - block + 1);
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, input[static_cast<std::size_t>(ch)].data() + start, block);
            midi.clear();
            const auto begin = Clock::now();
            instance->processBlock(buffer, midi);
            spent += Clock::now() - begin;
            for (int ch = 0; ch < 2; ++ch) {
                const float* out = buffer.getReadPointer(ch);
                for (int i = 0; i < block; ++i) {
                    finite = finite && std::isfinite(out[i]);
                    outputEnergy += double(out[i]) * double(out[i]);
                }
            }
        }
        return std::chrono::duration<double>(spent).count();
    }
};

// The number of cores this process may run on (0 when it cannot be read).
int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

double best(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

juce::String percent(double share) { return juce::String(100.0 * share, 2) + " %"; }

int run(const Options& o)
{
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(o.bundle);
    Contender ours("Vellumor Reverb Lite (VST3)"), peer(o.peerName + " (LV2)");
    juce::String error;
    ours.instance = vrbbench::loadVst3(bundle, o.rate, o.block, error);
    if (ours.instance == nullptr) {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    peer.instance = vrbbench::loadLv2(o.peer, o.rate, o.block, error);
    if (peer.instance == nullptr) {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    // What either plug-in posts to the message thread while preparing is
    // delivered before the clock starts.
    vrbbench::pumpMessages(200);
    ours.prepareBuffer(o.block);
    peer.prepareBuffer(o.block);

    // -12 dBFS peak white noise, 10 s, the same for both and every round.
    const auto input = vrbbench::noise(2, static_cast<int>(10.0 * o.rate), 0.25f, 20240601u);
    const double audioSeconds = double(o.blocks) * o.block / o.rate;
    std::cout << "side by side at " << o.rate << " Hz, " << o.block << "-frame blocks, " << o.blocks << " blocks ("
              << juce::String(audioSeconds, 2) << " s of audio) per plug-in and round, " << o.rounds
              << " alternating rounds\n";
    if (o.hostLike)
        std::cout << "  host-like: one block per period of real time, " << o.trafficKb
                  << " KiB of other plug-ins' memory traffic before each block\n";
    std::cout << "  ours: " << ours.instance->getName() << " from " << bundle.getFullPathName() << "\n"
              << "  peer: " << peer.instance->getName() << " (" << o.peer << ")\n";
    if (const int cores = allowedCores(); cores != 1)
        std::cout << "  note: the process may run on " << cores
                  << " cores; pin it to one (taskset -c N) so that both run where the other ran\n";

    // Both warm up (caches, first allocations) before anything is measured.
    ours.run(input, o.block, o.blocks / 4 + 1);
    peer.run(input, o.block, o.blocks / 4 + 1);
    vrbbench::CacheTraffic traffic(o.hostLike ? static_cast<std::size_t>(o.trafficKb) * 1024 : 0);
    vrbbench::CacheTraffic* session = o.hostLike ? &traffic : nullptr;

    for (int r = 0; r < o.rounds; ++r) {
        // Alternate who goes first, so neither always inherits the other's
        // cache state or a machine-load swing at the start of a round.
        Contender& first = r % 2 == 0 ? ours : peer;
        Contender& second = r % 2 == 0 ? peer : ours;
        first.shares.push_back(first.run(input, o.block, o.blocks, o.rate, session) / audioSeconds);
        second.shares.push_back(second.run(input, o.block, o.blocks, o.rate, session) / audioSeconds);
        std::cout << "round " << (r + 1) << ": ours " << percent(ours.shares.back()) << ", peer "
                  << percent(peer.shares.back()) << ", ratio "
                  << juce::String(ours.shares.back() / peer.shares.back(), 2) << "\n";
    }

    int failures = 0;
    for (const Contender* c : {&ours, &peer}) {
        if (!c->finite) {
            std::cout << "FAILED: " << c->name << " put out a sample that is not finite\n";
            ++failures;
        }
        if (c->outputEnergy == 0.0) {
            std::cout << "FAILED: " << c->name << " is SILENT: every output sample is zero\n";
            ++failures;
        }
    }

    std::cout << "share of real time (best / median of " << o.rounds << "):\n"
              << "  " << ours.name << ": " << percent(best(ours.shares)) << " / " << percent(median(ours.shares))
              << "\n"
              << "  " << peer.name << ": " << percent(best(peer.shares)) << " / " << percent(median(peer.shares))
              << "\n"
              << "ratio ours / " << o.peerName << ": " << juce::String(best(ours.shares) / best(peer.shares), 2)
              << " (best), " << juce::String(median(ours.shares) / median(peer.shares), 2) << " (median)\n";

    ours.instance->releaseResources();
    peer.instance->releaseResources();
    ours.instance.reset();
    peer.instance.reset();
    vrbbench::pumpMessages(50);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        printUsage();
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    return run(options);
}
