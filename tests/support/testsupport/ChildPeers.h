/*
 * Lets tests look inside the patch's blocks by specialising PRT::TestPeer once for each class
 * covered, with static functions that take the object and hand out its members. The peers hold no
 * state, so a test reads what the object holds at the moment of the call. Plain numbers come back
 * by value, as snapshots; lists and sub-objects come back by reference, so they follow later
 * changes and must not outlive the object. Functions that set a member, run an oscillator or lend
 * a random state take the object as non-const. The aliases at the end give the peers shorter names
 * for use in tests.
 */
#pragma once

// Test access to the state of the top level's generated child classes. Each
// peer reads (and, where a test must reach a state that the patch never
// sets, writes) the members of one class; derived classes pass as their base.
#include "patch/binaural/BypassSwitch.h"
#include "patch/binaural/DirectionWrap.h"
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
#include "patch/store/ListStore.h"
#include "patch/store/StoreContainer.h"
#include "rilk/RendererShell.h"
#include "runtime/TestPeer.h"

#include <array>
#include <cstddef>
#include <type_traits>

// ---- reverb network ----

template <>
struct PRT::TestPeer<VRB::BranchDiffuser> {
    using C = VRB::BranchDiffuser;
    static double source(const C& c) { return c.source_; }
    // A reference to the member array, as for the two arrays below: to compare the values before
    // and after a message, a test has to copy the array first.
    static const std::array<double, 2>& delayScale(const C& c) { return c.delayScale_; }
    static const std::array<double, 2>& gainScale(const C& c) { return c.gainScale_; }
    static const std::array<double, 2>& outputLevel(const C& c) { return c.outputLevel_; }
    // Value and mode sit together in the monitor_ member; the peer reads them one at a time, so a
    // test need not know that member's type.
    static double monitorValue(const C& c) { return c.monitor_.value; }
    static int monitorMode(const C& c) { return c.monitor_.mode; }
};

// The last number and the last list are separate members of the mixer, so a test checks each on
// its own; neither is worked out from the gains.
template <>
struct PRT::TestPeer<VRB::RoomMixer> {
    using C = VRB::RoomMixer;
    static const std::array<double, 4>& gains(const C& c) { return c.gains_; }
    static double lastNumber(const C& c) { return c.lastNumber_; }
    static const PRT::list& lastList(const C& c) { return c.lastList_; }
};

template <>
struct PRT::TestPeer<VRB::SwitchFader> {
    using C = VRB::SwitchFader;
    static double switchValue(const C& c) { return c.switchValue_; }
    // In milliseconds, the unit that setRampTime below takes.
    static double rampTime(const C& c) { return c.rampTime_; }
    // Together with gain and increment this shows the fader's running state. They are snapshots,
    // so a test that follows a ramp has to read them again after each block.
    static double lastValue(const C& c) { return c.lastValue_; }
    static double gain(const C& c) { return c.gain_; }
    static double increment(const C& c) { return c.increment_; }
    // Nothing in the patch changes the ramp time; this reaches the ramp.
    static void setRampTime(C& c, double ms) { c.rampTime_ = ms; }
};

template <>
struct PRT::TestPeer<VRB::Matrix> {
    using C = VRB::Matrix;
    // The index goes straight into cells_, with no row and column arithmetic and no range check
    // here, so a test must work out the position in the matrix's own cell order.
    static const C::Cell& cell(const C& c, std::size_t index) { return c.cells_[index]; }
    // Counted in samples, unlike the ramp time of the SwitchFader peer, which is in milliseconds.
    static double rampLength(const C& c) { return c.rampLength_; }
    // Nothing in the patch gives a matrix a ramp; this reaches the ramping path.
    static void setRampLength(C& c, double samples) { c.rampLength_ = samples; }
};

template <>
struct PRT::TestPeer<VRB::DampingFilter> {
    using C = VRB::DampingFilter;
    // Section 0 is the left channel and section 1 the right, the same order as the channel numbers
    // in the limiter and output stage peers.
    static const C::Section& left(const C& c) { return c.sections_[0]; }
    static const C::Section& right(const C& c) { return c.sections_[1]; }
    // This is the stored divisor itself, not a cutoff in Hz; nothing is divided here.
    static double cutoffDivisor(const C& c) { return c.divisor_; }
};

