#include "runtime/Engine.h"
#include "testsupport/AudioBlock.h"
#include "testsupport/SchedulingPatcher.h"

#include <benchmark/benchmark.h>

#include <memory>

// The engine's own cost per block at 48 kHz with 512-frame blocks. The
// counter "realtime_pct" is the share of the block's real-time duration
// (10.67 ms) the block took: targets are below 0.05 % with the null patcher
// and below 0.2 % with 50 events per block. The value is printed with SI
// prefixes ("1.1m" reads 0.0011 %).

namespace {

constexpr double kRate = 48000.0;
constexpr PRT::Index kFrames = 512;
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kRate;

void reportRealtimeShare(benchmark::State& state)
{
    // seconds / (iterations x block seconds) x 100
    state.counters["realtime_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs 512-frame blocks through an engine with the given patcher installed
// (none: the null patcher).
void runEngineBlocks(benchmark::State& state, std::unique_ptr<PRT::PatcherInterface> patcher)
{
    PRT::Engine engine;
    if (patcher)
        engine.installPatcher(std::move(patcher));
    engine.prepareToProcess(kRate, kFrames);
    testsupport::AudioBlock block(2, kFrames);
    for (auto _ : state) {
        engine.process(nullptr, 0, block.outputs(), 2, kFrames);
        benchmark::ClobberMemory();
    }
    reportRealtimeShare(state);
}

void BM_EngineBlockNullPatcher(benchmark::State& state) { runEngineBlocks(state, nullptr); }
BENCHMARK(BM_EngineBlockNullPatcher);

void BM_EngineBlockFiftyEvents(benchmark::State& state)
{
    runEngineBlocks(state, std::make_unique<testsupport::SchedulingPatcher>(50));
}
BENCHMARK(BM_EngineBlockFiftyEvents);

} // namespace
