#pragma once

#include "patch/output/PeakLimiter.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

namespace limiter_shapes {
inline constexpr PRT::SubpatcherShape kModeSelector{.inputChannels = 2, .outputChannels = 2, .signalBuffers = 2};
} // namespace limiter_shapes

// "LIM": per channel the input (selector 1), the output of "lim" (selector 2)
// or silence (any other value); the last element of a settings list is the
// mode that sets both selectors and mutes "lim" unless it is 2. Its object
// set-up and data-reference reservation are those of "lim". Engine's thread
// only; the list path allocates nothing once its copy has room.
class LimiterModeSelector : public PRT::ShapedSubpatcher<limiter_shapes::kModeSelector> {
public:
    LimiterModeSelector() noexcept { adopt({{"lim", &lim}}); }
    void set_lim_list(const PRT::list& values);
    void setUpObjects() override { lim.setUpObjects(); }
    void reserveDataRefs() override { lim.reserveDataRefs(); }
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

struct PRTSubpatcher_664 : LimiterModeSelector {}; // "LIM"

} // namespace VRB
