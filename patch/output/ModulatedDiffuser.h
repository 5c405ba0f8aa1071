#pragma once

#include "patch/delay/DelayFilters.h"
#include "patch/delay/DelayOwner.h"
#include "patch/filters/OnePoleLowpass.h"
#include "patch/output/PatchObjects.h"
#include "runtime/Random.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

// "Blur~": the modulated diffuser of "EXT". Each channel passes two allpass~
// stages swept by cosine oscillators and a one-pole damping (A), then two
// more stages and a second damping (B); each output is its channel's A plus
// half of the other channel's B. A metronome draws new oscillator rates in
// 0..0.1 Hz every 1000 ms. The sixteen lines are data references 2 to 17
// (allpass_tilde_11 to _18, feed-forward before feed-back), 44100 samples at
// most at every rate. Set-up and prepare run on the message thread and may
// allocate; messages, clock events and `process` run on the engine's thread
// and allocate nothing.
class ModulatedDiffuser : public DelayOwner<16> {
public:
    static constexpr PRT::ClockId kTickClock = 1935387534;
    static constexpr double kTickMs = 1000;
    static constexpr double kRateDivisor = 10;
    static constexpr double kStartRateHz = 1.0;

    ModulatedDiffuser() noexcept;

    // Damping k's cutoff in Hz (k = 0..3 for dampings 1..4).
    void setDampingCutoff(std::size_t k, double hz) noexcept { dampings_[k].cutoff = hz; }
    // Switches the metronome on again when it is already on (start-up).
    void restartMetronome() noexcept;

    // Size requests of the sixteen lines; the four generators seeded in
    // oscillator order; box formats to 6. Message thread.
    void setUpObjects() override;

protected:
    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
    void onClock(PRT::ClockId id) override;
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    struct Oscillator {
        double phase = 0;
        double rate = kStartRateHz;
        FormattedNumberBox box;
        PRT::RandomState random;
        double range = 1;
    };
    struct Damping {
        OnePoleLowpass filter;
        double cutoff = 2000;
    };
    // One allpass stage: its object, its fixed delay in ms (a swept stage
    // adds `sign` times its oscillator's value) and its gain.
    struct Stage {
        std::size_t object; // allpass_tilde_(11 + object)
        double baseMs;
        int oscillator; // 0..3, or -1 for a fixed delay
        double sign;
        double gain;
    };

    // The oscillator's values for the block (cos(6.28·φ), phase before its step).
    void runOscillator(Oscillator& o, PRT::SampleValue* c, PRT::Index n) noexcept;
    void runStage(const Stage& stage, const PRT::SampleValue* c, const PRT::SampleValue* x, PRT::SampleValue* y,
                  PRT::Index n) noexcept;
    // `runStage(a, ca, xa, ya)` and `runStage(b, cb, xb, yb)` side by side
    // for two swept stages with the same gain.
    void runStagePair(const Stage& a, const PRT::SampleValue* ca, const PRT::SampleValue* xa, PRT::SampleValue* ya,
                      const Stage& b, const PRT::SampleValue* cb, const PRT::SampleValue* xb, PRT::SampleValue* yb,
                      PRT::Index n) noexcept;
    void setRate(Oscillator& o, double v) noexcept;
    void toggleBang() noexcept;
    void switchTo(double value) noexcept;
    void tick() noexcept;

    std::array<AllpassFilter, 8> allpass_;
    bool setUp_ = false; // the lines and dampings, on `prepareWhenDue`
    std::array<Oscillator, 4> oscillators_;
    std::array<Damping, 4> dampings_;
    Metronome metronome_{kTickClock, kTickMs};
    double toggle_ = 0;
};

struct PRTSubpatcher_661 : ModulatedDiffuser {}; // "Blur~"

} // namespace VRB
