/*
 * Scales one signal by a gain that heads for 1 while the switch value is exactly 1 and for 0
 * otherwise. The gain moves sample by sample; once it has settled, a plain product finishes the
 * block.
 */
#include "patch/reverb/SwitchFader.h"

#include <bit>
#include <cstdint>

namespace VRB {

void SwitchFader::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const PRT::SampleValue* x = in[0];
    PRT::SampleValue* y = out[0];
    const double v = switchValue_;
    for (PRT::Index i = 0; i < n; ++i) {
        if (v == lastValue_ && increment_ == 0 && (gain_ > 0 ? gain_ <= 1 : std::bit_cast<std::uint64_t>(gain_) == 0)) {
            // A settled gain in [+0, 1] stays as it is to the end of the
            // block: the rest is one product per sample.
            const double gain = gain_;
            for (; i < n; ++i)
                y[i] = x[i] * gain;
            break;
        }
        if (!(v == lastValue_)) {
            if (rampTime_ > 0) {
                const double rampSamples = rampTime_ * currentSampleRate() * 0.001;
                // The sign of the step follows the target. From gain 0 to 1 over 10 ms at 48000
                // Hz: 480 samples, so 1/480 per sample.
                increment_ = (v == 1 ? 1.0 - gain_ : -gain_) / rampSamples;
            } else {
                gain_ = v == 1 ? 1.0 : 0.0;
                increment_ = 0;
            }
            lastValue_ = v;
        }
        y[i] = x[i] * gain_;
        gain_ += increment_;
        if (gain_ < 0) {
            gain_ = 0;
            increment_ = 0;
        } else if (gain_ > 1) {
            gain_ = 1;
            increment_ = 0;
        }
    }
}

} // namespace VRB
