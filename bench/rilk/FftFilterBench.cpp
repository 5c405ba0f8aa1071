// The FFT stage: our real FFT (ferrix/realfft) next to kissfft at the same
// size, a forward and an inverse transform in a row; the FFT stage's
// per-row transforms (on our FFT; the wrapper's own cost is the difference
// to the bare transforms); and the transforms of one engine block. "rtf" is
// processing time over the audio time of one 512-sample block at 48 kHz
// (0.01 = 1 %).
#include "ferrix/fftfilt"
#include "ferrix/realfft"

#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace {

using ferrix::matrix;

constexpr double kBlockSeconds = 512.0 / 48000.0;

void reportShareOfBlock(benchmark::State& state)
{
    state.counters["rtf"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<float> signal(std::size_t length)
{
    std::vector<float> values(length);
    for (std::size_t k = 0; k < length; ++k)
        values[k] = static_cast<float>(std::sin(0.01 * static_cast<double>(k)));
    return values;
}

void BM_KissfftForward(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    kiss_fftr_cfg plan = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    std::vector<float> frame = signal(static_cast<std::size_t>(n));
    std::vector<kiss_fft_cpx> bins(static_cast<std::size_t>(n / 2 + 1));
    for (auto _ : state) {
        kiss_fftr(plan, frame.data(), bins.data());
        benchmark::DoNotOptimize(bins.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(plan);
}

// A forward and an inverse transform of one frame, kissfft then ours.
void BM_KissfftPair(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    kiss_fftr_cfg forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    kiss_fftr_cfg inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    std::vector<float> frame = signal(static_cast<std::size_t>(n)), back(static_cast<std::size_t>(n));
    std::vector<kiss_fft_cpx> bins(static_cast<std::size_t>(n / 2 + 1));
    for (auto _ : state) {
        kiss_fftr(forward, frame.data(), bins.data());
        kiss_fftri(inverse, bins.data(), back.data());
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
}

void BM_RealFftPair(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    ferrix::realfft plan;
    plan.init(n);
    std::vector<float> frame = signal(n), back(n);
    std::vector<std::complex<float>> bins(n / 2 + 1);
    for (auto _ : state) {
        plan.forward(frame.data(), bins.data());
        plan.inverse(bins.data(), back.data());
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
}

void BM_FftfiltForwardRow(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::size_t length = static_cast<std::size_t>(n) / 2;
    ferrix::fftfilt filter;
    filter.init(n);
    const std::vector<float> frame = signal(length);
    std::vector<std::complex<float>> bins(static_cast<std::size_t>(n / 2 + 1));
    for (auto _ : state) {
        filter.fftforward(frame.data(), length, bins.data());
        benchmark::DoNotOptimize(bins.data());
        benchmark::ClobberMemory();
    }
}

void BM_KissfftInverse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    kiss_fftr_cfg plan = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    std::vector<kiss_fft_cpx> bins(static_cast<std::size_t>(n / 2 + 1), kiss_fft_cpx{0.5f, 0.25f});
    std::vector<float> frame(static_cast<std::size_t>(n));
    for (auto _ : state) {
        kiss_fftri(plan, bins.data(), frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(plan);
}

void BM_FftfiltBackwardRow(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::size_t length = static_cast<std::size_t>(n) / 2;
    ferrix::fftfilt filter;
    filter.init(n);
    filter.resizeoverlap(1, length);
    const std::vector<std::complex<float>> bins(static_cast<std::size_t>(n / 2 + 1), {0.5f, 0.25f});
    std::vector<float> out(length);
    for (auto _ : state) {
        filter.fftbackward(bins.data(), 0, out.data(), length);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// One engine block at 48 kHz / 512 as the renderer runs it (140-tap HRIRs
// in one partition, transforms of M = 512): two hops of 256 samples, each
// with six source segments forward, the spectral products of six sources
// into four outputs (sources 0-3 into outputs 0/1, 4-5 into 2/3), and four
// inverse transforms handing out 512 samples.
void BM_EngineBlockTransforms(benchmark::State& state)
{
    constexpr std::size_t sources = 6, outputs = 4, hop = 256, frame = 512, bins = 257;
    ferrix::fftfilt filter;
    filter.init(512);
    filter.resizeoverlap(outputs, frame);
    matrix<float> segments(sources, hop), results(outputs, frame);
    const std::vector<float> samples = signal(hop);
    for (std::size_t s = 0; s < sources; ++s)
        std::copy(samples.begin(), samples.end(), segments.row(s));
    matrix<std::complex<float>> spectra(sources, bins), mixed(outputs, bins);
    const matrix<std::complex<float>> hrir(sources * 2, bins, {0.5f, -0.25f});
    for (auto _ : state) {
        for (int h = 0; h < 2; ++h) {
            filter.fftforward(segments, spectra);
            for (std::size_t c = 0; c < outputs; ++c) {
                const std::size_t first = c < 2 ? 0 : 4, last = c < 2 ? 4 : 6, ear = c % 2;
                std::complex<float>* out = mixed.row(c);
                for (std::size_t b = 0; b < bins; ++b)
                    out[b] = spectra(first, b) * hrir(first * 2 + ear, b);
                for (std::size_t s = first + 1; s < last; ++s)
                    for (std::size_t b = 0; b < bins; ++b)
                        out[b] += spectra(s, b) * hrir(s * 2 + ear, b);
            }
            filter.fftbackward(mixed, results);
        }
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    reportShareOfBlock(state);
}

} // namespace

BENCHMARK(BM_KissfftPair)->RangeMultiplier(2)->Range(256, 4096);
BENCHMARK(BM_RealFftPair)->RangeMultiplier(2)->Range(256, 4096);
BENCHMARK(BM_KissfftForward)->RangeMultiplier(2)->Range(256, 4096);
BENCHMARK(BM_FftfiltForwardRow)->RangeMultiplier(2)->Range(256, 4096);
BENCHMARK(BM_KissfftInverse)->RangeMultiplier(2)->Range(256, 4096);
BENCHMARK(BM_FftfiltBackwardRow)->RangeMultiplier(2)->Range(256, 4096);
BENCHMARK(BM_EngineBlockTransforms);
