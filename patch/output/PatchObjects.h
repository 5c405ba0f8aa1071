#pragma once

#include "patch/common/NumberBoxFormat.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/Random.h"

#include <cmath>

namespace VRB {

// The value of a toggle set to v: 1 for anything but 0, NaN included.
inline double toggleValue(double v) noexcept { return v != 0 || v != v ? 1.0 : 0.0; }

// A number box of the generated patch: format 6 keeps fractions, any other
// format truncates an entered value toward zero.
struct FormattedNumberBox {
    static constexpr int kKeepFractions = 6;
    double value = 0;
    int format = kKeepFractions;

    // Keeps and returns the value as the box shows it.
    double enter(double v) noexcept
    {
        if (format != kKeepFractions)
            v = std::trunc(v);
        value = v;
        return v;
    }
    // A "format" message: held to 0..6 and truncated; NaN gives 6.
    void setFormat(double f) noexcept { format = static_cast<int>(numberBoxFormat(f)); }
};

// A metronome that ticks through the engine's clock events of its own id.
// Engine's thread; schedules and flushes, allocates nothing itself.
struct Metronome {
    PRT::ClockId clock;
    double intervalMs;
    double on = 0;

    // On for any value but 0: the pending tick goes unrun and, when on, a
    // tick is scheduled at once.
    void switchTo(PRT::GeneratedSubpatcher& owner, double value) noexcept
    {
        on = value;
        if (auto* engine = owner.engineLink()) {
            engine->flushClockEvents(&owner, clock, false);
            if (value != 0)
                engine->scheduleClockEvent(&owner, clock, owner.currentPatcherTime());
        }
    }
    // After a tick: the pending tick goes unrun; when on, the next one is
    // scheduled an interval later.
    void rearm(PRT::GeneratedSubpatcher& owner) noexcept
    {
        if (auto* engine = owner.engineLink()) {
            engine->flushClockEvents(&owner, clock, false);
            if (on != 0)
                engine->scheduleClockEvent(&owner, clock, owner.currentPatcherTime() + intervalMs);
        }
    }
};

// Seeds a random object's own generator at set-up: the seeding clock plus
// 10000 draws' worth of the shared generator. Message thread.
inline void seedRandomObject(PRT::RandomState& state) noexcept
{
    const double ticks = static_cast<double>(PRT::seedingClockValue());
    PRT::seedRandomState(ticks + 10000.0 * PRT::nextRandom(), state);
}

} // namespace VRB
