#pragma once

#include "patch/filters/Biquad.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

// "p_obj-71": per channel a low cut (high-pass), a high cut (low-pass) and a
// mid peak in series. The output stage's tone list designs them; three
// start-up messages set their Q to 0.7. Engine's thread only; designing and
// filtering allocate nothing.
class PRTSubpatcher_666 : public PRT::GeneratedSubpatcher {
public:
    static constexpr PRT::ClockId kHighCutQClock = 892732297;
    static constexpr PRT::ClockId kLowCutQClock = 29237386;
    static constexpr PRT::ClockId kMidQClock = -834257525;

    PRTSubpatcher_666() noexcept;
    // Keeps the tone list [low cut Hz, high cut Hz, mid Hz, mid dB] in the
    // message box and, from the last element present to the first, sets the
    // mid gain and designs the mid, high-cut and low-cut filters (each only
    // when one of its inputs changed).
    void set_tone_list(const PRT::list& values);
    void scheduleStartup();

protected:
    // The tone box "OUT/p_obj-71/message_obj-10" takes "listin" messages.
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;
    void onClock(PRT::ClockId id) override;

    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    using Filter = DesignedFilter<2>; // left and right
    static constexpr double kStartupQ = 0.7;

    PRT::ListInBox toneBox_{"OUT/p_obj-71/message_obj-10"};
    Filter lowCut_{1};
    Filter highCut_{0};
    Filter mid_{4};
};

} // namespace VRB
