#pragma once

#include "patch/common/LineRamp.h"
#include "patch/common/RiseFallSmoother.h"
#include "patch/binaural/BypassSwitch.h"
#include "patch/delay/FadingDelay.h"
#include "patch/binaural/PositionCollector.h"
#include "patch/binaural/SourcePosition.h"
#include "patch/output/OutputStage.h"
#include "patch/reverb/Crosstalk.h"
#include "patch/reverb/BranchDiffuser.h"
#include "patch/reverb/DampingFilter.h"
#include "patch/reverb/InputDiffuser.h"
#include "patch/reverb/Matrix.h"
#include "patch/reverb/SwitchFader.h"
#include "patch/reverb/VersionBlock.h"
#include "patch/reverb/WetDryCrossfade.h"
#include "patch/reverb/tank/ReverbTank.h"
#include "patch/store/StoreContainer.h"
#include "patch/top/TopMidiBindings.h"
#include "patch/top/TopNumberBoxes.h"
#include "patch/top/TopParameters.h"
#include "patch/top/TopSignals.h"
#include "patch/top/TopTransport.h"
#include "rilk/RendererShell.h"
#include "runtime/ChildContainer.h"
#include "runtime/DataRef.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace VRB {

// The top-level patcher of the patch: owns every child by value in a fixed
// member order, runs them in signal-flow order, keeps the predelay, the
// control ramps and smoothers and the final Bypass crossfade, and carries the
// start-up sequence that brings every child to its initial state.
class prtmain : public PRT::GeneratedPatcherBase {
public:
    using Index = PRT::Index;
    using ParameterIndex = PRT::ParameterIndex;
    using SampleValue = PRT::SampleValue;
    using MillisecondsTime = PRT::MillisecondsTime;
    using Child = PRT::GeneratedSubpatcher::Child;

    static constexpr ParameterIndex kParameterCount = TopParameters::kCount;
    static constexpr std::size_t kChildCount = 35; // 30 members, the position array counted element by element
    static constexpr std::size_t kStartupObjectCount = 13;
    static constexpr std::size_t kStartupBangCount = 27;
    static constexpr std::size_t kPositionCount = 6;
    static constexpr std::size_t kFirstPositionChild = 24;
    static constexpr double kDefaultSampleRate = 44100.0;

    enum Parameter : ParameterIndex {
        Sphere_Std,
        Sphere_Lite,
        Contour_Std,
        Decay,
        Style_Std,
        Size_Std,
        Predelay_Std,
        Amount,
        Azimuth,
        Elevation,
        Width,
        Volume,
        Mod_Std,
        Lowcut_Std,
        Highcut_Std,
        Mid_freq_Std,
        Mid_gain_Std,
        D_room1_debug,
        D_room1to2_debug,
        D_room2_debug,
        D_RILK_A_debug,
        D_RILK_B_debug,
        D_RILK_C_debug,
        D_countour_debug,
        D_RILK_debug,
        D_Crosstalk_debug,
        D_Sphere_debug,
        Bypass
    };

    prtmain();
    ~prtmain() override;
    prtmain(const prtmain&) = delete;
    prtmain& operator=(const prtmain&) = delete;

