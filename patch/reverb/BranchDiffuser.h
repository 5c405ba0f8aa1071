#pragma once

#include "patch/delay/DelayFilters.h"
#include "patch/delay/DelayOwner.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

namespace reverb_shapes {
inline constexpr PRT::SubpatcherShape kDiffuser{.inputChannels = 2, .outputChannels = 2, .signalInParams = 1};
inline constexpr const char* kPreATags[] = {"setup", "assign", "monitor", "mode", "sig", "pre-A/number~_obj-21"};
inline constexpr PRT::ClockId kPreAMonitorClocks[] = {static_cast<std::int32_t>(PRT::tagHash("pre-A/number~_obj-21"))};
inline constexpr PRT::SubpatcherShape kPreA{
    .inputChannels = 2, .outputChannels = 2, .signalInParams = 1, .tags = kPreATags, .clocks = kPreAMonitorClocks};
} // namespace reverb_shapes

// "pre-A", "pre-B", "pre-C": the branch diffusers. Each channel runs one
// allpass~ whose delay (delay scale x C ms) and gain (gain scale x C / 1.6,
// limited to 0..0.99) follow the control signal C sample by sample, then
// multiplies by its output level. C is the size signal (input 3) while
// 1 <= source choice < 2, else 0. Data references 2 to 5: left feedForward,
// left feedBack, right feedForward, right feedBack. The settings inputs run
// on the thread of the recall that delivers them; none allocates.
class BranchDiffuser : public DelayOwner<4> {
public:
    BranchDiffuser(PRT::CheckedShape shape, const Names& names) noexcept;

    void set_source_number(double v) noexcept { source_ = v; }
    void set_source_list(const PRT::list& values) noexcept { source_ = values.empty() ? 0.0 : values[0]; }
    // [delay scale, gain scale, output level], both channels, from the last
    // element the list has to the first; missing elements leave theirs.
    void set_diffuser_list(const PRT::list& values) noexcept;
    void set_diffuser_number(double v) noexcept { delayScale_ = {v, v}; }

    // The initial size request of the four lines (object set-up).
    void setUpObjects() override;

protected:
    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
    // The monitor box "pre-A/number~_obj-21" (only pre-A answers its tags).
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    // pre-A's number~ on C: its output goes nowhere; it reports the block's
    // first C to itself through a clock event at most every 100 ms.
    struct Monitor {
        double value = 0;
        int mode = 0;
        double rampTime = 0;
        double rampLength = 0;
        double reportInterval = 0;
        double countdown = 0;
        double lastReported = 0;
        double previousTarget = 0;
        double current = 0;
        double stepsLeft = 0;
        double step = 0;
        bool setUp = false;
    };

    bool hasMonitor() const noexcept { return !shape().tags.empty(); }
    void runMonitor(const PRT::SampleValue* c, PRT::Index n);

    std::array<AllpassFilter, 2> allpass_; // left, right
    bool allpassSetUp_ = false;
    double source_ = 1;
    std::array<double, 2> delayScale_{};
    std::array<double, 2> gainScale_{};
    std::array<double, 2> outputLevel_{1, 1};
    Monitor monitor_;
};

inline constexpr BranchDiffuser::Names kPreALines{
    "allpass_tilde_01_feedForward_bufferobj", "allpass_tilde_01_feedBack_bufferobj",
    "allpass_tilde_02_feedForward_bufferobj", "allpass_tilde_02_feedBack_bufferobj"};
inline constexpr BranchDiffuser::Names kPreBLines{
    "allpass_tilde_19_feedForward_bufferobj", "allpass_tilde_19_feedBack_bufferobj",
    "allpass_tilde_20_feedForward_bufferobj", "allpass_tilde_20_feedBack_bufferobj"};
inline constexpr BranchDiffuser::Names kPreCLines{
    "allpass_tilde_21_feedForward_bufferobj", "allpass_tilde_21_feedBack_bufferobj",
    "allpass_tilde_22_feedForward_bufferobj", "allpass_tilde_22_feedBack_bufferobj"};

struct PRTSubpatcher_696 : BranchDiffuser {
    PRTSubpatcher_696() noexcept : BranchDiffuser(reverb_shapes::kPreA, kPreALines) {}
};
struct PRTSubpatcher_710 : BranchDiffuser {
    PRTSubpatcher_710() noexcept : BranchDiffuser(reverb_shapes::kDiffuser, kPreBLines) {}
};
struct PRTSubpatcher_716 : BranchDiffuser {
    PRTSubpatcher_716() noexcept : BranchDiffuser(reverb_shapes::kDiffuser, kPreCLines) {}
};

} // namespace VRB
