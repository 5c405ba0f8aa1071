#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <cmath>

namespace VRB {

namespace reverb_shapes {
inline constexpr PRT::SubpatcherShape kNoSignals{};
} // namespace reverb_shapes

// "p_obj-145": an empty block behind the "version" inport; it keeps the value.
class VersionBlock : public PRT::GeneratedSubpatcher {
public:
    VersionBlock() noexcept : GeneratedSubpatcher(reverb_shapes::kNoSignals) {}
    void set_in1_number(double v) noexcept
    {
        value_ = v;
        integerPart_ = std::trunc(v);
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    double value_ = 0;
    double integerPart_ = 0;
};

struct PRTSubpatcher_724 : VersionBlock {}; // "p_obj-145"

} // namespace VRB
