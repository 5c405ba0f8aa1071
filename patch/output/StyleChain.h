#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "patch/output/StartupClocks.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

// "p_obj-29": turns four levels in dB [e0, e1, e2, e3] into one pre-filter:
// two first-order low shelves (e2 − e3 dB at 1000 Hz, e1 − e2 dB at 250 Hz,
// pre-warped for the current rate) scaled by e0 + e3 dB, sent as
// [a0, a1, a2, b1, b2] through `coefficients`. Message and prepare paths run
// on the engine's thread and allocate nothing once the lists hold five values.
class StyleShelves : public PRT::GeneratedSubpatcher {
public:
    StyleShelves() noexcept;

    // A level list: the elements are taken from the fourth down to the first;
    // a shorter list keeps the stored terms of the elements it lacks.
    void set_levels_list(const PRT::list& levels);
    // The loadbang: pre-warps at the current rate and designs again from the
    // last level list.
    void prewarp();

    PRT::ListOutlet coefficients;

protected:
    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void onClock(PRT::ClockId id) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    void design();

    bool prewarpSetUp_ = false;
    double prewarpRate_ = 0; // rate of the last pre-warp; 0 before any
    double t1_ = 0;          // tan(π · 1000 / fs)
    double t2_ = 0;          // tan(π · 250 / fs)
    double r1_ = 0;          // reference level of shelf 1
    double r2_ = 0;          // reference level of shelf 2
    double levelFactor_ = 0;
    double p1_ = 0, z1_ = 0, g1_ = 0; // shelf 1: pole, zero, gain
    double g_ = 0, gs_ = 0, gp_ = 0;  // product of both shelves: gain, gain × zero sum, gain × zero product
    std::array<double, 5> pieces_{};  // a0, a1, a2, b1, b2
    PRT::list lastLevels_;
    PRT::list out_;
};

struct PRTSubpatcher_662 : StyleShelves {}; // "p_obj-29"

// "p_obj-6": the level list [e0, e1, e2, e3] and the base adder that sets e0;
// its start-up split takes the loadmess list of "p_obj-74".
class StyleLevels : public PRT::GeneratedSubpatcher {
public:
    StyleLevels() noexcept;

    std::array<double, 4> levels{};
    double splitValue = 0;
    double splitLow = -100;
    double splitHigh = 0;
    double base = 0;      // B, the base adder's left operand
    double baseRight = 0; // the base adder's right operand

protected:
    void applyDefaults() override;
};

struct PRTSubpatcher_663 : StyleLevels {}; // "p_obj-6"

// "p_obj-74": the Style chain. A Style list [v, lo, hi] (through the output
// stage's `set_style_input_list`) is split, scaled from −100..0 to −75..0
// when inside the bounds, offset by 24.4 into A and turned into the levels
// e3 = 0.12·A − 6, e1 = −0.12·A, e0 = B − 0.057·|A| − 12 (e2 stays −3); each
// level change sends a coefficient list, three per Style value. Engine's
// thread only; allocates nothing once its lists have storage.
class StyleChain : public PRT::GeneratedSubpatcher {
public:
    StyleChain() noexcept;
    void set_style_list(const PRT::list& values);
    // The loadmess [75]: through the start-up split of "p_obj-6" it sets B = 9.
    void loadmess();

    PRTSubpatcher_662 prewarp;
    PRTSubpatcher_663 design;

    // The pre-filter coefficients [a0, a1, a2, b1, b2].
    PRT::ListOutlet coefficients;

protected:
    void applyDefaults() override;
    void onClock(PRT::ClockId id) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    void offset(double s);
    void baseAdder(double x);
    void sendLevels();

    PRT::list styleList_;
    double splitValue_ = 0;
    double splitLow_ = -100;
    double splitHigh_ = 0;
    PRT::list scaleIn_;
    PRT::list scaleOut_;
    double offsetLeft_ = 0;
    double offset_ = 24.4;
    double sum_ = 0;
    PRT::list levelList_;
};

struct PRTSubpatcher_668 : StyleChain {}; // "p_obj-74"

} // namespace VRB