    // --- parameters ---
    ParameterIndex getNumParameters() const override;
    PRT::ConstCharPointer getParameterName(ParameterIndex index) const override;
    PRT::ConstCharPointer getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, PRT::ParameterInfoRecord* info) const override;
    PRT::ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, PRT::ParameterValue value, MillisecondsTime time) override;
    PRT::ParameterValue convertToNormalizedParameterValue(ParameterIndex index,
                                                          PRT::ParameterValue value) const override;
    PRT::ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                            PRT::ParameterValue normalised) const override;
    PRT::ParameterValue constrainParameterValue(ParameterIndex index, PRT::ParameterValue value) const override;
    void notifyParameter(ParameterIndex index, bool ignoreValue) override;
    // The setter of one of the 28 parameters; the time is already up to date.
    // A value that is not finite is refused: the parameter keeps its value and
    // nothing is notified or passed on.
    void setParameterNow(ParameterIndex index, double value);

    // The 28 setters by name (each is `setParameterNow` for its index).
    void set_param_Sphere_Std_value(double v) { setParameterNow(Sphere_Std, v); }
    void set_param_Sphere_Lite_value(double v) { setParameterNow(Sphere_Lite, v); }
    void set_param_Contour_Std_value(double v) { setParameterNow(Contour_Std, v); }
    void set_param_Decay_value(double v) { setParameterNow(Decay, v); }
    void set_param_Style_Std_value(double v) { setParameterNow(Style_Std, v); }
    void set_param_Size_Std_value(double v) { setParameterNow(Size_Std, v); }
    void set_param_Predelay_Std_value(double v) { setParameterNow(Predelay_Std, v); }
    void set_param_Amount_value(double v) { setParameterNow(Amount, v); }
    void set_param_Azimuth_value(double v) { setParameterNow(Azimuth, v); }
    void set_param_Elevation_value(double v) { setParameterNow(Elevation, v); }
    void set_param_Width_value(double v) { setParameterNow(Width, v); }
    void set_param_Volume_value(double v) { setParameterNow(Volume, v); }
    void set_param_Mod_Std_value(double v) { setParameterNow(Mod_Std, v); }
    void set_param_Lowcut_Std_value(double v) { setParameterNow(Lowcut_Std, v); }
    void set_param_Highcut_Std_value(double v) { setParameterNow(Highcut_Std, v); }
    void set_param_Mid_freq_Std_value(double v) { setParameterNow(Mid_freq_Std, v); }
    void set_param_Mid_gain_Std_value(double v) { setParameterNow(Mid_gain_Std, v); }
    void set_param_D_room1_debug_value(double v) { setParameterNow(D_room1_debug, v); }
    void set_param_D_room1to2_debug_value(double v) { setParameterNow(D_room1to2_debug, v); }
    void set_param_D_room2_debug_value(double v) { setParameterNow(D_room2_debug, v); }
    void set_param_D_RILK_A_debug_value(double v) { setParameterNow(D_RILK_A_debug, v); }
    void set_param_D_RILK_B_debug_value(double v) { setParameterNow(D_RILK_B_debug, v); }
    void set_param_D_RILK_C_debug_value(double v) { setParameterNow(D_RILK_C_debug, v); }
    void set_param_D_countour_debug_value(double v) { setParameterNow(D_countour_debug, v); }
    void set_param_D_RILK_debug_value(double v) { setParameterNow(D_RILK_debug, v); }
    void set_param_D_Crosstalk_debug_value(double v) { setParameterNow(D_Crosstalk_debug, v); }
    void set_param_D_Sphere_debug_value(double v) { setParameterNow(D_Sphere_debug, v); }
    void set_param_Bypass_value(double v) { setParameterNow(Bypass, v); }

    // --- number boxes, toggle and message boxes ---
    using NumberBox = TopNumberBoxes::Box;
    using enum TopNumberBoxes::Box;
    using NumberBoxState = TopNumberBoxes::State;

    // --- life cycle and constants ---
    void initialize() override;
    Index getNumMidiInputPorts() const override { return 1; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 2; }
    Index getNumOutputChannels() const override { return 4; }
    Index dataRefCount() const override { return 2; }
    PRT::DataRef* dataRefAt(Index index) override;
    Index countSignalInParams() const override { return 0; }
    Index countSignalOutParams() const override { return 0; }
    PRT::ConstCharPointer tagToString(PRT::MessageTag tag) const override;
    Index messageCount() const override { return 1; }
    const PRT::MessageInfo& messageInfoAt(Index index) const override;
    void fillPreset(PRT::PatcherStateInterface& state) override;
    void applyPreset(MillisecondsTime time, PRT::PatcherStateInterface& state) override;

    // --- preparation and processing ---
    void prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override;
    void process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs, Index numOutputs,
                 Index n) override;

    // --- events ---
    void processMidiEvent(MillisecondsTime time, PRT::MidiPort port, const std::uint8_t* data, Index length) override;
    void processClockEvent(MillisecondsTime time, PRT::ClockId clockId, bool hasValue, double value) override;
    void onDataViewUpdate(PRT::DataRefIndex index, MillisecondsTime time) override;
    void onNumberMessage(PRT::MessageTag tag, PRT::MessageTag objectId, MillisecondsTime time, double number) override;
    void onListMessage(PRT::MessageTag tag, PRT::MessageTag objectId, MillisecondsTime time,
                       const PRT::list& payload) override;
    void onBangMessage(PRT::MessageTag tag, PRT::MessageTag objectId, MillisecondsTime time) override;
    void onTempoEvent(MillisecondsTime time, double tempo) override;
    void onTransportEvent(MillisecondsTime time, std::int32_t state) override;
    void onBeatTimeEvent(MillisecondsTime time, double beatTime) override;
    void onTimeSignatureEvent(MillisecondsTime time, std::int64_t numerator, std::int64_t denominator) override;
    void onBarsBeatsUnitsEvent(MillisecondsTime time, double bars, double beats, double units) override;

    // --- the children, in member order (each position subpatcher one entry) ---
    std::span<const Child> children() const noexcept { return children_.children(); }

    // Held values of the chains between the parameters and the blocks they drive.
    struct HeldValues {
        double sphereStdChoice = 0;           // Sphere_Std (two copies in the patch)
        double sphereLiteChoice = 0;          // the Sphere_Lite lookup's result
        double proLiteSelector = 0;           // D-Sphere_debug + 1: 1 standard, 2 lite, 0 neither yet
        double sphereIndex = 0;               // the last value of "number_obj-18"
        double contourIndex = 0;              // the last value of "number_obj-166"
        double rangeIndex = 0;                // the last value of "number_obj-34"
        double storeMode = 0;                 // the last value of "number_obj-266"
        double predelayMs = 0;                // the last predelay time in ms
        double volumeGain = 0;                // 10^(dB / 20) of the last Volume
        double room1to2 = 0;                  // D-room1to2_debug as passed to the tank
        double crosstalkBypass = 0;           // D-Crosstalk_debug as passed to the crosstalk blocks
        double rilkSelector = 0;              // D-RILK_debug + 1
        double externalisation = 0;           // 1 - D-countour_debug
        double countourDebug = 0;             // D-countour_debug
        std::array<double, 3> branchSwitch{}; // D-RILK-A/B/C_debug
        double modulationDepth = 0;           // the Mod_Std lookup's result
        double styleInput = 0;                // normalised Style clipped to 0..1
        double versionLeft = 0;               // the "version" adder's operands
        double versionRight = 1;
    };

    // --- message graph (TopLevelGraph.cpp) ---
    // The equaliser router: every band of "OUT" gets the band list on both
    // routes, "EQ", "EQ[1]", "EQ[2]" in this order; each acts only on its
    // own band number.
    void set_eq_list(const PRT::list& values);
    // The position join: part k takes the list of the top-level store "s[2]",
    // "s[1]" or "s"; every part sends parts 1, 2 and 3 joined to the gate.
    void set_join_positions_in1_list(const PRT::list& values) { joinPositions(0, values); }
    void set_join_positions_in2_list(const PRT::list& values) { joinPositions(1, values); }
    void set_join_positions_in3_list(const PRT::list& values) { joinPositions(2, values); }
    // The position gate: with the target 0 every position subpatcher takes
    // the list, index 0 first.
    void set_positions_gate_list(const PRT::list& values);
    // From the position subpatchers, with their time: a source's result
    // [k, azimuth, elevation] into the position collector, and the start-up
    // report [k, 0] into the instance mute.
    void route_positions(MillisecondsTime time, const PRT::list& triple);
    void set_instance_mute(MillisecondsTime time, const PRT::list& nm);

    // Children in member order.
    PRTSubpatcher_696 preA;
    PRTSubpatcher_697 tank;
    PRTSubpatcher_698 rilkBypass;
    PRTSubpatcher_699 faderALeft;
    PRTSubpatcher_RILK rilk;
    PRTSubpatcher_701 crosstalkA;
    PRTSubpatcher_702 matrixA;
    PRTSubpatcher_703 blur;
    PRTSubpatcher_704 damp1;
    PRTSubpatcher_705 mix;
    PRTSubpatcher_706 faderARight;
    PRTSubpatcher_707 crosstalkB;
    PRTSubpatcher_708 faderBLeft;
    PRTSubpatcher_709 out;
    PRTSubpatcher_710 preB;
    PRTSubpatcher_711 matrixB;
    PRTSubpatcher_712 faderBRight;
    PRTSubpatcher_713 damp2;
    PRTSubpatcher_714 faderCLeft;
    PRTSubpatcher_715 crosstalkC;
    PRTSubpatcher_716 preC;
    PRTSubpatcher_717 matrixC;
    PRTSubpatcher_718 faderCRight;
    PRTSubpatcher_719 store;
    std::array<PRTSubpatcher_720, kPositionCount> positions;
    PRTSubpatcher_721 positionStore2;
    PRTSubpatcher_722 positionStore1;
    PRTSubpatcher_723 positionStore;
    PRTSubpatcher_724 versionSink;
    PRTSubpatcher_725 contourStore;

