// The plug-in as a host sees it: the VST3 bundle loaded through its entry
// points with JUCE's VST3 hosting (as tests/plugin/host's vst3_test_host loads
// it), stereo white noise copied into the host buffer before every block, and
// optionally a second plug-in's worth of memory traffic between blocks (the
// caches then hold other data when the block starts, as on a host's audio
// thread that runs other plug-ins). Only the processBlock call is timed
// (manual time); "rtf" is processing time over audio time at 48 kHz. The
// "Paced" forms run one block per period of real time and sleep in between,
// as a host's audio thread does, instead of back to back.
// plugin_bench's BM_ProcessorHostLike runs the same load on the processor
// linked directly, without the VST3 layers, for comparison.
//
// "heap_calls_per_block" counts the malloc, calloc and realloc calls made on
// the audio thread inside processBlock (JUCE's VST3 hosting, JUCE's VST3
// client in the bundle, the plug-in), per block. The blocks run on the thread
// that loaded the plug-in, so what a thread's first use of something costs
// falls before the count (vst3_state_tests counts a new audio thread from its
// first block). The four calls a run counts are JUCE's VST3 hosting's: its
// buffer mapper's lists of channel pointers grow in the first block.
//
// The bundle is the one this build makes; VRB_VST3_BUNDLE names another.
#include "HeapCallCounter.h"
#include "HostedPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

juce::File bundlePath()
{
    if (const char* other = std::getenv("VRB_VST3_BUNDLE"))
        return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(juce::CharPointer_UTF8(other)));
    return juce::File(juce::String(juce::CharPointer_UTF8(VRB_BUILT_VST3_BUNDLE)));
}

void runVst3Block(benchmark::State& state, bool paced)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int frames = static_cast<int>(state.range(0));
    const auto trafficBytes = static_cast<std::size_t>(state.range(1)) * 1024;

    juce::String error;
    auto plugin = vrbbench::loadVst3(bundlePath(), kRate, frames, error);
    if (plugin == nullptr) {
        state.SkipWithError(error.toRawUTF8());
        return;
    }
    vrbbench::pumpMessages(100);

    const int channels = std::max({plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels(), 2});
    juce::AudioBuffer<float> buffer(channels, frames);
    juce::MidiBuffer midi;
    const int length = static_cast<int>(kRate);
    const auto input = vrbbench::noise(2, length, 0.25f, 20240601u);
    vrbbench::CacheTraffic traffic(trafficBytes);

    std::size_t heapCalls = 0;
    const std::size_t blocks = vrbbench::runHostLikeBlocks(
        state, frames, kRate, length, traffic, paced,
        [&](int start) {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, input[static_cast<std::size_t>(ch)].data() + start, frames);
            for (int ch = 2; ch < channels; ++ch)
                buffer.clear(ch, 0, frames);
            midi.clear();
        },
        [&] {
            vrbbench::ScopedHeapCallCount count;
            plugin->processBlock(buffer, midi);
            heapCalls += count.calls();
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
            benchmark::ClobberMemory();
        });
    state.counters["heap_calls_per_block"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::size_t>(blocks, 1));

    plugin->releaseResources();
    plugin.reset();
    vrbbench::pumpMessages(20);
}
void BM_Vst3Block(benchmark::State& state) { runVst3Block(state, false); }
BENCHMARK(BM_Vst3Block)->ArgNames({"host_frames", "traffic_kb"})->ArgsProduct({{512}, {0, 4096}})->UseManualTime();

// One block per period of real time (10.7 ms at 48 kHz / 512), 500 blocks.
void BM_Vst3BlockPaced(benchmark::State& state) { runVst3Block(state, true); }
BENCHMARK(BM_Vst3BlockPaced)
    ->ArgNames({"host_frames", "traffic_kb"})
    ->ArgsProduct({{512}, {0, 4096}})
    ->Iterations(500)
    ->UseManualTime();

} // namespace
