#pragma once

#include "patch/common/Clamp.h"
#include "patch/common/LineRamp.h"
#include "patch/delay/DelayOwner.h"
#include "patch/delay/FadingDelay.h"
#include "patch/filters/OnePoleLowpass.h"
#include "patch/output/PatchObjects.h"
#include "runtime/Random.h"
#include "runtime/TestPeer.h"

#include <array>
#include <cstdint>

namespace VRB {

// "del": the cross-feed delay of "EXT". Line 1 delays the left input,
// low-passes it and mixes it into the right output with an equal-power mix;
// line 2 does the same from right to left. Each line's delay wanders: its
// metronome draws a target in 0.75..1.25 times the base time every 2000 ms
// and a ramp moves there over 2000 ms; tap changes crossfade over 50 ms. The
// delays live on data references 2 ("delaytilde_01_del_bufferobj") and 3
// ("delaytilde_02_del_bufferobj"), at most 50 ms of the rate. Set-up and
// prepare run on the message thread and may allocate; messages, clock events
// and `process` run on the engine's thread and allocate nothing.
class CrossFeedDelay : public DelayOwner<2> {
public:
    static constexpr PRT::ClockId kLine1TickClock = -1987572531;
    static constexpr PRT::ClockId kLine2TickClock = 1935387534;
    static constexpr double kMaximumMs = 50;
    static constexpr double kFadeMs = 50;
    static constexpr double kTickMs = 2000;
    static constexpr double kStartDelayMs = 20;

    CrossFeedDelay() noexcept;

    // A base time in ms into line k's number box (k = 0: "…/number_obj-13",
    // 1: "…/number_obj-37"): the line draws once with the old base, then
    // takes the new one.
    void setBaseTime(std::size_t k, double ms) noexcept;
    void crossMix_set(double m) noexcept;
    void crossLowpass_set(double hz) noexcept;
    // Switches a line's metronome on again when it is already on (start-up).
    void restartMetronomes() noexcept;

    // Maximum delay, data-ref requests and masks; monitors to pass, formats
    // to 6; the two generators seeded, line 1 first. Message thread.
    void setUpObjects() override;

protected:
    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
    void onClock(PRT::ClockId id) override;
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    // A signal monitor: passes its input, or in value mode puts out its own value.
    struct Monitor {
        bool showsValue = false;
        double value = 0;
    };

    struct CrossLine {
        CrossLine(DelayLine& samples, PRT::ClockId clock) noexcept
            : metronome{clock, kTickMs}, delay(samples, kMaximumMs, kFadeMs)
        {}
        FormattedNumberBox box;
        double multiplier = 1;
        PRT::RandomState random;
        double range = 1;
        LineRamp ramp;
        Metronome metronome;
        double toggle = 0;
        Monitor pathMonitor; // on the delay-time path
        Monitor sideMonitor; // output discarded
        FadingDelay delay;
        OnePoleLowpass lowpass;
        double cutoff = 2000;
        double mix = 0;
    };

    // One draw of the line's generator, scaled to 0.75..1.25 times the
    // multiplier and sent to its ramp.
    void bang(CrossLine& line) noexcept;
    void tick(CrossLine& line) noexcept;
    void switchLine(CrossLine& line, double value) noexcept;
    void sendStartupList() noexcept;
    // One line over the block: `from` delayed into the mix of `own` into `to`.
    void runLine(CrossLine& line, const PRT::SampleValue* from, const PRT::SampleValue* own, PRT::SampleValue* to,
                 PRT::Index n) noexcept;
    Monitor* monitorFor(PRT::MessageTag objectId) noexcept;

    std::array<CrossLine, 2> cross_;
    PRT::list startupList_;
    std::uint64_t sampleCount_ = 0;
    bool setUp_ = false; // the lines and low-passes, on `prepareWhenDue`
};

struct PRTSubpatcher_660 : CrossFeedDelay {}; // "del"

} // namespace VRB
