#pragma once

#include "patch/delay/DelayLine.h"
#include "runtime/List.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace VRB {

// A stereo look-ahead peak limiter. Input gain, a DC blocker (pole 0.9997),
// a detector that takes k of the stereo peak, a look-ahead line of L samples
// per channel and a gain that drops at once to T / peak, holds for L samples
// after the last overshoot and then rises by r per sample up to 1 through two
// smoothing stages; whatever still exceeds T is clipped. The look-ahead lines
// belong to the owner and hold max(2, ⌊fs/10⌋) samples at rate fs.
// `requestSize`, `prepare` and `resizeLines` run on the message thread and may
// allocate (the lines and the block's work buffers); `reset`, `setSettings`
// and `process` allocate nothing, and `process` runs on the audio thread.
class LookAheadLimiter {
public:
    explicit LookAheadLimiter(std::span<DelayLine, 2> lines) noexcept : lines_(lines) {}

    // The lines' first size request for `sampleRate`.
    void requestSize(double sampleRate) noexcept;
    // Sizes the lines and work buffers for the rate and the block, converts
    // the times at the rate, then resets.
    void prepare(double sampleRate, PRT::Index maxBlock);
    // Clears the lines with their write positions, the DC blockers and the
    // gain states (g, e1, e2, the hold count).
    void reset() noexcept;
    // Sizes and clears the lines (their write positions stay below the
    // maximum, `DelayLine::resize`) and the work buffers, clears the DC
    // blockers and converts the times at the rate; the gain states stay. The
    // owner's set-up: the limiter's gain is never reset between set-ups.
    void resizeLines(double sampleRate, PRT::Index maxBlock);
    // All settings back to 0 and the times unset (silence until a list).
    void clearSettings() noexcept;

    // [input dB, output dB, look-ahead ms, threshold dB, attack ms, release
    // ms, link, ...]: each element present sets its value, the times
    // converted at `sampleRate` (later elements belong to the owner).
    void setSettings(const PRT::list& values, double sampleRate) noexcept;

    // `n` samples of both channels: the limited left and right signals and,
    // in `gainSum`, the sum of both channels' gain signals. No output may be
    // an input. n is at most the largest block prepared.
    void process(const PRT::SampleValue* inLeft, const PRT::SampleValue* inRight, PRT::SampleValue* outLeft,
                 PRT::SampleValue* outRight, PRT::SampleValue* gainSum, PRT::Index n) noexcept;

private:
    template <typename>
    friend struct PRT::TestPeer;

    // One channel's DC blocker and gain state.
    struct Channel {
        double previousIn = 0;
        double previousOut = 0;
        double g = 0;
        double e1 = 0;
        double e2 = 0;
        double hold = 0;
    };
    // The time settings in ms as received, converted again at a new rate;
    // NaN until the list sets them.
    struct Times {
        double lookahead;
        double attack;
        double release;
    };

    void convertTimes(double sampleRate) noexcept;
    // Each channel's sample L back from its look-ahead line into s[c], then
    // the DC-blocked block v[c] written into the line.
    void readAhead(const PRT::SampleValue* const* v, PRT::SampleValue* const* s, PRT::Index n) noexcept;
    // Both channels' gain cores over the block: the delayed samples in y[c]
    // become the limited ones, and gainSum takes the sum of the gain signals.
    void runCores(const PRT::SampleValue* const* detector, PRT::SampleValue* const* y, PRT::SampleValue* gainSum,
                  PRT::Index n) noexcept;
    PRT::SampleValue* work(std::size_t k) noexcept { return work_.data() + k * workLength_; }

    std::span<DelayLine, 2> lines_;
    double inputGain_ = 0;
    double outputGain_ = 0;
    double lookahead_ = 0; // L, samples
    double threshold_ = 0; // T
    double attack_ = 0;    // a
    double attack8_ = 0;   // a^(1/8)
    double release_ = 0;   // r
    double link_ = 0;      // k
    Times times_{};
    std::array<Channel, 2> channels_{};
    // The DC-blocked signals and the detectors of both channels, one block each.
    std::vector<PRT::SampleValue> work_;
    std::size_t workLength_ = 0;
};

} // namespace VRB
