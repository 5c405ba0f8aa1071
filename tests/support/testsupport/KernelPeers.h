#pragma once

// Test access to the state of the patch's DSP kernels.
#include "patch/common/RiseFallSmoother.h"
#include "patch/delay/DelayLine.h"
#include "patch/delay/DelayOwner.h"
#include "patch/delay/FadingDelay.h"
#include "patch/filters/Biquad.h"
#include "patch/filters/OnePoleLowpass.h"
#include "runtime/TestPeer.h"

#include <cstdint>

template <>
struct PRT::TestPeer<VRB::DelayLine> {
    using C = VRB::DelayLine;
    // The line's view of its data reference (storage, frame and channel counts).
    static const PRT::DataViewRef& view(const C& c) { return c.view_; }
    static std::uint64_t maxDelay(const C& c) { return c.ring_.maxDelay; }
    static std::int64_t wrap(const C& c) { return c.ring_.wrap; }
    static std::int64_t writeIndex(const C& c) { return c.ring_.writeIndex; }
    static std::int64_t lastWriteIndex(const C& c) { return c.ring_.lastWriteIndex; }
};

// The lines of a class that owns delay lines, in data-reference order.
template <std::size_t N>
struct PRT::TestPeer<VRB::DelayOwner<N>> {
    using C = VRB::DelayOwner<N>;
    static const VRB::DelayLine& line(const C& c, std::size_t k) { return c.lines_[k]; }
};

template <>
struct PRT::TestPeer<VRB::FadingDelay> {
    using C = VRB::FadingDelay;
    static const VRB::DelayLine& line(const C& c) { return c.line_; }
    // The tap in samples; -1 while unset since the last prepare.
    static double currentDelay(const C& c) { return c.currentDelay_; }
    // The tap a running crossfade comes from, in samples.
    static double previousDelay(const C& c) { return c.previousDelay_; }
    // Samples of the running crossfade still to go, and its length.
    static double counter(const C& c) { return c.counter_; }
    static double crossfadeLength(const C& c) { return c.crossfadeLength_; }
};

template <>
struct PRT::TestPeer<VRB::BiquadSection> {
    using C = VRB::BiquadSection;
    static double x1(const C& c) { return c.x1_; }
    static double x2(const C& c) { return c.x2_; }
    static double y1(const C& c) { return c.y1_; }
    static double y2(const C& c) { return c.y2_; }
};

template <>
struct PRT::TestPeer<VRB::filtercoeff> {
    using C = VRB::filtercoeff;
    // The inputs of the next design.
    static double frequency(const C& c) { return c.frequency_; }
    static double gain(const C& c) { return c.gain_; }
    static double q(const C& c) { return c.q_; }
    static std::int64_t type(const C& c) { return c.type_; }
    // The inputs of the last design.
    static double designedFrequency(const C& c) { return c.designedFrequency_; }
    static double designedGain(const C& c) { return c.designedGain_; }
    static double designedQ(const C& c) { return c.designedQ_; }
    static std::int64_t designedType(const C& c) { return c.designedType_; }
};

template <>
struct PRT::TestPeer<VRB::OnePoleLowpass> {
    using C = VRB::OnePoleLowpass;
    static double a(const C& c) { return c.a_; }
    static double b(const C& c) { return c.b_; }
    static double y(const C& c) { return c.y_; }
    static bool recompute(const C& c) { return c.recompute_; }
    static double lastCutoff(const C& c) { return c.lastCutoff_; }
};

template <>
struct PRT::TestPeer<VRB::RiseFallSmoother> {
    using C = VRB::RiseFallSmoother;
    static double target(const C& c) { return c.target_; }
    static double riseTime(const C& c) { return c.riseTime_; }
    static double fallTime(const C& c) { return c.fallTime_; }
    static double current(const C& c) { return c.current_; }
};

namespace testsupport {
using DelayLinePeer = PRT::TestPeer<VRB::DelayLine>;
using FadingDelayPeer = PRT::TestPeer<VRB::FadingDelay>;
using BiquadSectionPeer = PRT::TestPeer<VRB::BiquadSection>;
using DesignerPeer = PRT::TestPeer<VRB::filtercoeff>;
using OnePolePeer = PRT::TestPeer<VRB::OnePoleLowpass>;
using SmootherPeer = PRT::TestPeer<VRB::RiseFallSmoother>;
} // namespace testsupport
