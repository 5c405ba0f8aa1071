// Whole patch per block: the top level with its children, at three rates and
// three block sizes. "rtf" is processing time over audio time (0.002 = 0.2 %).
#include "patch/prtmain.h"

#include "runtime/EngineInterface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// An engine that only tells the time.
class ClockOnlyEngine : public PRT::EngineInterface {
public:
    PRT::MillisecondsTime now = 0;
    void scheduleClockEvent(PRT::EventTarget*, PRT::ClockId, PRT::MillisecondsTime) override {}
    void scheduleClockEventWithValue(PRT::EventTarget*, PRT::ClockId, PRT::MillisecondsTime, double) override {}
    void flushClockEvents(PRT::EventTarget*, PRT::ClockId, bool) override {}
    void flushClockEventsWithValue(PRT::EventTarget*, PRT::ClockId, double, bool) override {}
    void sendMidiEvent(PRT::MidiPort, int, int, int, PRT::MillisecondsTime) override {}
    void sendMidiEventList(PRT::MidiPort, const PRT::list&, PRT::MillisecondsTime) override {}
    void sendOutlet(PRT::EngineLink*, PRT::OutletIndex, double, std::uint64_t) override {}
    void sendDataRefUpdated(PRT::DataRefIndex) override {}
    void postTempo(double) override {}
    void postTransport(std::int32_t) override {}
    void postBeatTime(double) override {}
    void postTimeSignature(std::int64_t, std::int64_t) override {}
    void postNumber(PRT::MessageTag, PRT::MessageTag, double, PRT::MillisecondsTime) override {}
    void postList(PRT::MessageTag, PRT::MessageTag, const PRT::list&, PRT::MillisecondsTime) override {}
    void postBang(PRT::MessageTag, PRT::MessageTag, PRT::MillisecondsTime) override {}
    void notifyParameterValueChanged(PRT::ParameterIndex, double, bool) override {}
    void queueParameterChange(PRT::ParameterIndex, double, PRT::MillisecondsTime) override {}
    void queueParameterBang(PRT::ParameterIndex, PRT::MillisecondsTime) override {}
    void retargetEvents(PRT::EventTarget*, PRT::EventTarget*) override {}
    void copyEventsForTarget(PRT::EventTarget*) override {}
    PRT::MillisecondsTime getCurrentTime() const override { return now; }
    void markPresetTouched() override {}
};

void BM_WholePatchBlock(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const auto n = static_cast<PRT::Index>(state.range(1));
    ClockOnlyEngine engine;
    auto top = std::make_unique<VRB::prtmain>();
    top->setEngineAndPatcher(&engine, nullptr);
    top->initialize();
    top->prepareToProcess(rate, n, false);
    for (PRT::ParameterIndex index = 0; index < VRB::prtmain::kParameterCount; ++index)
        top->onParameterBang(index, 0);
    top->setParameterValue(VRB::prtmain::Predelay_Std, 120, 0);

    std::vector<double> left(n), right(n), o0(n), o1(n), o2(n), o3(n);
    for (PRT::Index i = 0; i < n; ++i) {
        left[i] = std::sin(0.01 * static_cast<double>(i));
        right[i] = std::cos(0.013 * static_cast<double>(i));
    }
    const double* ins[] = {left.data(), right.data()};
    double* outs[] = {o0.data(), o1.data(), o2.data(), o3.data()};
    const double blockMs = static_cast<double>(n) * 1000.0 / rate;
    for (auto _ : state) {
        top->process(ins, 2, outs, 4, n);
        engine.now += blockMs;
        benchmark::DoNotOptimize(o0.data());
        benchmark::ClobberMemory();
    }
    // Seconds of processing per second of audio.
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(n) / rate,
                                               benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholePatchBlock)
    ->ArgNames({"rate", "frames"})
    ->ArgsProduct({{44100, 48000, 96000}, {64, 512, 2048}});

} // namespace
