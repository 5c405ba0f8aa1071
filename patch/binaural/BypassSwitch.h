#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>
#include <bit>
#include <cstdint>

namespace VRB {

// "RILK-bypass": six 1-to-2 switches in front of the binaural renderer.
// Switch k takes input k to output 2k (selector 1, rendered path) or 2k + 1
// (selector 2, bypass path) with linear gain ramps; any other selector
// silences both. The ramp time is 0 in this patch, so a change applies at once.
class BypassSwitch : public PRT::GeneratedSubpatcher {
public:
    static constexpr std::size_t kSwitchCount = 6;
    struct Switch {
        double choice = 0;
        double ramptime = 0;
        std::array<double, 2> increment{};
        std::array<double, 2> gain{};
        double lastchoice = -1;
    };

    BypassSwitch() noexcept : GeneratedSubpatcher(kShape) {}
    void set_selector_number(double s) noexcept
    {
        for (Switch& sw : switches_)
            sw.choice = s;
    }

protected:
    void applyDefaults() override
    {
        for (Switch& sw : switches_) {
            sw.choice = 0;
            sw.ramptime = 0;
            sw.lastchoice = -1;
        }
    }
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override
    {
        for (std::size_t k = 0; k < kSwitchCount; ++k) {
            Switch& sw = switches_[k];
            const double c = sw.choice;
            const PRT::SampleValue* x = in[k];
            PRT::SampleValue* const y[2] = {out[2 * k], out[2 * k + 1]};
            for (PRT::Index i = 0; i < n; ++i) {
                if (c == sw.lastchoice && settled(sw)) {
                    // Both gains stay as they are to the end of the block:
                    // the rest is two products per sample.
                    const double g0 = sw.gain[0];
                    const double g1 = sw.gain[1];
                    for (; i < n; ++i) {
                        const double v = x[i];
                        y[0][i] = v * g0;
                        y[1][i] = v * g1;
                    }
                    break;
                }
                if (!(c == sw.lastchoice)) {
                    const double a = c - 1;
                    for (std::size_t m = 0; m < 2; ++m) {
                        const bool selected = static_cast<double>(m) == a;
                        if (sw.ramptime > 0) {
                            const double target = selected ? 1.0 - sw.gain[m] : -sw.gain[m];
                            sw.increment[m] = target / (sw.ramptime * currentSampleRate() * 0.001);
                        } else {
                            sw.gain[m] = selected ? 1.0 : 0.0;
                            sw.increment[m] = 0;
                        }
                    }
                    sw.lastchoice = c;
                }
                const double v = x[i];
                for (std::size_t m = 0; m < 2; ++m) {
                    y[m][i] = v * sw.gain[m];
                    sw.gain[m] += sw.increment[m];
                    if (sw.gain[m] < 0) {
                        sw.gain[m] = 0;
                        sw.increment[m] = 0;
                    } else if (sw.gain[m] > 1) {
                        sw.gain[m] = 1;
                        sw.increment[m] = 0;
                    }
                }
            }
        }
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    // True when neither gain moves: each increment is zero and each gain lies
    // in [+0, 1] (a -0 would turn into +0 at its next step, a NaN stays on
    // the sample path).
    static bool settled(const Switch& sw) noexcept
    {
        for (std::size_t m = 0; m < 2; ++m) {
            const double g = sw.gain[m];
            if (sw.increment[m] != 0 || !(g > 0 ? g <= 1 : std::bit_cast<std::uint64_t>(g) == 0))
                return false;
        }
        return true;
    }

    static constexpr PRT::SubpatcherShape kShape{.inputChannels = 6, .outputChannels = 12};
    std::array<Switch, kSwitchCount> switches_{};
};

struct PRTSubpatcher_698 : BypassSwitch {}; // "RILK-bypass"

} // namespace VRB
