#pragma once

#include "patch/delay/DelayFilters.h"
#include "patch/delay/DelayOwner.h"

#include <array>

namespace VRB {

inline constexpr PRT::SubpatcherShape kInputDiffuserShape{.inputChannels = 2, .outputChannels = 2};

// "Blur~": the input diffuser of room 1. Each channel passes four fixed
// allpass~ stages in series, each over the whole block before the next; the
// channels share nothing. Its sixteen lines are data references 2 to 17 in
// object-number order (allpass_tilde_03 to _10), feedForward before feedBack.
class PRTSubpatcher_703 : public DelayOwner<16> {
public:
    static constexpr std::size_t kStages = 4;
    // Delay time in ms and gain of each stage, in processing order; the
    // gains are used as they are.
    static constexpr std::array<double, kStages> kTimesMs{4.76, 3.58, 12.73, 9.3};
    static constexpr std::array<double, kStages> kGains{0.75, 0.75, 0.625, 0.625};

    PRTSubpatcher_703() noexcept;

    // The initial size request of every line (object set-up).
    void setUpObjects() override;

protected:
    void applyDefaults() override;
    // Left chain (objects 06, 05, 04, 03), then right chain (10, 09, 08, 07).
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    // allpass_tilde_03 ... allpass_tilde_10, in object-number order.
    std::array<AllpassFilter, 8> allpass_;
    bool allpassSetUp_ = false;
    // The objects of each chain in processing order, as indices into allpass_.
    static constexpr std::array<std::size_t, kStages> kLeftChain{3, 2, 1, 0};
    static constexpr std::array<std::size_t, kStages> kRightChain{7, 6, 5, 4};
};

} // namespace VRB
