#pragma once

#include "patch/store/ListStore.h"

namespace VRB {

// A list chopper: cuts a matrix store's list into [input, output, gain]
// groups for one matrix. Holds the last list it received.
class ListChopper : public PRT::GeneratedSubpatcher {
public:
    ListChopper() noexcept : GeneratedSubpatcher(kShape) {}
    void setList(const PRT::list& values) { lastList_ = values; }
    const PRT::list& lastList() const noexcept { return lastList_; }
    PRT::ListOutlet cellOut; // the matrix's `set_cell_list`

private:
    static constexpr PRT::SubpatcherShape kShape{};
    PRT::list lastList_;
};

struct PRTSubpatcher_674 : ListChopper { // "iter[2]" -> "mtrx-A"
    void set_iter_mtrxA_list(const PRT::list& values) { setList(values); }
};
struct PRTSubpatcher_679 : ListChopper { // "iter[1]" -> "mtrx-B"
    void set_iter_mtrxB_list(const PRT::list& values) { setList(values); }
};
struct PRTSubpatcher_684 : ListChopper { // "iter" -> "mtrx-C"
    void set_iter_mtrxC_list(const PRT::list& values) { setList(values); }
};

// "STORE": the store container with its 20 list stores and 3 choppers, the
// two start-up message boxes for the output stage and the Style inputs.
class PRTSubpatcher_719 : public PRT::GeneratedSubpatcher {
public:
    PRTSubpatcher_719() noexcept;

    static const PRT::ClockId kLimiterStartupClock; // "STORE/loadbang_obj-208"
    static const PRT::ClockId kGainStartupClock;    // "STORE/loadbang_obj-34"

    enum NumberBox { Box96, Box67, Box19, Box24, Box80, Box78, Box98, kNumberBoxCount };
    struct NumberBoxState {
        double value = 0;
        std::int64_t format = 6;
    };

    void setUpObjects() override;
    void onStartup() override;

    void set_store_style_value(double x) { styleValue_ = x; }
    void set_store_depth_factor_value(double f) { depthFactor_ = f; }
    void setNumberBox(NumberBox box, double value) { boxes_[box].value = value; }
    void set_store_number_obj_96_value(double v) { setNumberBox(Box96, v); }
    void set_store_number_obj_67_value(double v) { setNumberBox(Box67, v); }
    void set_store_number_obj_19_value(double v) { setNumberBox(Box19, v); }
    void set_store_number_obj_24_value(double v) { setNumberBox(Box24, v); }
    void set_store_number_obj_80_value(double v) { setNumberBox(Box80, v); }
    void set_store_number_obj_78_value(double v) { setNumberBox(Box78, v); }

    // The start-up message boxes: send their list on when not empty.
    void emit_store_message_obj_207();
    void emit_store_message_obj_5();

    double styleValue() const noexcept { return styleValue_; }
    double depthFactor() const noexcept { return depthFactor_; }
    const NumberBoxState& numberBox(NumberBox box) const noexcept { return boxes_[box]; }
    const PRT::list& limiterBox() const noexcept { return limiterBox_; }
    const PRT::list& gainBox() const noexcept { return gainBox_; }

    PRT::ListOutlet limiterSettings; // the output stage's `set_lim_list`
    PRT::ListOutlet firstGain;       // the output stage's `set_gain1_list`

    PRTSubpatcher_670 s3;
    PRTSubpatcher_671 s9;
    PRTSubpatcher_672 c;
    PRTSubpatcher_673 s12;
    PRTSubpatcher_674 iter2;
    PRTSubpatcher_675 s6;
    PRTSubpatcher_676 s2;
    PRTSubpatcher_677 s8;
    PRTSubpatcher_678 s10;
    PRTSubpatcher_679 iter1;
    PRTSubpatcher_680 s5;
    PRTSubpatcher_681 s1;
    PRTSubpatcher_682 s7;
    PRTSubpatcher_683 s11;
    PRTSubpatcher_684 iter;
    PRTSubpatcher_685 s4;
    PRTSubpatcher_686 s;
    PRTSubpatcher_687 t5;
    PRTSubpatcher_688 t4;
    PRTSubpatcher_689 t1;
    PRTSubpatcher_690 t3;
    PRTSubpatcher_691 t;
    PRTSubpatcher_692 t2;

protected:
    void applyDefaults() override;
    void onClock(PRT::ClockId id) override;
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    PRT::list* messageBox(PRT::MessageTag objectId) noexcept;

    PRT::list limiterBox_; // "STORE/message_obj-207"
    PRT::list gainBox_;    // "STORE/message_obj-5"
    std::array<NumberBoxState, kNumberBoxCount> boxes_{};
    double styleValue_ = 0;
    double depthFactor_ = 0;
};

} // namespace VRB