template <>
struct PRT::TestPeer<VRB::VersionBlock> {
    using C = VRB::VersionBlock;
    static double value(const C& c) { return c.value_; }
    // Read from its own member and not cut from value_ here, so a test can compare the two and
    // notice when the block has updated one without the other.
    static double integerPart(const C& c) { return c.integerPart_; }
};

template <>
struct PRT::TestPeer<VRB::CrosstalkBlock> {
    using C = VRB::CrosstalkBlock;
    static const PRT::list& messageBox(const C& c) { return c.messageBox_; }
    static double toggle(const C& c) { return c.toggle_; }
    static double bypassNumber(const C& c) { return c.bypassNumber_; }
    static double splitIndex(const C& c) { return c.splitIndex_; }
    // kernel_ is dereferenced without a check, so the block must already have its kernel. The
    // result has the base type GeneratedSubpatcher, which the CrosstalkKernel peer below does not
    // accept without a cast.
    static const PRT::GeneratedSubpatcher& kernel(const C& c) { return *c.kernel_; }
};

// Reads the kernel's own parameters. A test can pass a kernel it made itself, or the one reached
// through the CrosstalkBlock peer once that is cast to this class.
template <>
struct PRT::TestPeer<VRB::CrosstalkKernel> {
    using C = VRB::CrosstalkKernel;
    static double cutoff(const C& c) { return c.cutoff_; }
    static double gain(const C& c) { return c.gain_; }
    static double delayMs(const C& c) { return c.delayMs_; }
};

// ---- output stage ----

template <>
struct PRT::TestPeer<VRB::LookAheadLimiter> {
    using C = VRB::LookAheadLimiter;
    // The settings down to link are single values shared by both channels; the gain and the delay
    // line further down exist once per channel and so take a channel number.
    static double inputGain(const C& c) { return c.inputGain_; }
    static double outputGain(const C& c) { return c.outputGain_; }
    static double lookahead(const C& c) { return c.lookahead_; }
    static double threshold(const C& c) { return c.threshold_; }
    static double attack(const C& c) { return c.attack_; }
    static double release(const C& c) { return c.release_; }
    static double link(const C& c) { return c.link_; }
    // Channel 0 (left) or 1 (right): its gain g and its look-ahead line.
    static double gain(const C& c, std::size_t channel) { return c.channels_[channel].g; }
    // lines_ and channels_ are parallel arrays: the same channel number picks the gain and the
    // delay line that belong together.
    static const VRB::DelayLine& line(const C& c, std::size_t channel) { return c.lines_[channel]; }
};

// "lim" reads as its limiter.
template <>
struct PRT::TestPeer<VRB::PeakLimiter> {
    using C = VRB::PeakLimiter;
    using Kernel = PRT::TestPeer<VRB::LookAheadLimiter>;
    // Forwards to the peer of the inner limiter_, like the functions below, so the member names
    // are spelled out in one place. That specialisation has to stand earlier in the file, because
    // these bodies need its complete definition.
    static double inputGain(const C& c) { return Kernel::inputGain(c.limiter_); }
    static double outputGain(const C& c) { return Kernel::outputGain(c.limiter_); }
    static double lookahead(const C& c) { return Kernel::lookahead(c.limiter_); }
    static double threshold(const C& c) { return Kernel::threshold(c.limiter_); }
    static double attack(const C& c) { return Kernel::attack(c.limiter_); }
    static double release(const C& c) { return Kernel::release(c.limiter_); }
    static double link(const C& c) { return Kernel::link(c.limiter_); }
    static double gain(const C& c, std::size_t channel) { return Kernel::gain(c.limiter_, channel); }
    static const VRB::DelayLine& line(const C& c, std::size_t channel) { return Kernel::line(c.limiter_, channel); }
};

// Covers the selector's own list and selector pair, not the limiter's settings. The aliases
// reflect this: LimiterPeer names this peer, while LimiterCorePeer names the one for PeakLimiter
// above.
template <>
struct PRT::TestPeer<VRB::LimiterModeSelector> {
    using C = VRB::LimiterModeSelector;
    static const PRT::list& settings(const C& c) { return c.settings_; }
    static const std::array<double, 2>& selectors(const C& c) { return c.selectors_; }
};

