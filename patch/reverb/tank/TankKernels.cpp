/*
 * Computes the sample loops of the tank's two kernels. In both, the signal passes an allpass, a
 * comb with a noise-modulated delay, a one-pole damping filter, a second allpass and an output
 * delay; the large loop also feeds its clamped output back to its start. The process methods load
 * the noise, filter and damping states, run one block and write the states back, so successive
 * blocks join up. processPair runs the same templates on two instances, with process on each in
 * turn as the scalar alternative.
 */
#include "patch/reverb/tank/TankKernels.h"

#include "patch/common/DoublePairOps.h"

#include <algorithm>
#include <cassert>
#include <tuple>

namespace VRB {

namespace {

// The sample loops below are written once over T: one kernel (double, its
// lines through `DelayCursor<1>`) or two kernels side by side (DoublePair,
// one a lane, their lines through `LaneCursor<1>`). Each lane computes what
// the scalar loop computes, in the same order, so the pair gives the numbers
// of the two kernels run one after the other bit for bit.

template <typename T>
struct KernelSinks {
    // Stage order: first allpass, comb, second allpass, output delay. Both sinksOf overloads fill
    // these by position, so a new order must be carried over there and to the store calls.
    lanes::Sink<T> o0, o1, o2, o3;

    void store(std::size_t i, T v0, T v1, T v2, T v3) const noexcept
    {
        o0.set(i, v0);
        o1.set(i, v1);
        o2.set(i, v2);
        o3.set(i, v3);
    }
};

KernelSinks<double> sinksOf(const KernelOutputs& out) noexcept
{
    return {{out.firstAllpass}, {out.comb}, {out.secondAllpass}, {out.outputDelay}};
}
KernelSinks<DoublePair> sinksOf(const KernelOutputs& a, const KernelOutputs& b) noexcept
{
    return {{{a.firstAllpass, b.firstAllpass}},
            {{a.comb, b.comb}},
            {{a.secondAllpass, b.secondAllpass}},
            {{a.outputDelay, b.outputDelay}}};
}

// The kernels' precondition: no output shares storage with an input.
[[maybe_unused]] bool apart(const LargeLoop::Inputs& in, const KernelOutputs& out, std::size_t n) noexcept
{
    return out.apartFrom({in.main, in.side, in.size, in.decay, in.cutoff, in.depth}, n);
}
[[maybe_unused]] bool apart(const SmallRoom::Inputs& in, const KernelOutputs& out, std::size_t n) noexcept
{
    return out.apartFrom({in.x, in.size, in.cutoff, in.depth, in.gain}, n);
}

// ---- large loops ----

enum LoopLine { kFeedback, kFirstAllpass, kCombOut, kCombIn, kSecondAllpass, kOutputDelay };

// A kernel's lines by role: a cursor of one line each, and one cursor of two
// for the comb's input and output histories (one read position for both).
template <typename One, typename Two>
struct LoopCursors {
    // Filled by position, and several members share a type: two swapped cursors would still
    // compile and then work on each other's lines. RoomCursors has a different order, with the
    // output delay second.
    One feedback, firstAllpass;
    Two comb; // input history, output history
    One secondAllpass, outputDelay;
};
template <typename One, typename Two>
struct RoomCursors {
    One firstAllpass, outputDelay;
    Two comb; // input history, output history
    One secondAllpass;
};

// t1 to t4 are the times of the first allpass, comb, second allpass and output delay, in
// milliseconds at size 1; the loop multiplies them by size and by samples per millisecond.
template <typename T>
struct LoopSignals {
    lanes::Signal<T> main, side, size, decay, cutoff, depth;
    KernelSinks<T> out;
    T t1, t2, t3, t4;
};

// The modulation low-pass states (y, z) and the damping state f.
template <typename T>
struct LoopState {
    T y1, y2, z1, z2, f;
};

template <typename T, typename Lines, typename Noise, typename Pole>
void runLargeLoop(const LoopSignals<T>& io, std::size_t n, double sampleRate, Lines& lines, Noise& noise1,
                  Noise& noise2, Pole& pole, LoopState<T>& state) noexcept
{
    // Samples per millisecond: 48 at 48000 Hz, which puts the fixed 0.5 ms feedback read 24
    // samples back.
    const double k = sampleRate / 1000.0;
    const T feedbackDelay = lanes::splat<T>(0.5 * k);
    static const ModulationLowPass lowPass1(kModulationRadius1);
    static const ModulationLowPass lowPass2(kModulationRadius2);
    T y1 = state.y1, y2 = state.y2, z1 = state.z1, z2 = state.z2;
    T f = state.f;

    for (std::size_t i = 0; i < n; ++i) {
        const T s = io.size[i];
        const T m = io.depth[i];
        const T fb = lines.feedback.readSteady(feedbackDelay);
        const T w1 = lines.firstAllpass.readSteady(s * io.t1 * k);
        // Allpass whose line holds q1. From an empty line, an input of 1 gives q1 = 1 and o0 =
        // -0.7; when that 1 returns as w1 with no new input, q1 = 0.7 and o0 = 1 - 0.49 = 0.51.
        // The two 0.7 factors must stay equal, or the response is no longer flat.
        const T q1 = io.main[i] + fb + 0.7 * w1;
        const T o0 = w1 - 0.7 * q1;
        // Drawn at every sample, even at depth 0, so the place in the noise sequence depends on
        // the number of samples run and not on the depth setting.
        const T y = lowPass1.step(noise1.next(), y1, y2);
        const T combDelay = (y * m + s * io.t2) * k;
        const auto [a, b] = lines.comb.readAll(combDelay);
        // Here a is an earlier o0 and b an earlier c, both from the same delay. That rests on the
        // cursor listing kCombIn before kCombOut, the reverse of their order in LoopLine, and on
        // the push below passing o0 before c.
        const T c = a + 0.1 * o0 + 0.1 * b;
        const T p = pole(io.cutoff[i]);
        // The side input joins here, past the first allpass and the comb. The weights add up to 1,
        // so a constant input keeps its level. A cutoff of 0 gives p = 1: f then holds its last
        // value and nothing new enters.
        f = p * f + (1.0 - p) * (c + io.side[i]);
        const T x = io.decay[i] * f;
        const T w2 = lines.secondAllpass.readSteady(s * io.t3 * k);
        const T q2 = x + 0.5 * w2;
        const T o2 = w2 - 0.5 * q2;
        const T z = lowPass2.step(noise2.next(), z1, z2);
        const T o3 = lines.outputDelay.read((z * m + s * io.t4) * k);

        // The pushes follow all the reads, so no read can pick up a value made in the same sample.
        // The clamp bounds what recirculates: an o3 of 1.7 goes back as 1, while the output block
        // still receives 1.7.
        lines.feedback.push(lanes::clamp(o3, -1.0, 1.0));
        lines.outputDelay.push(o2);
        lines.secondAllpass.push(q2);
        lines.comb.push(o0, c);
        lines.firstAllpass.push(q1);
        io.out.store(i, o0, c, o2, o3);
    }
    state = {y1, y2, z1, z2, f};
}

// ---- small rooms ----

// A room's lines after the first two (which the room's times name).
enum RoomLine { kRoomCombOut = 2, kRoomCombIn, kRoomSecondAllpass };

template <typename T>
struct RoomSignals {
    lanes::Signal<T> x, size, cutoff, depth, gain;
    KernelSinks<T> out;
    T t1, t3, t4;
};

template <typename T>
struct RoomState {
    T y1, y2, f;
};

// Differs from the large loop in having no feedback line, side input or decay. One noise generator
// is enough because only the comb delay is modulated, and the comb time is a constant, so
// RoomSignals has no t2.
template <typename T, typename Lines, typename Noise, typename Pole>
void runSmallRoom(const RoomSignals<T>& io, std::size_t n, double sampleRate, Lines& lines, Noise& noise, Pole& pole,
                  RoomState<T>& state) noexcept
{
    constexpr double kCombBase = 141.7;
    const double k = sampleRate / 1000.0;
    static const ModulationLowPass lowPass(kModulationRadius1);
    T y1 = state.y1, y2 = state.y2;
    T f = state.f;

    for (std::size_t i = 0; i < n; ++i) {
        const T s = io.size[i];
        // Two size scales with separate ceilings: the first allpass and comb stop growing at size
        // 0.5, the second allpass and output delay at 0.2. Size 0.3 gives sA = 0.15 and sB = 0.02;
        // size 1 gives 0.25 and 0.02.
        const T sA = 0.5 * lanes::clamp(s, 0.0, 0.5);
        const T sB = lanes::clamp(s, 0.0, 0.2) / 10.0;
        const T o3 = lines.outputDelay.readSteady(sB * io.t4 * k);
        const T w1 = lines.firstAllpass.readSteady(sA * io.t1 * k);
        const T q1 = io.gain[i] * io.x[i] + 0.7 * w1;
        const T o0 = w1 - 0.7 * q1;
        const T y = lowPass.step(noise.next(), y1, y2);
        // At size 0.4 and depth 0, sA is 0.2 and the delay 0.2 x 141.7 / 20 = 1.417 ms, about 68
        // samples at 48000 Hz. The modulation term is not scaled by size.
        const T combDelay = ((3.0 * y * io.depth[i] + sA * kCombBase) / 20.0) * k;
        const auto [d, b] = lines.comb.readAll(combDelay);
        const T c = d + 0.1 * o0 + 0.5 * b;
        // The pole is computed for two thirds of the given cutoff: 6000 Hz at the input damps as
        // 4000 Hz.
        const T p = pole(io.cutoff[i] / 1.5);
        f = p * f + (1.0 - p) * c;
        const T w2 = lines.secondAllpass.readSteady(sB * io.t3 * k);
        const T q2 = f + 0.5 * w2;
        const T o2 = w2 - 0.5 * q2;

        lines.firstAllpass.push(q1);
        lines.secondAllpass.push(q2);
        lines.comb.push(o0, c);
        lines.outputDelay.push(o2);
        io.out.store(i, o0, c, o2, o3);
    }
    state = {y1, y2, f};
}

template <typename Cursors>
void commitAll(const Cursors& lines) noexcept
{
    std::apply([](const auto&... cursor) { (cursor.commit(), ...); },
               std::tie(lines.feedback, lines.firstAllpass, lines.comb, lines.secondAllpass, lines.outputDelay));
}
// Chosen for rooms as the more specialised overload; the general one names a feedback member that
// RoomCursors lacks.
template <typename One, typename Two>
void commitAll(const RoomCursors<One, Two>& lines) noexcept
{
    for (const One* line : {&lines.firstAllpass, &lines.outputDelay, &lines.secondAllpass})
        line->commit();
    lines.comb.commit();
}

} // namespace

void LargeLoop::process(const Inputs& in, const KernelOutputs& out, std::size_t n, double sampleRate) noexcept
{
    assert(apart(in, out, n));
    LoopCursors<DelayCursor<1>, SeparateCursors<2>> lines{
        DelayCursor<1>(lines_[kFeedback]), DelayCursor<1>(lines_[kFirstAllpass]),
        SeparateCursors<2>({&lines_[kCombIn], &lines_[kCombOut]}), DelayCursor<1>(lines_[kSecondAllpass]),
        DelayCursor<1>(lines_[kOutputDelay])};
    const LoopSignals<double> io{
        {in.main},    {in.side},           {in.size},   {in.decay},           {in.cutoff},       {in.depth},
        sinksOf(out), times_.firstAllpass, times_.comb, times_.secondAllpass, times_.outputDelay};
    // The generators run as copies and are written back below; without that the next block would
    // repeat this block's noise. The pole can start afresh in each call, since its value follows
    // from cutoff and rate alone.
    TankNoise noise1 = noise_[0], noise2 = noise_[1];
    DampingPole pole(sampleRate);
    LoopState<double> state{lowPass_[0].y1, lowPass_[0].y2, lowPass_[1].y1, lowPass_[1].y2, damping_};
    runLargeLoop(io, n, sampleRate, lines, noise1, noise2, pole, state);
    commitAll(lines);
    noise_ = {noise1, noise2};
    lowPass_ = {LowPassState{state.y1, state.y2}, LowPassState{state.z1, state.z2}};
    damping_ = state.f;
}

void LargeLoop::processPair(LargeLoop& a, const Inputs& inA, const KernelOutputs& outA, LargeLoop& b, const Inputs& inB,
                            const KernelOutputs& outB, std::size_t n, double sampleRate) noexcept
{
    // Both lanes advance together, so each loop's inputs must also be apart from the other loop's
    // outputs. Inputs may be common to both: the tank passes one size, decay, cutoff and depth
    // block to the two loops.
    assert(apart(inA, outA, n) && apart(inB, outA, n) && apart(inA, outB, n) && apart(inB, outB, n));
    const auto lanesOf = [&](LoopLine role) {
        return std::array<std::array<DelayLine*, 1>, 2>{{{&a.lines_[role]}, {&b.lines_[role]}}};
    };
    withLaneCursors(
        [&](LaneCursor<1>& feedback, LaneCursor<1>& firstAllpass, LaneCursor<2>& comb, LaneCursor<1>& secondAllpass,
            LaneCursor<1>& outputDelay) {
            // The members are references, so the sample loop moves the cursors handed to this
            // callback and not copies of them.
            LoopCursors<LaneCursor<1>&, LaneCursor<2>&> lines{feedback, firstAllpass, comb, secondAllpass, outputDelay};
            const auto both = [](double first, double second) { return DoublePair{first, second}; };
            const LoopSignals<DoublePair> io{{{inA.main, inB.main}},
                                             {{inA.side, inB.side}},
                                             {{inA.size, inB.size}},
                                             {{inA.decay, inB.decay}},
                                             {{inA.cutoff, inB.cutoff}},
                                             {{inA.depth, inB.depth}},
                                             sinksOf(outA, outB),
                                             both(a.times_.firstAllpass, b.times_.firstAllpass),
                                             both(a.times_.comb, b.times_.comb),
                                             both(a.times_.secondAllpass, b.times_.secondAllpass),
                                             both(a.times_.outputDelay, b.times_.outputDelay)};
            TankNoisePair noise1(a.noise_[0], b.noise_[0]), noise2(a.noise_[1], b.noise_[1]);
            DampingPolePair pole(sampleRate);
            LoopState<DoublePair> state{both(a.lowPass_[0].y1, b.lowPass_[0].y1),
                                        both(a.lowPass_[0].y2, b.lowPass_[0].y2),
                                        both(a.lowPass_[1].y1, b.lowPass_[1].y1),
                                        both(a.lowPass_[1].y2, b.lowPass_[1].y2), both(a.damping_, b.damping_)};
            runLargeLoop(io, n, sampleRate, lines, noise1, noise2, pole, state);
            noise1.store(a.noise_[0], b.noise_[0]);
            noise2.store(a.noise_[1], b.noise_[1]);
            // Lane 0 belongs to a and lane 1 to b, the order in which `both` packed the states;
            // crossing them would swap the two loops' histories.
            for (std::size_t l = 0; l < 2; ++l) {
                LargeLoop& loop = l == 0 ? a : b;
                loop.lowPass_ = {LowPassState{state.y1[l], state.y2[l]}, LowPassState{state.z1[l], state.z2[l]}};
                loop.damping_ = state.f[l];
            }
        },
        [&] {
            // Scalar alternative. a may finish its block before b starts because b's inputs share
            // no storage with a's outputs, as asserted above.
            a.process(inA, outA, n, sampleRate);
            b.process(inB, outB, n, sampleRate);
        },
        lanesOf(kFeedback), lanesOf(kFirstAllpass),
        std::array<std::array<DelayLine*, 2>, 2>{
            {{&a.lines_[kCombIn], &a.lines_[kCombOut]}, {&b.lines_[kCombIn], &b.lines_[kCombOut]}}},
        lanesOf(kSecondAllpass), lanesOf(kOutputDelay));
}

void SmallRoom::process(const Inputs& in, const KernelOutputs& out, std::size_t n, double sampleRate) noexcept
{
    assert(apart(in, out, n));
    // The first allpass and output delay lines are looked up through times_, while the comb and
    // second allpass have fixed places in each room.
    RoomCursors<DelayCursor<1>, SeparateCursors<2>> lines{
        DelayCursor<1>(lines_[times_.firstAllpassLine]), DelayCursor<1>(lines_[times_.outputDelayLine]),
        SeparateCursors<2>({&lines_[kRoomCombIn], &lines_[kRoomCombOut]}), DelayCursor<1>(lines_[kRoomSecondAllpass])};
    const RoomSignals<double> io{{in.x},       {in.size},           {in.cutoff},          {in.depth},        {in.gain},
                                 sinksOf(out), times_.firstAllpass, times_.secondAllpass, times_.outputDelay};
    TankNoise noise = noise_[0];
    DampingPole pole(sampleRate);
    RoomState<double> state{lowPass_[0].y1, lowPass_[0].y2, damping_};
    runSmallRoom(io, n, sampleRate, lines, noise, pole, state);
    commitAll(lines);
    noise_[0] = noise;
    lowPass_[0] = {state.y1, state.y2};
    damping_ = state.f;
}

void SmallRoom::processPair(SmallRoom& a, const Inputs& inA, const KernelOutputs& outA, SmallRoom& b, const Inputs& inB,
                            const KernelOutputs& outB, std::size_t n, double sampleRate) noexcept
{
    assert(apart(inA, outA, n) && apart(inB, outA, n) && apart(inA, outB, n) && apart(inB, outB, n));
    // Takes one index per room, unlike the large loops' version, since a and b can name different
    // lines for the same role.
    const auto lanesOf = [&](std::size_t lineA, std::size_t lineB) {
        return std::array<std::array<DelayLine*, 1>, 2>{{{&a.lines_[lineA]}, {&b.lines_[lineB]}}};
    };
    // The line arrays after the two callables stand in the order of the first callable's
    // parameters: first allpass, output delay, comb, second allpass.
    withLaneCursors(
        [&](LaneCursor<1>& firstAllpass, LaneCursor<1>& outputDelay, LaneCursor<2>& comb,
            LaneCursor<1>& secondAllpass) {
            RoomCursors<LaneCursor<1>&, LaneCursor<2>&> lines{firstAllpass, outputDelay, comb, secondAllpass};
            const auto both = [](double first, double second) { return DoublePair{first, second}; };
            const RoomSignals<DoublePair> io{{{inA.x, inB.x}},
                                             {{inA.size, inB.size}},
                                             {{inA.cutoff, inB.cutoff}},
                                             {{inA.depth, inB.depth}},
                                             {{inA.gain, inB.gain}},
                                             sinksOf(outA, outB),
                                             both(a.times_.firstAllpass, b.times_.firstAllpass),
                                             both(a.times_.secondAllpass, b.times_.secondAllpass),
                                             both(a.times_.outputDelay, b.times_.outputDelay)};
            TankNoisePair noise(a.noise_[0], b.noise_[0]);
            DampingPolePair pole(sampleRate);
            RoomState<DoublePair> state{both(a.lowPass_[0].y1, b.lowPass_[0].y1),
                                        both(a.lowPass_[0].y2, b.lowPass_[0].y2), both(a.damping_, b.damping_)};
            runSmallRoom(io, n, sampleRate, lines, noise, pole, state);
            noise.store(a.noise_[0], b.noise_[0]);
            // Each lane's filter and damping values return to their own room, so the next block
            // can carry on from them by either path.
            for (std::size_t l = 0; l < 2; ++l) {
                SmallRoom& room = l == 0 ? a : b;
                room.lowPass_[0] = {state.y1[l], state.y2[l]};
                room.damping_ = state.f[l];
            }
        },
        [&] {
            a.process(inA, outA, n, sampleRate);
            b.process(inB, outB, n, sampleRate);
        },
        lanesOf(a.times_.firstAllpassLine, b.times_.firstAllpassLine),
        lanesOf(a.times_.outputDelayLine, b.times_.outputDelayLine),
        std::array<std::array<DelayLine*, 2>, 2>{
            {{&a.lines_[kRoomCombIn], &a.lines_[kRoomCombOut]}, {&b.lines_[kRoomCombIn], &b.lines_[kRoomCombOut]}}},
        lanesOf(kRoomSecondAllpass, kRoomSecondAllpass));
}

} // namespace VRB
