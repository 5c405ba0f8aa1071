#pragma once

#include "patch/common/LineRamp.h"
#include "patch/store/ListStore.h"
#include "patch/store/RangeScaler.h"

#include <array>
#include <span>

namespace VRB {

// A list chopper: cuts a matrix store's list into chunks of 12 values and
// each chunk into [input, output, gain] groups, and hands every group, in
// list order, to its matrix through `cellOut`. A partial chunk or group never
// waits for the next list: each list is cut from scratch.
class ListChopper : public PRT::GeneratedSubpatcher {
public:
    ListChopper() noexcept : GeneratedSubpatcher(kShape) {}
    void setList(const PRT::list& values);
    PRT::ListOutlet cellOut; // the matrix's `set_cell_list`

protected:
    void applyDefaults() override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    void sendChunk();
    static constexpr PRT::SubpatcherShape kShape{};
    PRT::list lastList_;
    PRT::list chunk_;
    PRT::list group_;
    double chunkSize_ = 12;
    double groupSize_ = 3;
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
    // Scheduled at the end of a block in which a ramp reached its last
    // target; `onClock` ignores it.
    static const PRT::ClockId kRampEndClock;

    enum NumberBox { Box96, Box67, Box19, Box24, Box80, Box78, Box98, kNumberBoxCount };
    struct NumberBoxState {
        double value = 0;
        std::int64_t format = 6;
    };

    void setUpObjects() override;
    void onStartup() override;

    // The Style inlet (x = 0 at Style -50, 1 at +50), on the thread of the
    // Style setter: runs the six branches in this order, each after taking
    // the parent's time: the Style chain of the output stage (scaler 5), the
    // modulation depth ramp (scaler 6 on x to the power step's exponent,
    // times the depth factor and 100), the room-2 gain (scaler 4, dB), the
    // output gain (scaler 3, dB), the tap scale ramp (scaler 2 over the
    // divisor 100) and the damping cutoff ramp (scaler 1, then the damping
    // scale, in Hz). A repeated value runs them all again. Allocates nothing
    // once each destination has held a list.
    void set_store_style_value(double x);
    // The modulation switch's factor of the depth branch (0.3 off, 1 on): the
    // last depth value times the new factor and 100 goes to the depth ramp
    // at once (0 before any Style value).
    void set_store_depth_factor_value(double f);
    // A t-store's recalled list: output low, output high and, for scaler 6
    // ("t[4]"), the power step's exponent; a missing position leaves its
    // value. Only stores: the next Style value uses the new range.
    void setStyleRange(std::size_t scaler, const PRT::list& values);
    // The number boxes: the format rule (whole numbers unless format 6),
    // then the value goes on to the box's destination.
    void set_store_number_obj_96_value(double v);
    void set_store_number_obj_67_value(double v);
    void set_store_number_obj_19_value(double v);
    void set_store_number_obj_24_value(double v);
    void set_store_number_obj_80_value(double v);
    void set_store_number_obj_78_value(double v);
    // The end of the Style chain branch: keeps the list and hands it to the
    // output stage's Style input.
    void set_out_style_split_list(const PRT::list& values);

    // Calls into the stores from the parent, at the parent's `time`: before
    // each store the container, then the store, takes the time. The sphere
    // stores are the 13 "s" stores, the range stores the six "t" stores, the
    // mode calls reach all 20 stores; each walk goes in member order.
    void recallSpheres(PRT::MillisecondsTime time, double index);
    void recallContour(PRT::MillisecondsTime time, double index);
    void recallRanges(PRT::MillisecondsTime time, double index);
    void setStoreModes(PRT::MillisecondsTime time, double mode);
    void sendStoreCommand(PRT::MillisecondsTime time, const PRT::list& command);

    // The ramp generators' segment inputs: (target, time ms) pairs from the
    // current sample on (Style branches send [target]: a 50 ms ramp from
    // wherever the signal is). Ramp 1 writes signal output 0 (modulation
    // depth), ramp 2 output 1 (tap scale), ramp 3 output 2 (damping cutoff
    // in Hz). Allocate nothing while fewer than 64 segments are queued.
    void set_store_ramp1_segments(const PRT::list& segments) { rampSegments(depthRamp_, segments); }
    void set_store_ramp2_segments(const PRT::list& segments) { rampSegments(tapRamp_, segments); }
    void set_store_ramp3_segments(const PRT::list& segments) { rampSegments(cutoffRamp_, segments); }

    // The start-up message boxes: send their list on when not empty.
    void emit_store_message_obj_207();
    void emit_store_message_obj_5();

    static constexpr std::size_t kStyleScalerCount = 6;
    // A one-element list in a member that keeps its storage (the number outlets' form).
    const PRT::list& singleList(double value);
    // Brings a child's clock to the container's (used by the routes).
    using GeneratedSubpatcher::advanceChild;

    PRT::ListOutlet limiterSettings; // the output stage's `set_lim_list`
    PRT::ListOutlet firstGain;       // the output stage's `set_gain1_list`
    PRT::ListOutlet eqList;          // the top level's `set_eq_list`: [band, settings...]
    PRT::NumberOutlet roomGain;      // the top level's room-2 Style gain (a factor)
    PRT::NumberOutlet outputGain;    // the output stage's second gain stage (a factor)
    PRT::ListOutlet styleChain;      // the output stage's `set_style_input_list`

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
    // The stores' clocks, then the three ramps, interleaved in member order.
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;
    std::array<ListStore*, 13> sphereStores() noexcept;
    std::array<ListStore*, 6> rangeStores() noexcept;
    std::array<ListStore*, 20> allStores() noexcept;
    template <typename Call>
    void walk(std::span<ListStore* const> stores, PRT::MillisecondsTime time, Call call);

    PRT::list* messageBox(PRT::MessageTag objectId) noexcept;
    void bindInnerRoutes() noexcept;
    // The band prepend behind "s[4]", "s[5]" and "s[6]".
    void prependBand(double band, PRT::MillisecondsTime time, const PRT::list& values);

    void rampSegments(LineRamp& ramp, const PRT::list& segments);
    void scheduleRampEnd();

    LineRamp depthRamp_;  // ramp generator 1
    LineRamp tapRamp_;    // ramp generator 2
    LineRamp cutoffRamp_; // ramp generator 3
    std::uint64_t sampleCount_ = 0;
    PRT::list limiterBox_; // "STORE/message_obj-207"
    PRT::list gainBox_;    // "STORE/message_obj-5"
    std::array<NumberBoxState, kNumberBoxCount> boxes_{};
    // The number box's format rule; stores and returns the value passed on.
    double passBox(NumberBox box, double value) noexcept;
    // "valin" into a box: its setter.
    void setNumberBox(NumberBox box, double value);
    const PRT::list& singleTarget(double value);
    // Takes the parent's patcher time before a Style branch runs.
    void takeParentTime() noexcept;

    double styleValue_ = 0; // the last Style input x
    // Style range scalers 1 to 6 and the fixed damping scale (Hz from 0..100).
    std::array<RangeScaler, kStyleScalerCount> scalers_{};
    RangeScaler dampingScale_{};
    double powerExponent_ = 1; // the depth branch's power step
    double depthInput_ = 0;    // the first multiply step: its last input and factor
    double depthFactor_ = 1;
    double tapDivisor_ = 100;
    PRT::list styleSplit_; // the Style chain's last list
    PRT::list rampTarget_; // [target] for a ramp's segment input
    PRT::list bandList_;   // reused for every prepended list
    PRT::list single_;     // reused for the one-element lists of the number outlets
};

} // namespace VRB
