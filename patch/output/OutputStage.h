#pragma once

#include "patch/filters/Biquad.h"
#include "patch/output/Equaliser.h"
#include "patch/output/Externalisation.h"
#include "patch/output/LimiterModeSelector.h"
#include "patch/output/StartupClocks.h"
#include "patch/output/StyleChain.h"
#include "patch/output/ToneFilters.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

// "OUT": the output stage. Per channel: the Style pre-filter, "EXT", "EQ",
// the tone filters, three gain stages and "LIM". Gains 2 and 3 and the
// pre-filter start at 0, so the stage is silent until its start-up settings
// have arrived. Engine's thread only; `process` and the settings paths
// allocate nothing once the kept lists have storage.
class OutputStage : public PRT::GeneratedSubpatcher {
public:
    OutputStage() noexcept;

    void set_gain1_list(const PRT::list& values);
    void set_gain2(double g);
    void set_gain3(double g) noexcept { gain3_ = {g, g}; }
    void set_lim_list(const PRT::list& values);
    void set_style_input_list(const PRT::list& values);
    // Keeps the tone list and hands it to "p_obj-71", which designs from it.
    void set_tone_list(const PRT::list& values);
    void set_out_ext_value(double x);
    // [a0, a1, a2, b1, b2]: from the fifth element down to the first, each
    // present one sets that coefficient of both pre-filters; more are ignored.
    void set_prefilter_coefficients(const PRT::list& values);

    // Sets up the message boxes and "lim"'s look-ahead lines (message thread).
    void setUpObjects() override;
    // Makes the look-ahead lines of "lim" and the delay lines of "del"
    // allocate, then those of "Blur~" (message thread).
    void reserveDataRefs() override;
    void onStartup() override;

    PRTSubpatcher_664 limiter;
    PRTSubpatcher_665 equaliser;
    PRTSubpatcher_666 tone;
    PRTSubpatcher_667 ext;
    PRTSubpatcher_668 style;

protected:
    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    std::array<std::array<double, 5>, 2> prefilter_{};
    std::array<BiquadSection, 2> prefilterSections_{};
    bool prefilterSetUp_ = false; // the sections have been cleared since the defaults
    std::array<double, 2> gain1_{};
    std::array<double, 2> gain2_{};
    std::array<double, 2> gain3_{};
    PRT::ListInBox gainBox_{"OUT/message_obj-87"};
    PRT::list toneList_;
    PRT::list gain1List_;
    PRT::list styleList_;
    PRT::list extSingle_; // reused for `set_out_ext_value`
};

struct PRTSubpatcher_709 : OutputStage {}; // "OUT"

} // namespace VRB
