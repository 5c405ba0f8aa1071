// The control store with the top level's own work, per block at 48 kHz: a
// Style value before every block and a Sphere change every 10 blocks. The
// other children are not run, so "rtf" (processing time over audio time,
// 0.003 = 0.3 %) is what "STORE", its recalls and deliveries and the top
// level's predelay, ramps and crossfade cost together.
#include "PatchBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

class StoreAndTopLevel : public VRB::prtmain {
protected:
    void runChild(PRT::GeneratedSubpatcher& child, const SampleValue* const* in, SampleValue* const* outs,
                  Index n) override
    {
        if (&child == &store)
            prtmain::runChild(child, in, outs, n);
    }
};

void BM_StoreWithStyleAndSphereChanges(benchmark::State& state)
{
    const auto n = static_cast<PRT::Index>(state.range(0));
    constexpr double rate = 48000;
    testsupport::FakeEngine engine;
    auto top = patchbench::startedTopLevel<StoreAndTopLevel>(engine, rate, n);
    top->set_param_D_Sphere_debug_value(0);
    patchbench::StereoBlock io(n);
    const double blockMs = static_cast<double>(n) * 1000.0 / rate;
    std::uint64_t block = 0;
    for (auto _ : state) {
        top->setParameterValue(VRB::prtmain::Style_Std, static_cast<double>(block % 101) - 50, engine.now);
        if (block % 10 == 0)
            top->setParameterValue(VRB::prtmain::Sphere_Std, static_cast<double>((block / 10) % 4), engine.now);
        top->process(io.ins, 2, io.outs, 4, n);
        engine.now += blockMs;
        ++block;
        benchmark::DoNotOptimize(io.o0.data());
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter(
        static_cast<double>(n) / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoreWithStyleAndSphereChanges)->ArgName("frames")->Arg(512);

} // namespace