protected:
    // Runs one child over a block with exactly its declared signals. Tests
    // replace it to watch the wiring.
    virtual void runChild(PRT::GeneratedSubpatcher& child, const SampleValue* const* in, SampleValue* const* out,
                          Index n);

private:
    template <typename>
    friend struct PRT::TestPeer;

    // The first global parameter index of a child: the top level's 28 plus
    // the parameters of the children before it (each position subpatcher
    // counting as one child); 0 for anything that is not a child.
    ParameterIndex parameterBase(const PRT::PatcherInterface* child) const;
    // The clock id of start-up object k (0..12) and its name.
    static PRT::ClockId startupClock(std::size_t k) noexcept;
    static const char* startupObjectName(std::size_t k) noexcept;
    // The parameters in declaration order, and in the order a preset applies
    // them (ascending "order", ties in declaration order).
    static const std::array<ParameterIndex, kParameterCount>& declarationOrder() noexcept;
    static const std::array<ParameterIndex, kParameterCount>& presetApplicationOrder() noexcept;
    static const char* numberBoxId(NumberBox box) noexcept { return TopNumberBoxes::id(box); }
    // A value arriving at a box from its feeder: clamped to the box's range,
    // stored by its format and passed on.
    void feedNumberBox(NumberBox box, double value);
    // A ramp message into one of the four line ramps, at the current sample.
    void rampMessage(LineRamp& ramp, const PRT::list& message);
    void rampTo(LineRamp& ramp, double target);

    // initialisation (TopLevelStructure.cpp)
    void applyDefaults();
    void setUpChildren();
    void setUpObjects();
    void reserveDataRefs();
    void onStartup();
    static void sortStartupOrder(std::array<ParameterIndex, kStartupBangCount>& indices,
                                 std::array<std::uint64_t, kStartupBangCount>& orders);
    void fireStartupObject(std::size_t k);
    MillisecondsTime engineTimeNow() const noexcept
    {
        return engineLink_ != nullptr ? engineLink_->getCurrentTime() : 0.0;
    }

    // parameters (TopLevelParameters.cpp)
    static double parameterInitialValue(ParameterIndex index) noexcept;
    void passOn(ParameterIndex index, double v);
    void sendPredelayTime(double ms);

    // number boxes, start-up values and the chains behind them (TopLevelBoxes.cpp)
    void applyBoxDefaults();
    void numberBoxOutput(NumberBox box, double value);
    void setBypassToggle(double value);
    // The ramp time box's value, when it holds a finite one, into the Bypass ramp.
    void takeBypassRampTime();
    void sendDecayList(double n);
    void sendSizeList(double s);
    void sendEqualiserElement(std::size_t element, double value);
    void liteLookup(double v);
    void modulationLookup(double v);
    void sendVersion();
    void showSmootherTimes(double rate);
    // One-element list in a member that keeps its storage.
    const PRT::list& single(double value);

    // message graph (TopLevelGraph.cpp)
    void bindRoutes() noexcept;
    template <auto Deliver>
    static void bindInnerStore(ListStore& source, prtmain& top) noexcept;
    void resetGraph();
    void sphereRecall(double index);
    void contourRecall(double index);
    void rangeRecall(double index);
    void setStoreModes(double mode);
    void broadcastStoreCommand(const PRT::list& command);
    void sendCrosstalkList(const PRT::list& values);
    void joinPositions(std::size_t part, const PRT::list& values);
    // The equaliser router's bands in the order they receive a band list:
    // "EQ", "EQ[1]", "EQ[2]" (the equaliser's member order).
    static std::array<EqBandCore*, 3> equaliserRoute(PRTSubpatcher_665& eq) noexcept
    {
        return {&eq.band3, &eq.band2, &eq.band1};
    }
    // The top level's clock brought to "STORE"'s after "STORE" took a store's time.
    void takeStoreTime(MillisecondsTime storeTime);
    const PRT::list& storeSingle(double value);

    // processing (TopLevelProcess.cpp)
    void processBlock(const SampleValue* in0, const SampleValue* in1, SampleValue* const* outs, Index n);

    // time and transport (TopLevelTime.cpp)
    void sampleRateStartup(double rate);
    TopTransport::Moment transportMoment() const noexcept;

    PRT::ChildContainer<PRT::GeneratedSubpatcher, kChildCount> children_;

    // data references and the predelay lines on them
    PRT::DataRef predelayRefLeft_;
    PRT::DataRef predelayRefRight_;
    DelayLine predelayBufferLeft_;
    DelayLine predelayBufferRight_;
    // At most 500 ms; a change of the delay crossfades over 100 ms.
    FadingDelay predelayLeft{predelayBufferLeft_, 500, 100};
    FadingDelay predelayRight{predelayBufferRight_, 500, 100};

    // Path gains of the two input rooms.
    double room1GainLeft = 1, room1GainRight = 1;
    double room2GainLeft = 1, room2GainRight = 1;
    // The Style gain of room 2: process reads the left and right copies.
    double room2TrimLeft = 1, room2TrimRight = 1, room2TrimHeld = 1;

    // control signals
    LineRamp bypassRamp;
    LineRamp predelayRamp;
    LineRamp wetRamp;
    LineRamp decayRamp;
    RiseFallSmoother scaledSizeSmoother;
    RiseFallSmoother sizeSmoother;
    double riseTimeSeconds_ = 0.05;
    double fallTimeSeconds_ = 0.2;
    double smootherRate_ = 0;

    // number boxes and the chains behind them
    TopNumberBoxes boxes_;
    HeldValues held_;
    PRT::list equaliserList_;
    PRT::list decayIn_, decayOut_, sizeIn_, sizeOut_;
    PRT::list storeCommand_;
    PRT::list tankRoutingList_;
    PRT::list crosstalkList_;
    PRT::list room1List_, room2List_;
    std::array<PRT::list, kStartupObjectCount - 1> startupLists_;
    PRT::list liteTable_;
    PRT::list modulationTable_;
    PRT::list single_;

    // message graph
    std::array<PRT::list, 3> joinParts_;
    PRT::list joinOut_;
    double gateTarget_ = 0;
    PositionCollector collector_{rilk};
    PRT::list storeSingle_;

    // parameters and start-up
    TopParameters parameters_;
    std::array<ParameterIndex, kStartupBangCount> initIndices_{};
    std::array<std::uint64_t, kStartupBangCount> initOrder_{};
    TopMidiBindings midiBindings_;

    // block state
    std::uint64_t sampleCount_ = 0;
    double invSampleRate_ = 1.0 / kDefaultSampleRate;
    bool buffersSized_ = false;
    bool linesPrepared_ = false;
    bool smoothersPrepared_ = false;
    bool rateStartupPrepared_ = false;
    bool transportPrepared_ = false;
    bool initialized_ = false;

    TopTransport transport_;

    // block signals: declared last so they go first on destruction
    TopSignals signals_;
    std::vector<SampleValue> zeroSignal_;
    std::vector<SampleValue> dummySignal_;
};

} // namespace VRB
