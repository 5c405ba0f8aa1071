#pragma once

#include "patch/delay/DelayLine.h"
#include "patch/delay/FadingDelay.h"
#include "patch/top/TopChildren.h"
#include "patch/top/TopMidiBindings.h"
#include "patch/top/TopNumberBoxes.h"
#include "patch/top/TopParameters.h"
#include "patch/top/TopRamps.h"
#include "patch/top/TopRoomGains.h"
#include "patch/top/TopRouting.h"
#include "patch/top/TopSignals.h"
#include "patch/top/TopTransport.h"
#include "runtime/ChildContainer.h"
#include "runtime/DataRef.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <cstdint>
#include <span>
#include <vector>

namespace VRB {

// The top-level patcher of the patch, and the wiring of its parts: it owns
// every child by value in a fixed member order (`TopChildren`), answers the
// engine, and hands each call to the part whose role it is:
//   - the parameters and their setters: `TopParameters` (patch/top/);
//   - the number boxes, start-up values and the chains that carry a value on
//     to a child, a ramp or a room gain: `TopNumberBoxes`;
//   - the control ramps and smoothers: `TopRamps`;
//   - the message graph between the children (store recalls, equaliser
//     router, position join): `TopRouting`, with the position collector
//     between the source positions and the renderer;
//   - the signal path, in signal-flow order: `process` (TopLevelProcess.cpp)
//     over the per-block signals of `TopSignals`.
// prtmain.cpp holds the construction, the start-up sequence, the engine's
// answers and the events.
class prtmain : public PRT::GeneratedPatcherBase, public TopChildren {
public:
    using Index = PRT::Index;
    using ParameterIndex = PRT::ParameterIndex;
    using SampleValue = PRT::SampleValue;
    using MillisecondsTime = PRT::MillisecondsTime;
    using Child = PRT::GeneratedSubpatcher::Child;
    using Parameter = TopParameters::Parameter;
    using enum TopParameters::Parameter;

    static constexpr ParameterIndex kParameterCount = TopParameters::kCount;
    static constexpr std::size_t kChildCount = 35; // 30 members, the position array counted element by element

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
    // The setter of one of the 28 parameters (`TopParameters::set`); the time
    // is already up to date.
    void setParameterNow(ParameterIndex index, double value) { parameters_.set(index, value, engineLink_); }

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

    // --- preparation and processing (TopLevelProcess.cpp) ---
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

    // initialisation (prtmain.cpp)
    void applyDefaults();
    void setUpChildren();
    void setUpObjects();
    void reserveDataRefs();
    void onStartup();
    MillisecondsTime engineTimeNow() const noexcept
    {
        return engineLink_ != nullptr ? engineLink_->getCurrentTime() : 0.0;
    }
    TopTransport::Moment transportMoment() const noexcept;

    // processing (TopLevelProcess.cpp)
    void processBlock(const SampleValue* in0, const SampleValue* in1, SampleValue* const* outs, Index n);

    PRT::ChildContainer<PRT::GeneratedSubpatcher, kChildCount> children_;

    // data references and the predelay lines on them
    PRT::DataRef predelayRefLeft_;
    PRT::DataRef predelayRefRight_;
    DelayLine predelayBufferLeft_;
    DelayLine predelayBufferRight_;
    // At most 500 ms; a change of the delay crossfades over 100 ms.
    FadingDelay predelayLeft{predelayBufferLeft_, 500, 100};
    FadingDelay predelayRight{predelayBufferRight_, 500, 100};

    // block state
    std::uint64_t sampleCount_ = 0;
    double invSampleRate_ = 1.0 / PRT::kDefaultSampleRate;
    bool buffersSized_ = false;
    bool linesPrepared_ = false;
    bool smoothersPrepared_ = false;
    bool rateStartupPrepared_ = false;
    bool transportPrepared_ = false;
    bool initialized_ = false;

    // the parts, each wired to the ones it hands values to
    TopRoomGains roomGains_;
    TopRamps ramps_{clock_, sampleCount_};
    TopRouting routing_{*this, *this, roomGains_};
    TopNumberBoxes boxes_{clock_, *this, ramps_, routing_, roomGains_};
    TopParameters parameters_{boxes_};
    TopMidiBindings midiBindings_;
    TopTransport transport_;

    // block signals: declared last so they go first on destruction
    TopSignals signals_;
    std::vector<SampleValue> zeroSignal_;
    std::vector<SampleValue> dummySignal_;
};

} // namespace VRB