// One peer serves the equaliser bands: the alias EqBandPeer<Band> leads here whatever Band is, and
// a band object binds to the reference to its EqBandCore base.
template <>
struct PRT::TestPeer<VRB::EqBandCore> {
    using C = VRB::EqBandCore;
    // Routes and slices are kept as whole lists, A and B apart, so a test can see at which of
    // these stages a list message changed or stopped.
    static const PRT::list& routeA(const C& c) { return c.routeA_; }
    static const PRT::list& routeB(const C& c) { return c.routeB_; }
    static const PRT::list& sliceA(const C& c) { return c.sliceA_; }
    static const PRT::list& sliceB(const C& c) { return c.sliceB_; }
    // Filter 1 or 2: its designer and the coefficients its section uses.
    static const VRB::filtercoeff& designer(const C& c, int k)
    {
        // k counts from 1, and a value other than 1 selects filter 2: k = 2 is the intended call,
        // but k = 0 would read filter 2 as well, without an error.
        return k == 1 ? c.filter1_.designer() : c.filter2_.designer();
    }
    static const VRB::BiquadCoefficients& coefficients(const C& c, int k)
    {
        // Same choice of filter as designer(), so equal k values give a matching pair. Comparing
        // the two shows whether a new design has reached the section that filters the sound.
        return k == 1 ? c.filter1_.coefficients() : c.filter2_.coefficients();
    }
};

template <>
struct PRT::TestPeer<VRB::ToneFilters> {
    using C = VRB::ToneFilters;
    // The box keeps its list in content; the reference points at that list and not at the box.
    static const PRT::list& toneList(const C& c) { return c.toneBox_.content; }
    // Each of the three filters can be read in two places: its designer here and the coefficients
    // in use further down. A test of a tone change may need both, since they are separate objects.
    static const VRB::filtercoeff& lowCut(const C& c) { return c.lowCut_.designer(); }
    static const VRB::filtercoeff& highCut(const C& c) { return c.highCut_.designer(); }
    static const VRB::filtercoeff& mid(const C& c) { return c.mid_.designer(); }
    static const VRB::BiquadCoefficients& lowCutCoefficients(const C& c) { return c.lowCut_.coefficients(); }
    static const VRB::BiquadCoefficients& highCutCoefficients(const C& c) { return c.highCut_.coefficients(); }
    static const VRB::BiquadCoefficients& midCoefficients(const C& c) { return c.mid_.coefficients(); }
};

template <>
struct PRT::TestPeer<VRB::CrossFeedDelay> {
    using C = VRB::CrossFeedDelay;
    // The two lines' base-time boxes as they show their values.
    static std::array<double, 2> timeBoxes(const C& c) { return {c.cross_[0].box.value, c.cross_[1].box.value}; }
    // Each line keeps its settings in its own cross_ entry, so the pair is put together here as a
    // new array. It is a snapshot and does not follow later changes, unlike the arrays returned by
    // reference elsewhere.
    static std::array<double, 2> crossMix(const C& c) { return {c.cross_[0].mix, c.cross_[1].mix}; }
    static std::array<double, 2> crossLowpass(const C& c) { return {c.cross_[0].cutoff, c.cross_[1].cutoff}; }
    static double multiplier(const C& c, std::size_t k) { return c.cross_[k].multiplier; }
    // k is 0 or 1 and picks the same cross_ entry in the functions around it, so the ramp, tap,
    // random state and metronome read with one k belong to one line.
    static const VRB::LineRamp& ramp(const C& c, std::size_t k) { return c.cross_[k].ramp; }
    static const VRB::FadingDelay& tap(const C& c, std::size_t k) { return c.cross_[k].delay; }
    // The cast allows line() to be called on a const object; the result goes out as const, so a
    // test still cannot write to the delay line through it.
    static const VRB::DelayLine& line(const C& c, std::size_t k) { return const_cast<C&>(c).line(k); }
    // Handed out as mutable, so a test can put the generator in a known state or draw from it.
    // Drawing moves the block's own sequence on, which changes the values the block gets
    // afterwards.
    static PRT::RandomState& random(C& c, std::size_t k) { return c.cross_[k].random; }
    static double metronomeOn(const C& c, std::size_t k) { return c.cross_[k].metronome.on; }
    static int format(const C& c, std::size_t k) { return c.cross_[k].box.format; }
};

