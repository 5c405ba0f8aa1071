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

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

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
