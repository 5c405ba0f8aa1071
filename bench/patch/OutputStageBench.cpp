// The output stage alone per block at 48 kHz with every stage active: the
// Style pre-filters from a Style value, "EXT" with both children sounding
// and their metronome ticks delivered, all three equaliser bands processing
// in mid/side with peaks, the tone filters, the gains and the limiter in its
// limiting mode. "rtf" is processing time over audio time.
#include "patch/output/OutputStage.h"

#include "testsupport/FakeEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// An engine that keeps the scheduled clock events and delivers those due.
// Its room is reserved up front, so delivering allocates nothing.
class TickingEngine : public testsupport::FakeEngine {
public:
    TickingEngine() { pending_.reserve(64); }

    void scheduleClockEvent(PRT::EventTarget* target, PRT::ClockId id, PRT::MillisecondsTime time) override
    {
        pending_.push_back({target, id, time});
    }
    void flushClockEvents(PRT::EventTarget* target, PRT::ClockId id, bool) override
    {
        std::erase_if(pending_, [&](const Event& e) { return e.target == target && e.id == id; });
    }
    // Runs the events due before `until`, earliest first.
    void deliverUntil(PRT::MillisecondsTime until)
    {
        for (;;) {
            auto next = std::min_element(pending_.begin(), pending_.end(),
                                         [](const Event& a, const Event& b) { return a.time < b.time; });
            if (next == pending_.end() || !(next->time < until))
                return;
            const Event e = *next;
            pending_.erase(next);
            e.target->processClockEvent(e.time, e.id, false, 0);
        }
    }

private:
    struct Event {
        PRT::EventTarget* target;
        PRT::ClockId id;
        PRT::MillisecondsTime time;
    };
    std::vector<Event> pending_;
};

void BM_OutputStageBlock(benchmark::State& state)
{
    constexpr double rate = 48000;
    const auto n = static_cast<PRT::Index>(state.range(0));
    TickingEngine engine;
    auto out = std::make_unique<VRB::PRTSubpatcher_709>();
    out->bindTo(&engine, nullptr);
    out->initialize();
    out->setUpObjects();
    out->reserveDataRefs();
    out->prepareToProcess(rate, n, false);
    out->set_gain1_list(PRT::list{3.758374});
    out->set_gain2(1);
    out->set_gain3(1);
    out->set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 2});
    out->set_tone_list(PRT::list{20, 20000, 800, 3});
    out->set_style_input_list(PRT::list{-40, -100, 0});
    out->ext.set_ext_list(PRT::list{0, 1, 2000, 0.17, 20, 0.5, 3000, 0.8});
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
    out->onStartup();
    engine.deliverUntil(engine.now + 1e-6);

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
        engine.deliverUntil(engine.now);
        benchmark::DoNotOptimize(o0.data());
        benchmark::ClobberMemory();
    }
    // Seconds of processing per second of audio.
    state.counters["rtf"] = benchmark::Counter(
        static_cast<double>(n) / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OutputStageBlock)->ArgName("frames")->Arg(64)->Arg(512)->Arg(2048);

} // namespace