template <>
struct PRT::TestPeer<VRB::ModulatedDiffuser> {
    using C = VRB::ModulatedDiffuser;
    // Cutoffs of dampings 1 to 4.
    static std::array<double, 4> dampingCutoffs(const C& c)
    {
        // Copies the four cutoffs out of separate entries: damping 1 is dampings_[0] and damping 4
        // is dampings_[3].
        return {c.dampings_[0].cutoff, c.dampings_[1].cutoff, c.dampings_[2].cutoff, c.dampings_[3].cutoff};
    }
    // Rates of oscillators 1 to 4 in Hz.
    static std::array<double, 4> rates(const C& c)
    {
        return {c.oscillators_[0].rate, c.oscillators_[1].rate, c.oscillators_[2].rate, c.oscillators_[3].rate};
    }
    // k is the zero-based index here, although the rates above are described as oscillators 1 to
    // 4: k = 0 belongs to the first entry of rates(). The state is mutable, as in the
    // CrossFeedDelay peer.
    static PRT::RandomState& random(C& c, std::size_t k) { return c.oscillators_[k].random; }
    // Oscillator k's values for the next n samples, as process takes them.
    static void runOscillator(C& c, std::size_t k, PRT::SampleValue* values, PRT::Index n)
    {
        // Runs the class's own oscillator code on its real state, so a later process call carries
        // on from where this one stopped. values must have room for n samples.
        c.runOscillator(c.oscillators_[k], values, n);
    }
    // A single metronome serves the whole block here, so there is no index, unlike the
    // CrossFeedDelay peer, where each line has its own.
    static double metronomeOn(const C& c) { return c.metronome_.on; }
    static double toggle(const C& c) { return c.toggle_; }
    // The line of data reference `index` (2..17).
    static const VRB::DelayLine& line(C& c, PRT::Index index) { return c.line(static_cast<std::size_t>(index - 2)); }
};

template <>
struct PRT::TestPeer<VRB::Externalisation> {
    using C = VRB::Externalisation;
    // The direct, return and wet gains are separate pairs, so a test can tell which of the three a
    // message moved.
    static const std::array<double, 2>& directGain(const C& c) { return c.directGain_; }
    static const std::array<double, 2>& returnGain(const C& c) { return c.returnGain_; }
    static const std::array<double, 2>& wetGain(const C& c) { return c.wetGain_; }
    // The list of segments and the ramp below are different members: the list shows what was
    // stored, the ramp the state of the generator itself.
    static const PRT::list& lineSegments(const C& c) { return c.lineSegments_; }
    static const VRB::LineRamp& ramp(const C& c) { return c.ramp_; }
    static double toggle(const C& c) { return c.toggle_; }
};

template <>
struct PRT::TestPeer<VRB::StyleChain> {
    using C = VRB::StyleChain;
    static const PRT::list& styleList(const C& c) { return c.styleList_; }
};

template <>
struct PRT::TestPeer<VRB::OutputStage> {
    using C = VRB::OutputStage;
    // The three gain pairs are read one by one and not multiplied here; a test that wants the
    // total gain has to combine them itself.
    static const std::array<double, 2>& gain1(const C& c) { return c.gain1_; }
    static const std::array<double, 2>& gain2(const C& c) { return c.gain2_; }
    static const std::array<double, 2>& gain3(const C& c) { return c.gain3_; }
    // prefilter_ has one row of five numbers per channel, row 0 for left and row 1 for right.
    static const std::array<double, 5>& prefilterLeft(const C& c) { return c.prefilter_[0]; }
    static const std::array<double, 5>& prefilterRight(const C& c) { return c.prefilter_[1]; }
    static const VRB::BiquadSection& prefilterState(const C& c, std::size_t channel)
    {
        // The section is held apart from the five prefilter numbers above but uses the same
        // channel order, so channel 0 goes with prefilterLeft and channel 1 with prefilterRight.
        return c.prefilterSections_[channel];
    }
    static const PRT::list& gainBox(const C& c) { return c.gainBox_.content; }
    static const PRT::list& toneList(const C& c) { return c.toneList_; }
    // The list as stored, not the pair that gain1() returns; reading both shows whether a list has
    // taken effect on the gains.
    static const PRT::list& gain1List(const C& c) { return c.gain1List_; }
    static const PRT::list& styleList(const C& c) { return c.styleList_; }
};

