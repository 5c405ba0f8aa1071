#include "runtime/CoreObject.h"

#include <benchmark/benchmark.h>

#include <vector>

// The core object's float path per 512-frame block at 48 kHz with the null
// patcher: widening, the engine's block and rounding back, with 2 inputs and
// the given number of outputs. Compare with the engine's own block cost.

namespace {

void BM_CoreObjectFloatBlock(benchmark::State& state)
{
    constexpr PRT::Index frames = 512;
    const auto outputsCount = static_cast<std::size_t>(state.range(0));
    PRT::CoreObject core;
    core.prepareToProcess(48000, frames);
    std::vector<std::vector<float>> in(2, std::vector<float>(frames, 0.25f));
    std::vector<std::vector<float>> out(outputsCount, std::vector<float>(frames));
    std::vector<const float*> inputs{in[0].data(), in[1].data()};
    std::vector<float*> outputs;
    for (auto& c : out)
        outputs.push_back(c.data());
    for (auto _ : state) {
        core.process(inputs.data(), 2, outputs.data(), outputsCount, frames);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_channel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(2 + outputsCount) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CoreObjectFloatBlock)->Arg(2)->Arg(4);

} // namespace
