// Loading the largest embedded HRIR set (192 kHz: 710 directions of 558
// taps) as the renderer does once per sample-rate change, on the preparing
// thread: readbin with its unscrambling, normalisation and checks, and each
// of the two costly stages alone.

#include <benchmark/benchmark.h>

#include <span>

#include "ferrix/hrirtools"
#include "resources/NamedResources.h"

namespace {

std::span<const char> set192k()
{
    int size = 0;
    const char* bytes = getNamedResource("hrtf_music_hd_192000_bino", size);
    return {bytes, bytes == nullptr ? 0 : std::size_t(size)};
}

void BM_HrirSetRead192k(benchmark::State& state)
{
    const std::span<const char> bytes = set192k();
    for (auto _ : state) {
        ferrix::hrirtools<float> set(bytes);
        benchmark::DoNotOptimize(set.left.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_HrirSetRead192k)->Unit(benchmark::kMillisecond);

void BM_HrirSetUnscramble192k(benchmark::State& state)
{
    const ferrix::hrirtools<float> read(set192k());
    ferrix::hrirtools<float> set = read;
    for (auto _ : state) {
        set.crypto();
        benchmark::DoNotOptimize(set.left.data());
    }
}
BENCHMARK(BM_HrirSetUnscramble192k)->Unit(benchmark::kMillisecond);

void BM_HrirSetCheck192k(benchmark::State& state)
{
    const ferrix::hrirtools<float> set(set192k());
    for (auto _ : state)
        set.checkdata();
}
BENCHMARK(BM_HrirSetCheck192k)->Unit(benchmark::kMillisecond);

} // namespace