// ---- control store ----

template <>
struct PRT::TestPeer<VRB::ListStore> {
    using C = VRB::ListStore;
    // Slot k (1..6).
    static const PRT::list& slot(const C& c, std::size_t k) { return c.slots_[k - 1]; }
    static double mode(const C& c) { return c.mode_; }
    // Returned as the stored double, with no conversion to a slot number; slot() above takes its
    // own one-based k and does not look at this pointer.
    static double slotPointer(const C& c) { return c.slotPointer_; }
    static const PRT::list& modeList(const C& c) { return c.modeList_; }
};

template <>
struct PRT::TestPeer<VRB::ListChopper> {
    using C = VRB::ListChopper;
    // The list is kept whole beside the two sizes, so a test can check what came in apart from how
    // it is to be cut.
    static const PRT::list& lastList(const C& c) { return c.lastList_; }
    static double chunkSize(const C& c) { return c.chunkSize_; }
    static double groupSize(const C& c) { return c.groupSize_; }
};

template <>
struct PRT::TestPeer<VRB::StoreContainer> {
    using C = VRB::StoreContainer;
    static double styleValue(const C& c) { return c.styleValue_; }
    static double depthFactor(const C& c) { return c.depthFactor_; }
    // Style range scaler k (1..6), the damping scale and the power step's exponent.
    static const VRB::RangeScaler& styleRange(const C& c, std::size_t k) { return c.scalers_[k - 1]; }
    // Not one of the numbered style scalers: it is a member of its own, so k in styleRange does
    // not reach it.
    static const VRB::RangeScaler& dampingScale(const C& c) { return c.dampingScale_; }
    static double styleExponent(const C& c) { return c.powerExponent_; }
    static const PRT::list& styleSplit(const C& c) { return c.styleSplit_; }
    // Indexed by the class's own NumberBox type and not by a bare number, so a test names the box
    // it means and does not depend on the order of boxes_.
    static const C::NumberBoxState& numberBox(const C& c, C::NumberBox box) { return c.boxes_[box]; }
    static const PRT::list& limiterBox(const C& c) { return c.limiterBox_; }
    // Here the member is itself the list, whereas the gainBox_ of the output stage is a box with
    // the list in its content.
    static const PRT::list& gainBox(const C& c) { return c.gainBox_; }
    // Ramp generator k (1..3).
    static const VRB::LineRamp& ramp(const C& c, int k)
    {
        // The ramps are separate members, so k is matched by hand: 1 gives the depth ramp, 2 the
        // tap ramp and other values the cutoff ramp. A wrong k such as 0 therefore reads the
        // cutoff ramp and raises no error.
        return k == 1 ? c.depthRamp_ : (k == 2 ? c.tapRamp_ : c.cutoffRamp_);
    }
};

// ---- binaural renderer ----

template <>
struct PRT::TestPeer<VRB::BypassSwitch> {
    using C = VRB::BypassSwitch;
    static std::array<double, C::kSwitchCount> selectors(const C& c)
    {
        // Gathers the choice of each switch into one array, so a test can compare the whole set at
        // once. The size comes from the class's kSwitchCount, so array and loop keep up if the
        // number of switches changes.
        std::array<double, C::kSwitchCount> values{};
        for (std::size_t k = 0; k < C::kSwitchCount; ++k)
            values[k] = c.switches_[k].choice;
        return values;
    }
    // Gives the whole switch, for tests that need more than its choice; k is zero-based and
    // matches the position in selectors().
    static const C::Switch& switchAt(const C& c, std::size_t k) { return c.switches_[k]; }
    // Nothing in the patch changes the ramp time; this reaches the ramp.
    static void setRampTime(C& c, double ms)
    {
        // Sets the same time on each switch, so a test does not depend on which of them it then
        // operates. It writes the member directly and leaves the rest of the switch's state as it
        // was.
        for (C::Switch& sw : c.switches_)
            sw.ramptime = ms;
    }
};

