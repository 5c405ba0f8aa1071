// The processor's audio block with the real patch at 48 kHz, for host blocks
// of 64, 480, 512 and 1024 frames, next to the core object's own process at
// the internal block size the processor runs it with (64, 512, 512, 1024).
// What the processor adds (working buffer, block adapter, float conversion,
// meters while an editor is open) is the difference in "rtf", processing time
// over audio time. "editor" 1 runs the level meters as with an editor open.
// The host buffer is processed in place block after block, as a host does.
#include "plugin/VRBAudioProcessor.h"

#include "patch/prtmain.h"
#include "plugin/core/audio/BlockSizeAdapter.h"
#include "runtime/CoreObject.h"

#include "HostLikeLoad.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

void setRealTimeFactor(benchmark::State& state, int frames)
{
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(frames) / kRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ProcessorBlock(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int frames = static_cast<int>(state.range(0));
    std::unique_ptr<VRBAudioProcessor> processor{dynamic_cast<VRBAudioProcessor*>(createPluginFilter())};
    processor->prepareToPlay(kRate, frames);
    if (state.range(1) != 0)
        processor->editorOpened();

    juce::AudioBuffer<float> buffer(2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(ch, i, 0.3f * std::sin(0.01f * static_cast<float>(i * (ch + 1))));
    juce::MidiBuffer midi;
    for (auto _ : state) {
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    setRealTimeFactor(state, frames);
}
BENCHMARK(BM_ProcessorBlock)->ArgNames({"host_frames", "editor"})->ArgsProduct({{64, 480, 512, 1024}, {0, 1}});

// The processor under the load host_bench's BM_Vst3Block puts around the
// VST3: the same noise copied into the host buffer before every block and,
// with traffic_kb above 0, that much memory traffic between blocks; only
// processBlock is timed. The difference to BM_Vst3Block is what the VST3
// layers (JUCE's VST3 client and hosting) add; the difference to
// BM_ProcessorBlock is what the input and the caches add. The "Paced" form
// runs one block per period of real time and sleeps in between, as a host's
// audio thread does.
void runProcessorHostLike(benchmark::State& state, bool paced)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int frames = static_cast<int>(state.range(0));
    const auto trafficBytes = static_cast<std::size_t>(state.range(1)) * 1024;
    std::unique_ptr<VRBAudioProcessor> processor{dynamic_cast<VRBAudioProcessor*>(createPluginFilter())};
    processor->prepareToPlay(kRate, frames);

    juce::AudioBuffer<float> buffer(2, frames);
    juce::MidiBuffer midi;
    const int length = static_cast<int>(kRate);
    const auto input = vrbbench::noise(2, length, 0.25f, 20240601u);
    vrbbench::CacheTraffic traffic(trafficBytes);

    vrbbench::runHostLikeBlocks(
        state, frames, kRate, length, traffic, paced,
        [&](int start) {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, input[static_cast<std::size_t>(ch)].data() + start, frames);
        },
        [&] {
            processor->processBlock(buffer, midi);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
            benchmark::ClobberMemory();
        });
}
void BM_ProcessorHostLike(benchmark::State& state) { runProcessorHostLike(state, false); }
BENCHMARK(BM_ProcessorHostLike)
    ->ArgNames({"host_frames", "traffic_kb"})
    ->ArgsProduct({{512}, {0, 4096}})
    ->UseManualTime();

// One block per period of real time (10.7 ms at 48 kHz / 512), 500 blocks.
void BM_ProcessorHostLikePaced(benchmark::State& state) { runProcessorHostLike(state, true); }
BENCHMARK(BM_ProcessorHostLikePaced)
    ->ArgNames({"host_frames", "traffic_kb"})
    ->ArgsProduct({{512}, {0, 4096}})
    ->Iterations(500)
    ->UseManualTime();

// What one block touches: after 50 blocks of noise, each measured block
// clears the accessed bits of the process's pages, runs processBlock and
// counts the pages touched since (see vrbbench::TouchedPages). "data_kib" is
// anonymous memory (the heap with the delay lines, buffers and spectra, and
// the stack), "code_kib" file-backed memory (the program's code and read-only
// data). The time of this benchmark means nothing (reading /proc dominates).
void BM_ProcessorTouchedPages(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int frames = static_cast<int>(state.range(0));
    std::unique_ptr<VRBAudioProcessor> processor{dynamic_cast<VRBAudioProcessor*>(createPluginFilter())};
    processor->prepareToPlay(kRate, frames);

    juce::AudioBuffer<float> buffer(2, frames);
    juce::MidiBuffer midi;
    const int length = static_cast<int>(kRate);
    const auto input = vrbbench::noise(2, length, 0.25f, 20240601u);
    int start = 0;
    const auto next = [&] {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input[static_cast<std::size_t>(ch)].data() + start, frames);
        processor->processBlock(buffer, midi);
        start = (start + frames) % (length - frames + 1);
    };
    for (int i = 0; i < 50; ++i)
        next();

    vrbbench::TouchedPages pages;
    std::size_t data = 0, code = 0, blocks = 0;
    for (auto _ : state) {
        std::size_t d = 0, c = 0;
        if (!pages.start()) {
            state.SkipWithError("/proc/self/clear_refs cannot be written");
            return;
        }
        next();
        if (!pages.stop(d, c)) {
            state.SkipWithError("/proc/self/smaps cannot be read");
            return;
        }
        data += d;
        code += c;
        ++blocks;
    }
    state.counters["data_kib"] = static_cast<double>(data) / static_cast<double>(std::max<std::size_t>(blocks, 1));
    state.counters["code_kib"] = static_cast<double>(code) / static_cast<double>(std::max<std::size_t>(blocks, 1));
}
BENCHMARK(BM_ProcessorTouchedPages)->ArgName("host_frames")->Arg(512)->Iterations(20);

void BM_CoreObjectProcess(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    PRT::CoreObject core(nullptr, std::make_unique<VRB::prtmain>());
    core.prepareToProcess(kRate, static_cast<PRT::Index>(frames));

    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    for (int i = 0; i < frames; ++i) {
        left[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.01f * static_cast<float>(i));
        right[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.02f * static_cast<float>(i));
    }
    std::vector<float> o0(left.size()), o1(left.size()), o2(left.size()), o3(left.size());
    const float* ins[] = {left.data(), right.data()};
    float* outs[] = {o0.data(), o1.data(), o2.data(), o3.data()};
    for (auto _ : state) {
        core.process(ins, 2, outs, 4, static_cast<PRT::Index>(frames));
        benchmark::DoNotOptimize(o0.data());
        benchmark::ClobberMemory();
    }
    setRealTimeFactor(state, frames);
}
BENCHMARK(BM_CoreObjectProcess)->ArgName("internal_frames")->Arg(64)->Arg(512)->Arg(1024);

} // namespace
