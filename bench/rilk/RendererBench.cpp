// The renderer "RILK" with the embedded HRIR sets: six noise inputs, the six
// stored source positions, one block per iteration. "rtf" is processing time
// over the block's audio time (0.01 = 1 %).
#include "rilk/RendererShell.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

namespace {

void BM_RendererBlock(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    const auto frames = static_cast<PRT::Index>(state.range(1));
    VRB::PRTSubpatcher_RILK renderer;
    renderer.initialize();
    renderer.setUpObjects();
    renderer.prepareToProcess(rate, frames, false);

    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::vector<std::vector<double>> inputs(6, std::vector<double>(frames)), outputs = inputs;
    for (auto& channel : inputs)
        for (double& v : channel)
            v = noise(random);
    const double* in[6];
    double* out[6];
    for (std::size_t c = 0; c < 6; ++c) {
        in[c] = inputs[c].data();
        out[c] = outputs[c].data();
    }
    for (auto _ : state) {
        renderer.process(in, 6, out, 6, frames);
        benchmark::DoNotOptimize(outputs[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(frames) / rate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RendererBlock)
    ->ArgNames({"rate", "frames"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {64, 512, 2048}});

} // namespace