template <>
struct PRT::TestPeer<VRB::PRTSubpatcher_700> {
    using C = VRB::PRTSubpatcher_700;
    // The position box "RILK/message_obj-15".
    static const PRT::list& positions(const C& c) { return c.positionBox_.content; }
};

template <>
struct PRT::TestPeer<VRB::DirectionWrap> {
    using C = VRB::DirectionWrap;
    // The turn and the shifted azimuth are both stored members; the peer does no wrapping of its
    // own, so the result of the class's arithmetic is what a test sees.
    static double turn(const C& c) { return c.turn_; }
    static double shiftedAzimuth(const C& c) { return c.shiftedAzimuth_; }
};

template <>
struct PRT::TestPeer<VRB::SourcePosition> {
    using C = VRB::SourcePosition;
    static const PRT::list& positions(const C& c) { return c.positions_; }
    // The number held by the width box, read from its value field.
    static double width(const C& c) { return c.widthBox_.value; }
    static double azimuthOffset(const C& c) { return c.azimuthOffset_; }
    static double elevationOffset(const C& c) { return c.elevationOffset_; }
    // Reads azimuthSelector_, a different member from the azimuth offset above; the same holds for
    // the elevation pair.
    static double azimuthEntrySelector(const C& c) { return c.azimuthSelector_; }
    static double elevationEntrySelector(const C& c) { return c.elevationSelector_; }
    // The two results share one array, by reference: copy it before sending a new position if the
    // old pair is still needed.
    static const std::array<double, 2>& resultPair(const C& c) { return c.result_; }
};

template <>
struct PRT::TestPeer<VRB::PositionCollector> {
    using C = VRB::PositionCollector;
    // Join inlet k (1..6) and its selector.
    static const PRT::list& inlet(const C& c, std::size_t k) { return c.inlets_[k - 1]; }
    // k counts from 1, as for inlet(), so k = 1 reads index 0 and k = 6 index 5. It must not be 0:
    // the type is unsigned, and 0 - 1 would wrap to a huge index.
    static double selector(const C& c, std::size_t k) { return c.selectors_[k - 1]; }
};

namespace testsupport {

// Short names for the peers above.
using DiffuserPeer = PRT::TestPeer<VRB::BranchDiffuser>;
using RoomMixerPeer = PRT::TestPeer<VRB::RoomMixer>;
using FaderPeer = PRT::TestPeer<VRB::SwitchFader>;
using MatrixPeer = PRT::TestPeer<VRB::Matrix>;
using DampingPeer = PRT::TestPeer<VRB::DampingFilter>;
using VersionPeer = PRT::TestPeer<VRB::VersionBlock>;
using CrosstalkPeer = PRT::TestPeer<VRB::CrosstalkBlock>;
using CrosstalkKernelPeer = PRT::TestPeer<VRB::CrosstalkKernel>;
using LimiterCorePeer = PRT::TestPeer<VRB::PeakLimiter>;
using LimiterPeer = PRT::TestPeer<VRB::LimiterModeSelector>;
// The peer of an equaliser band class (`PRTSubpatcher_657` and its siblings).
template <typename Band>
using EqBandPeer = PRT::TestPeer<VRB::EqBandCore>;
using TonePeer = PRT::TestPeer<VRB::ToneFilters>;
using ExtPeer = PRT::TestPeer<VRB::Externalisation>;
using CrossDelayPeer = PRT::TestPeer<VRB::CrossFeedDelay>;
using BlurPeer = PRT::TestPeer<VRB::ModulatedDiffuser>;
using StylePeer = PRT::TestPeer<VRB::StyleChain>;
using OutputPeer = PRT::TestPeer<VRB::OutputStage>;
using ListStorePeer = PRT::TestPeer<VRB::ListStore>;
using ChopperPeer = PRT::TestPeer<VRB::ListChopper>;
using StorePeer = PRT::TestPeer<VRB::StoreContainer>;
using BypassSwitchPeer = PRT::TestPeer<VRB::BypassSwitch>;
using RendererPeer = PRT::TestPeer<VRB::PRTSubpatcher_700>;
using WrapPeer = PRT::TestPeer<VRB::DirectionWrap>;
using SourcePeer = PRT::TestPeer<VRB::SourcePosition>;
using CollectorPeer = PRT::TestPeer<VRB::PositionCollector>;

} // namespace testsupport
