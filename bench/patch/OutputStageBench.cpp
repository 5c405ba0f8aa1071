// The output stage alone per block at 48 kHz: pre-filters, EXT, all three
// equaliser bands processing (one in mid/side), tone filters, gains and the
// limiter in its limiting mode. "rtf" is processing time over audio time.
#include "patch/output/OutputStage.h"

#include "testsupport/FakeEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

void BM_OutputStageBlock(benchmark::State& state)
{
    constexpr double rate = 48000;
    const auto n = static_cast<PRT::Index>(state.range(0));
    testsupport::FakeEngine engine;
    auto out = std::make_unique<VRB::PRTSubpatcher_709>();
    out->bindTo(&engine, nullptr);
    out->initialize();
    out->setUpObjects();
    out->reserveDataRefs();
    out->prepareToProcess(rate, n, false);
    out->set_prefilter_coefficients(PRT::list{0.36, -0.66, 0.3, -1.87, 0.87});
    out->set_gain1_list(PRT::list{3.758374});
    out->set_gain2(1);
    out->set_gain3(1);
    out->set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 2});
    out->set_tone_list(PRT::list{20, 20000, 800, 3});
    out->ext.set_ext_list(PRT::list{1, 1, 2000, 0.17, 20, 0.5, 3000, 0.8});
    for (const PRT::list& band :
         {PRT::list{3, 2, 1, 4, 1000, 6, 0.7, 6, 8000, -6, 1}, PRT::list{2, 2, 2, 5, 200, 3, 1, 4, 3000, -2, 2},
          PRT::list{1, 2, 1, 1, 30, 0, 0.7, 0, 16000, 0, 0.7}})
        for (int twice = 0; twice < 2; ++twice)
            for (VRB::EqBandCore* b : {static_cast<VRB::EqBandCore*>(&out->equaliser.band3),
                                       static_cast<VRB::EqBandCore*>(&out->equaliser.band2),
                                       static_cast<VRB::EqBandCore*>(&out->equaliser.band1)}) {
                b->set_routeA_list(band);
                b->set_routeB_list(band);
            }

    std::vector<double> left(n), right(n), o0(n), o1(n);
    for (PRT::Index i = 0; i < n; ++i) {
        left[i] = std::sin(0.01 * static_cast<double>(i));
        right[i] = std::cos(0.013 * static_cast<double>(i));
    }
    const double* ins[] = {left.data(), right.data()};
    double* outs[] = {o0.data(), o1.data()};
    const double blockMs = static_cast<double>(n) * 1000.0 / rate;
    for (auto _ : state) {
        out->process(ins, 2, outs, 2, n);
        engine.now += blockMs;
        benchmark::DoNotOptimize(o0.data());
        benchmark::ClobberMemory();
    }
    // Seconds of processing per second of audio.
    state.counters["rtf"] = benchmark::Counter(
        static_cast<double>(n) / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OutputStageBlock)->ArgName("frames")->Arg(512);

} // namespace
