// Whole patch per block: the top level with its children, at three rates and
// three block sizes, and at 192 kHz with 64-frame blocks. "rtf" is
// processing time over audio time (0.002 = 0.2 %).
#include "PatchBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

void BM_WholePatchBlock(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const auto n = static_cast<PRT::Index>(state.range(1));
    testsupport::FakeEngine engine;
    auto top = patchbench::startedTopLevel(engine, rate, n);
    top->setParameterValue(VRB::prtmain::Predelay_Std, 120, 0);

    patchbench::StereoBlock io(n);
    const double blockMs = static_cast<double>(n) * 1000.0 / rate;
    for (auto _ : state) {
        top->process(io.ins, 2, io.outs, 4, n);
        engine.now += blockMs;
        benchmark::DoNotOptimize(io.o0.data());
        benchmark::ClobberMemory();
    }
    // Seconds of processing per second of audio.
    state.counters["rtf"] = benchmark::Counter(
        static_cast<double>(n) / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholePatchBlock)
    ->ArgNames({"rate", "frames"})
    ->ArgsProduct({{44100, 48000, 96000}, {64, 512, 2048}})
    ->Args({192000, 64});

} // namespace

#include "patch/PatcherDescription.h"
#include "runtime/CoreObject.h"
#include "runtime/PatchStateJson.h"

#include <string>

namespace {

// The whole patch on the core object at 48 kHz, 32-bit float in and out: a
// parameter change before every block and a Sphere change every 100 blocks,
// as a host automating the plug-in would send them.
void BM_CoreObjectWithChanges(benchmark::State& state)
{
    const auto n = static_cast<PRT::Index>(state.range(0));
    constexpr double rate = 48000;
    PRT::CoreObject core(nullptr, std::make_unique<VRB::prtmain>());
    // The factory Default, as the processor applies it first: it selects the
    // lite sphere table, which Sphere_Lite then drives.
    PRT::NamedPresetList presets;
    PRT::parseNamedPresets(std::string(VRB::factoryPresetsText()), presets);
    for (const auto& entry : presets)
        if (entry != nullptr && entry->name == "Factory/Default" && entry->preset != nullptr) {
            auto copy = std::make_unique<PRT::PatcherState>();
            PRT::copyPatcherState(*entry->preset, *copy);
            core.applyPreset(std::move(copy));
        }
    core.prepareToProcess(rate, n);
    std::vector<float> left(n), right(n), o0(n), o1(n), o2(n), o3(n);
    for (PRT::Index i = 0; i < n; ++i) {
        left[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        right[i] = static_cast<float>(std::cos(0.013 * static_cast<double>(i)));
    }
    const float* ins[] = {left.data(), right.data()};
    float* outs[] = {o0.data(), o1.data(), o2.data(), o3.data()};
    core.process(ins, 2, outs, 4, n); // start-up
    std::uint64_t block = 0;
    for (auto _ : state) {
        core.setParameterValue(VRB::prtmain::Decay, static_cast<double>(block % 100));
        if (block % 100 == 0)
            core.setParameterValue(VRB::prtmain::Sphere_Lite, static_cast<double>((block / 100) % 2));
        core.process(ins, 2, outs, 4, n);
        ++block;
        benchmark::DoNotOptimize(o0.data());
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter(
        static_cast<double>(n) / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CoreObjectWithChanges)->ArgName("frames")->Arg(64)->Arg(512)->Arg(2048);

} // namespace
