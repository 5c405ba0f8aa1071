#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

namespace reverb_shapes {
inline constexpr PRT::SubpatcherShape kMatrix{.inputChannels = 8, .outputChannels = 2};
} // namespace reverb_shapes

// 8-to-2 matrices: sixteen cells, cell = 2 x input + output.
class Matrix : public PRT::GeneratedSubpatcher {
public:
    struct Cell {
        double gain = 0;
        double target = 0;
        double increment = 0;
    };
    Matrix() noexcept : GeneratedSubpatcher(reverb_shapes::kMatrix) {}

    // A group [input, output, gain] sets the target of the cell
    // 2 x min(input, 7) + min(output, 1) (fractions dropped) to max(gain, 0).
    // A missing input or output reads -1 and a missing gain 0, so a group
    // shorter than 2 or with a negative (or NaN) index changes nothing and
    // [input, output] sets the target to 0. Reads nothing past the group.
    void set_cell_list(const PRT::list& group) noexcept;

protected:
    void applyDefaults() override
    {
        rampTime_ = 0;
        rampLength_ = 0;
    }
    // Each sample, for output 0 then 1, every cell of inputs 0..7 in turn
    // moves by its increment (landing on its target) and adds its input.
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    std::array<Cell, 16> cells_{};
    double rampTime_ = 0;
    double rampLength_ = 0;
};

struct PRTSubpatcher_702 : Matrix {}; // "mtrx-A"
struct PRTSubpatcher_711 : Matrix {}; // "mtrx-B"
struct PRTSubpatcher_717 : Matrix {}; // "mtrx-C"

} // namespace VRB
