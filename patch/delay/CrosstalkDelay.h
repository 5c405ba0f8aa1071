#pragma once

#include "patch/delay/DelayLine.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <array>
#include <cstddef>
#include <span>

namespace VRB {

// The inverted cross-feed of a crosstalk block (its "wet" signal) on four
// delay lines that the block's kernel~ class owns: d1 and d2 (the 1 ms
// feedback pair, at most 192 samples) and d3 and d4 (the cross pair, at most
// 1920 samples; delay_3 and delay_5), the same counts at every rate. The right
// wet output takes the left input delayed by D, the left wet output the right
// input; each crossed signal is fed back to the other side after a further
// 1 ms, and every crossing multiplies by -0.5. A one-pole low-pass and the
// gain act on the outputs only. `prepare` and `resizeLines` run on the
// message thread and may allocate; `reset` allocates nothing; `process` runs
// on the audio thread and allocates nothing.
class CrosstalkDelay {
public:
    static constexpr std::array<double, 4> kMaxima{192, 192, 1920, 1920};

    // The settings of one block: D is `delayMs` held to 1..10 ms, the pole
    // exp(-2π |cutoff| / sr) held to 0..1, the gain as it is.
    struct Settings {
        double cutoffHz;
        double gain;
        double delayMs;
    };

    explicit CrosstalkDelay(std::span<DelayLine, 4> lines) noexcept : lines_(lines) {}

    // Sizes the four lines, then resets.
    void prepare(double sampleRate, PRT::Index /*maxBlock*/)
    {
        resizeLines(sampleRate);
        reset();
    }
    // Clears the lines with their write positions and the low-pass states.
    void reset() noexcept
    {
        for (DelayLine& line : lines_)
            line.reset();
        lowLeft_ = 0;
        lowRight_ = 0;
    }
    // Sizes, reports and clears the four lines (their write positions stay
    // below the maxima, `DelayLine::resize`); the low-pass states stay. The
    // block's set-up: a new rate or block size clears the lines but not
    // those states.
    void resizeLines(double /*sampleRate*/)
    {
        for (std::size_t k = 0; k < lines_.size(); ++k)
            lines_[k].resize(kMaxima[k]);
    }

    // `n` samples of the left input `x0` and the right input `x1` into the
    // wet outputs `w0` (left) and `w1` (right) at `sampleRate`; the settings
    // hold over the block. The lines need storage.
    void process(const PRT::SampleValue* x0, const PRT::SampleValue* x1, PRT::SampleValue* w0, PRT::SampleValue* w1,
                 PRT::Index n, double sampleRate, const Settings& settings) noexcept;

private:
    template <typename>
    friend struct PRT::TestPeer;

    // One stretch of both pairs' held reads: the crossed signals J and R
    // into `j` and `r`, the four lines' writes into the stretches.
    static void crossStretch(const HeldSpan<2>& fb, const HeldSpan<2>& cr, const PRT::SampleValue* x0,
                             const PRT::SampleValue* x1, PRT::SampleValue* j, PRT::SampleValue* r,
                             std::size_t length) noexcept;

    std::span<DelayLine, 4> lines_;
    double lowLeft_ = 0;
    double lowRight_ = 0;
};

} // namespace VRB
