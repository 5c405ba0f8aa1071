#pragma once

#include "patch/delay/DelayOwner.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

namespace limiter_shapes {
inline constexpr PRT::SubpatcherShape kLimiterCore{.inputChannels = 2, .outputChannels = 3, .signalBuffers = 4};
inline constexpr PRT::SubpatcherShape kLimiter{.inputChannels = 2, .outputChannels = 2, .signalBuffers = 2};
} // namespace limiter_shapes

// "lim": a stereo look-ahead peak limiter. Input gain, a DC blocker (pole
// 0.9997), a detector that takes k of the stereo peak, a look-ahead line of
// L samples per channel and a gain that drops at once to T / peak, holds
// for L samples after the last overshoot and then rises by r per sample up
// to 1 through two smoothing stages; whatever still exceeds T is clipped.
// Outputs: left, right, and the sum of both gain signals. Its look-ahead
// lines are the data refs "gen_07_delay_1_bufferobj" (2) and
// "gen_08_delay_1_bufferobj" (3), max(2, ⌊fs/10⌋) samples, set up in
// `setUpObjects` and `prepareToProcess` (message thread, allocating); the
// block and the settings list allocate nothing.
class PeakLimiter : public DelayOwner<2> {
public:
    PeakLimiter() noexcept;
    // [input dB, output dB, look-ahead ms, threshold dB, attack ms, release
    // ms, link, mode]: each element present sets its value, converted at
    // the current rate (the mode belongs to "LIM").
    void set_settings_list(const PRT::list& values);
    void setUpObjects() override;

protected:
    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    // One channel's limiter core: its look-ahead line, DC blocker and gain state.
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

    void convertTimes() noexcept;
    void runCore(std::size_t c, const PRT::SampleValue* v, const PRT::SampleValue* detector, PRT::SampleValue* y,
                 PRT::SampleValue* gainSignal) noexcept;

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
    bool linesSetUp_ = false;
};

struct PRTSubpatcher_644 : PeakLimiter {}; // "lim"

// "LIM": per channel the input (selector 1), the output of "lim" (selector 2)
// or silence (any other value); the last element of a settings list is the
// mode that sets both selectors and mutes "lim" unless it is 2. Engine's
// thread only; the list path allocates nothing once its copy has room.
class Limiter : public PRT::ShapedSubpatcher<limiter_shapes::kLimiter> {
public:
    Limiter() noexcept { adopt({{"lim", &lim}}); }
    void set_lim_list(const PRT::list& values);
    PRTSubpatcher_644 lim;

protected:
    void applyDefaults() override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    void set_settings_list(const PRT::list& values);

    std::array<double, 2> selectors_{1, 1};
    double tailCount_ = 1;
    double modeSubtrahend_ = 1;
    double muteReference_ = 1;
    PRT::list settings_;
};

struct PRTSubpatcher_664 : Limiter {}; // "LIM"

} // namespace VRB
