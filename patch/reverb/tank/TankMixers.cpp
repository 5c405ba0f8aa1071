/*
 * Moves blocks of samples through the tank: `SignalCopy` fans inputs out by a source table, and
 * `RoomMixer` weights four inputs into three outputs with gains that one control value sets
 * together.
 */
#include "patch/reverb/tank/TankMixers.h"

#include <algorithm>

namespace VRB {

void SignalCopy::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    // An output may be its own source, but must not share storage with a later output's source,
    // which would then be read after being overwritten.
    for (std::size_t k = 0; k < sources_.size(); ++k)
        if (out[k] != in[sources_[k]])
            std::copy_n(in[sources_[k]], n, out[k]);
}

// Zero gains keep the three outputs silent until a setter runs.
void RoomMixer::applyDefaults()
{
    gains_ = {};
    lastNumber_ = 0;
    lastList_.clear();
}

void RoomMixer::set_room1to2_number(double v) noexcept
{
    gains_ = {v, v, v, v};
    lastNumber_ = v;
}

void RoomMixer::set_room1to2_list(const PRT::list& values)
{
    lastList_ = values;
    const double g = values.empty() ? 0.0 : values[0];
    gains_ = {g, g, g, g};
}

void RoomMixer::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const auto [g0, g1, g2, g3] = gains_;
    const PRT::SampleValue* in0 = in[0];
    const PRT::SampleValue* in1 = in[1];
    const PRT::SampleValue* in2 = in[2];
    const PRT::SampleValue* in3 = in[3];
    for (PRT::Index i = 0; i < n; ++i) {
        // All reads first: an output may share its block with an input.
        const double a0 = in0[i], a1 = in1[i], a2 = in2[i], a3 = in3[i];
        out[0][i] = kFactor * (g2 * a2);
        out[1][i] = kFactor * (g0 * a0) + kFactor * (g1 * a1);
        out[2][i] = kFactor * (g3 * a3);
    }
}

} // namespace VRB
