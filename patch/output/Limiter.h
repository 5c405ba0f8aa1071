#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

namespace limiter_shapes {
inline constexpr PRT::SubpatcherShape kLimiterCore{.inputChannels = 2, .outputChannels = 3, .silent = true};
inline constexpr PRT::SubpatcherShape kLimiter{.inputChannels = 2, .outputChannels = 2, .signalBuffers = 2};
} // namespace limiter_shapes

// "lim": the limiter's core; keeps its last settings list.
class PRTSubpatcher_644 : public PRT::ShapedSubpatcher<limiter_shapes::kLimiterCore> {
public:
    void set_settings_list(const PRT::list& values) { settings_ = values; }

private:
    template <typename>
    friend struct PRT::TestPeer;

    PRT::list settings_;
};

// "LIM": per channel the input (selector 1), the output of "lim" (selector 2)
// or silence (any other value); the last element of a settings list is the
// mode that sets both selectors and mutes "lim" unless it is 2. Engine's
// thread only; the list path allocates nothing once its copy has room.
class PRTSubpatcher_664 : public PRT::ShapedSubpatcher<limiter_shapes::kLimiter> {
public:
    PRTSubpatcher_664() noexcept { adopt({{"lim", &lim}}); }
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

} // namespace VRB
