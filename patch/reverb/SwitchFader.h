#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

namespace VRB {

namespace reverb_shapes {
inline constexpr PRT::SubpatcherShape kFader{.inputChannels = 1, .outputChannels = 1};
} // namespace reverb_shapes

// Switch faders: one signal times an on/off gain. A switch value of exactly
// 1 turns the fader on; the gain follows at the start of the next block, at
// once while the ramp time is 0 (always, in this patch).
class SwitchFader : public PRT::GeneratedSubpatcher {
public:
    SwitchFader() noexcept : GeneratedSubpatcher(reverb_shapes::kFader) {}
    void set_switch_value(double v) noexcept { switchValue_ = v; }

protected:
    void applyDefaults() override
    {
        switchValue_ = 0;
        rampTime_ = 0;
        lastValue_ = -1;
    }
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    double switchValue_ = 0;
    double rampTime_ = 0;
    double lastValue_ = 0;
    // Gain and increment start at 0 with the owner and survive `initialize`.
    double gain_ = 0;
    double increment_ = 0;
};

struct PRTSubpatcher_699 : SwitchFader {}; // "p_obj-123", branch A left
struct PRTSubpatcher_706 : SwitchFader {}; // "p_obj-122", branch A right
struct PRTSubpatcher_708 : SwitchFader {}; // "p_obj-120", branch B left
struct PRTSubpatcher_712 : SwitchFader {}; // "p_obj-119", branch B right
struct PRTSubpatcher_714 : SwitchFader {}; // "p_obj-110", branch C left
struct PRTSubpatcher_718 : SwitchFader {}; // "p_obj-108", branch C right

} // namespace VRB
