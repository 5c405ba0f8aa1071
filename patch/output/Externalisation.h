#pragma once

#include "patch/common/LineRamp.h"
#include "patch/output/CrossFeedDelay.h"
#include "patch/output/ModulatedDiffuser.h"
#include "patch/output/StartupClocks.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>
#include <cstdint>

namespace VRB {

// "EXT": the externalisation block. The wet mix k7·(k1·in + k3·del(blur(in)))
// is crossfaded against the unprocessed input by a 30 ms ramp (1 = wet,
// 0 = input). Engine's thread only; the list and ramp paths allocate nothing
// once the ramp's segment list has its reserved room.
class Externalisation : public PRT::GeneratedSubpatcher {
public:
    static constexpr std::size_t kSettingCount = 8;
    Externalisation() noexcept;

    // [mute, direct gain k1, damping Hz, return gain k3, cross time ms, cross
    // mix, cross low-pass Hz, wet gain k7], applied from the last element
    // present down to the first; mute and k1 are truncated toward zero.
    void set_ext_list(const PRT::list& values);
    // Ramp targets [target, time ms, ...] from the message's sample offset.
    void set_line_segments(const PRT::list& values);
    // Mutes "del" and "Blur~" for any value other than 0 (NaN too).
    void mute_set(double value) noexcept;
    void blurDamping_set(double hz) noexcept;
    void crossDelayTime_set(double ms) noexcept;
    // The object set-up and data-reference reservation of "del", then of "Blur~".
    void setUpObjects() override
    {
        del.setUpObjects();
        blur.setUpObjects();
    }
    void reserveDataRefs() override
    {
        del.reserveDataRefs();
        blur.reserveDataRefs();
    }
    void onStartup() override;

    PRTSubpatcher_660 del;
    PRTSubpatcher_661 blur;

protected:
    void applyDefaults() override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
    void onClock(PRT::ClockId id) override;
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    static constexpr double kRampTimeMs = 30;

    void sendStartupList();

    std::array<double, 2> directGain_{}; // k1
    std::array<double, 2> returnGain_{}; // k3
    std::array<double, 2> wetGain_{};    // k7
    double toggle_ = 0;
    LineRamp ramp_;
    PRT::list lineSegments_;
    PRT::list startupList_;
    std::uint64_t sampleCount_ = 0;
};

struct PRTSubpatcher_667 : Externalisation {}; // "EXT"

} // namespace VRB
