#pragma once

#include "patch/filters/OnePoleLowpass.h"
#include "patch/reverb/BranchDiffuser.h"
#include "patch/reverb/InputDiffuser.h"
#include "patch/reverb/tank/ReverbTank.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

// Shapes of the reverb network's blocks (signals: channels, then controls).
namespace reverb_shapes {
inline constexpr PRT::SubpatcherShape kDamping{.inputChannels = 2, .outputChannels = 2, .signalInParams = 1};
inline constexpr PRT::SubpatcherShape kFader{.inputChannels = 1, .outputChannels = 1};
inline constexpr PRT::SubpatcherShape kMatrix{.inputChannels = 8, .outputChannels = 2};
inline constexpr PRT::SubpatcherShape kMix{.inputChannels = 5, .outputChannels = 2};
inline constexpr PRT::SubpatcherShape kNoSignals{};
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

// "Mix~": equal-power crossfade of signal A (inputs 1, 2) and B (inputs 3, 4)
// by the position signal (input 5): 0 gives A alone, 1 gives B alone, exactly.
class PRTSubpatcher_705 : public PRT::GeneratedSubpatcher {
public:
    PRTSubpatcher_705() noexcept : GeneratedSubpatcher(reverb_shapes::kMix) {}

    struct Gains {
        double a;
        double b;
    };
    // The gain pair for one position value.
    static Gains gainsFor(double position) noexcept;

protected:
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
};

// "p_obj-145": an empty block behind the "version" inport; it keeps the value.
class PRTSubpatcher_724 : public PRT::GeneratedSubpatcher {
public:
    PRTSubpatcher_724() noexcept : GeneratedSubpatcher(reverb_shapes::kNoSignals) {}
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

} // namespace VRB
