#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

namespace VRB {

namespace reverb_shapes {
inline constexpr PRT::SubpatcherShape kMix{.inputChannels = 5, .outputChannels = 2};
} // namespace reverb_shapes

// "Mix~": equal-power crossfade of signal A (inputs 1, 2) and B (inputs 3, 4)
// by the position signal (input 5): 0 gives A alone, 1 gives B alone, exactly.
class WetDryCrossfade : public PRT::GeneratedSubpatcher {
public:
    WetDryCrossfade() noexcept : GeneratedSubpatcher(reverb_shapes::kMix) {}

    struct Gains {
        double a;
        double b;
    };
    // The gain pair for one position value.
    static Gains gainsFor(double position) noexcept;

protected:
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
};

struct PRTSubpatcher_705 : WetDryCrossfade {}; // "Mix~"

} // namespace VRB
