#pragma once

// A standalone output stage (or one of its blocks) bound to a recording
// engine, with helpers to fire its start-up events and run blocks.
#include "patch/output/OutputStage.h"

#include "testsupport/BlockRunner.h"
#include "testsupport/RecordingEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

// Fires the clock events the engine recorded since `from` that are due by
// the engine's time, in order, at their times, with those they schedule for
// no later; the metronomes' later ticks stay unfired.
inline void fireClocks(RecordingEngine& engine, std::size_t from = 0)
{
    for (std::size_t k = from; k < engine.clocks.size(); ++k) {
        const auto c = engine.clocks[k];
        if (c.time <= engine.now)
            c.target->processClockEvent(c.time, c.clockId, false, 0);
    }
}

template <typename Block>
struct Bound {
    RecordingEngine engine;
    Block block;

    explicit Bound(double rate, PRT::Index maxBlock = 64)
    {
        setUpBlock(block, engine, rate, maxBlock, SetUpSteps::InitializeOnly);
    }
    // Runs one block and moves the engine's time past it.
    Signals run(const Signals& inputs)
    {
        Signals out = runBlock(block, inputs);
        engine.now += static_cast<double>(inputs[0].size()) * 1000.0 / block.currentSampleRate();
        return out;
    }
};

// A block set up as the output stage sets it up (objects, data references,
// prepare) and unmuted, with its metronome ticks delivered after each block.
template <typename Block>
struct Sounding {
    RecordingEngine engine;
    Block block;

    explicit Sounding(double rate = 48000, PRT::Index maxBlock = 512)
    {
        setUpBlock(block, engine, rate, maxBlock);
        block.setMuted(false);
    }
    void number(const char* tag, const char* id, double v)
    {
        block.onNumberMessage(PRT::tagHash(tag), PRT::tagHash(id), engine.now, v);
    }
    Signals run(const Signals& in)
    {
        Signals out = runBlock(block, in);
        engine.now += static_cast<double>(in[0].size()) * 1000.0 / block.currentSampleRate();
        engine.deliverUntil(engine.now);
        return out;
    }
};

inline std::vector<double> constant(std::size_t n, double v) { return std::vector<double>(n, v); }

// The largest magnitude in `v` (0 for silence).
inline double loudest(const std::vector<double>& v)
{
    double peak = 0;
    for (double x : v)
        peak = std::max(peak, std::abs(x));
    return peak;
}

} // namespace testsupport

namespace testsupport {

// Gain in dB of each output of `p` (two channels) for a sine of `hz` on the
// chosen inputs (others silent), after `settle` samples, measured as RMS over
// `measure` samples (a whole number of periods).
inline std::vector<double> sineGainDb(PRT::GeneratedSubpatcher& p, double rate, double hz,
                                      std::vector<bool> driven = {true, true}, std::size_t settle = 24000,
                                      std::size_t measure = 4800)
{
    const std::size_t total = settle + measure;
    const std::size_t block = 480;
    std::vector<double> sumSquares(2, 0.0);
    double inputSquares = 0;
    for (std::size_t start = 0; start < total; start += block) {
        Signals in(2, std::vector<double>(block, 0.0));
        for (std::size_t i = 0; i < block; ++i) {
            const double x = std::sin(2 * 3.14159265358979323846 * hz * static_cast<double>(start + i) / rate);
            for (std::size_t c = 0; c < 2; ++c)
                in[c][i] = driven[c] ? x : 0.0;
            if (start + i >= settle)
                inputSquares += x * x;
        }
        const Signals out = runBlock(p, in);
        for (std::size_t i = 0; i < block; ++i)
            if (start + i >= settle)
                for (std::size_t c = 0; c < 2; ++c)
                    sumSquares[c] += out[c][i] * out[c][i];
    }
    return {10 * std::log10(sumSquares[0] / inputSquares), 10 * std::log10(sumSquares[1] / inputSquares)};
}

} // namespace testsupport
