/*
 * Times three small runtime operations on their own: hashing a tag, refilling a list and inserting
 * events in order. The list and the event vector are created and reserved before the timed loop
 * and then cleared and reused, so iterations work on storage that is already there.
 */
#include "runtime/Events.h"
#include "runtime/List.h"
#include "runtime/TagHash.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_TagHash(benchmark::State& state)
{
    const char* text = "p_obj-293";
    for (auto _ : state)
        benchmark::DoNotOptimize(PRT::tagHash(text));
}
BENCHMARK(BM_TagHash);

// Steady state of a list that has reached its working size: no allocation.
void BM_ListRefill(benchmark::State& state)
{
    PRT::list l;
    l.reserve(16);
    for (auto _ : state) {
        l.clear();
        for (int i = 0; i < 12; ++i)
            l.push(i);
        benchmark::DoNotOptimize(l[5]);
    }
}
BENCHMARK(BM_ListRefill);

void BM_InsertEventsOrdered(benchmark::State& state)
{
    std::vector<PRT::EventVariant> events;
    events.reserve(256);
    for (auto _ : state) {
        events.clear();
        // Since 37 and 50 share no factor, the times are 0 to 49, once each, in scattered order:
        // 0, 37, 24, 11, 48 and so on.
        for (int i = 0; i < 50; ++i)
            PRT::insertEventOrdered(events, PRT::ClockEvent{i, static_cast<double>((i * 37) % 50), 0, false, nullptr});
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_InsertEventsOrdered);

} // namespace
