#pragma once

#include "patch/delay/DelayOwner.h"
#include "patch/output/LookAheadLimiter.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

namespace VRB {

namespace limiter_shapes {
inline constexpr PRT::SubpatcherShape kPeakLimiter{.inputChannels = 2, .outputChannels = 3};
} // namespace limiter_shapes

// "lim": the look-ahead peak limiter (`LookAheadLimiter`) on its two lines,
// the data refs "gen_07_delay_1_bufferobj" (2) and "gen_08_delay_1_bufferobj"
// (3). Outputs: left, right, and the sum of both gain signals. The lines are
// requested in `setUpObjects` and sized in `prepareToProcess` (message
// thread, allocating); the block and the settings list allocate nothing.
class PeakLimiter : public DelayOwner<2> {
public:
    PeakLimiter() noexcept;
    // [input dB, output dB, look-ahead ms, threshold dB, attack ms, release
    // ms, link, mode]: each element present sets its value, converted at
    // the current rate (the mode belongs to "LIM").
    void set_settings_list(const PRT::list& values);
    void setUpObjects() override;

protected:
    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    LookAheadLimiter limiter_;
    bool linesSetUp_ = false;
};

struct PRTSubpatcher_644 : PeakLimiter {}; // "lim"

} // namespace VRB
