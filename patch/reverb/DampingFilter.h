#pragma once

#include "patch/filters/OnePoleLowpass.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

namespace reverb_shapes {
inline constexpr PRT::SubpatcherShape kDamping{.inputChannels = 2, .outputChannels = 2, .signalInParams = 1};
} // namespace reverb_shapes

// Damping filter of a room: a one-pole low-pass per channel whose cutoff in
// Hz (control input 3) follows the signal sample by sample. The coefficient
// is recomputed only on samples where the cutoff changes.
class DampingFilter : public PRT::GeneratedSubpatcher {
public:
    using Section = OnePoleLowpass;

    // `cutoffDivisor` scales the cutoff signal down (1 for room 1, 1.8 for room 2).
    explicit DampingFilter(double cutoffDivisor) noexcept
        : GeneratedSubpatcher(reverb_shapes::kDamping), divisor_(cutoffDivisor)
    {}

protected:
    void applyDefaults() override
    {
        sections_ = {};
        sectionsSetUp_ = false;
    }
    void prepareObjects(bool changed) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    double divisor_;
    std::array<Section, 2> sections_{};
    bool sectionsSetUp_ = false;
};

struct PRTSubpatcher_704 : DampingFilter { // "Damp~[1]", room 1: the cutoff as it comes
    PRTSubpatcher_704() noexcept : DampingFilter(1.0) {}
};
struct PRTSubpatcher_713 : DampingFilter { // "Damp~", room 2: the cutoff / 1.8
    PRTSubpatcher_713() noexcept : DampingFilter(1.8) {}
};

} // namespace VRB
