#pragma once

#include "patch/delay/DelayFilters.h"
#include "patch/common/Storage.h"
#include "patch/delay/DelayLine.h"
#include "patch/reverb/tank/KernelParts.h"
#include "runtime/Random.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace VRB {

// What the four kernel~ blocks of the tank share: their delay lines (owned by
// the tank), the size requests and preparation of those lines, the noise
// generators with their modulation low-pass states and the damping state.
// `requestSize`, `seed`, `prepare` and `resizeLines` run on the message
// thread (`prepare` and `resizeLines` may allocate), `reset` allocates
// nothing, and the derived blocks' `process` runs on the audio thread. The
// noise generators are seeded once, at object set-up; `reset` takes them
// back to their seeded states, so that a kernel reset runs as it ran from its
// first prepare.
template <std::size_t Lines, std::size_t Noises>
class TankKernel {
public:
    using Maxima = std::array<double, Lines>;

    TankKernel(std::span<DelayLine, Lines> lines, const Maxima& maxima) noexcept : lines_(lines), maxima_(maxima) {}

    // The first size request of every line (object set-up).
    void requestSize() noexcept
    {
        for (std::size_t k = 0; k < Lines; ++k)
            lines_[k].requestSize(maxima_[k]);
    }
    // Seeds each noise generator in order (object set-up).
    void seed(std::int64_t voiceIndex) noexcept
    {
        for (std::size_t k = 0; k < Noises; ++k) {
            noise_[k].seed(voiceIndex);
            seeded_[k] = noise_[k].state;
        }
    }
    // Sizes every line (the maxima are the same at every rate), then resets.
    // May allocate.
    void prepare(double sampleRate, PRT::Index /*maxBlock*/)
    {
        resizeLines(sampleRate);
        reset();
    }
    // Clears the lines with their write positions and the modulation and
    // damping states, and takes the noise generators back to their seeded
    // states.
    void reset() noexcept
    {
        for (DelayLine& line : lines_)
            line.reset();
        lowPass_ = {};
        damping_ = 0;
        for (std::size_t k = 0; k < Noises; ++k)
            noise_[k].state = seeded_[k];
    }
    // Sizes, reports and clears every line (their write positions stay below
    // the maxima, `DelayLine::resize`); the noise generators, the modulation
    // and the damping states stay. The tank's set-up: a new rate or block
    // size loses the tail in the lines but not those states. May allocate.
    void resizeLines(double /*sampleRate*/)
    {
        for (std::size_t k = 0; k < Lines; ++k)
            lines_[k].resize(maxima_[k]);
    }

protected:
    template <typename>
    friend struct PRT::TestPeer;

    // Last two outputs of one modulation low-pass.
    struct LowPassState {
        double y1 = 0;
        double y2 = 0;
    };

    std::span<DelayLine, Lines> lines_;
    const Maxima& maxima_;
    std::array<TankNoise, Noises> noise_{};
    std::array<PRT::RandomState, Noises> seeded_{}; // the states `seed` gave
    std::array<LowPassState, Noises> lowPass_{};
    double damping_ = 0;
};

// The four taps of a kernel~ block, blocks of n samples: after the first
// allpass (o0), the comb (o1), the second allpass (o2) and the output delay (o3).
struct KernelOutputs {
    double* firstAllpass;
    double* comb;
    double* secondAllpass;
    double* outputDelay;

    void store(std::size_t i, double o0, double o1, double o2, double o3) const noexcept
    {
        firstAllpass[i] = o0;
        comb[i] = o1;
        secondAllpass[i] = o2;
        outputDelay[i] = o3;
    }
    // Whether none of the four blocks of n samples shares storage with any
    // of `inputs` (the kernels' precondition).
    bool apartFrom(std::initializer_list<const double*> inputs, std::size_t n) const noexcept
    {
        for (const double* o : {firstAllpass, comb, secondAllpass, outputDelay})
            for (const double* x : inputs)
                if (!apart(o, x, n))
                    return false;
        return true;
    }
};

// Delay times in ms of one large loop.
struct LargeLoopTimes {
    double firstAllpass;  // T1
    double comb;          // T2
    double secondAllpass; // T3
    double outputDelay;   // T4
};

// gen_01 and gen_02: a large recirculating loop. Main input plus the fed-back
// signal, first allpass (0.7), modulated comb, plus the side input, one-pole
// damping, decay gain, second allpass (0.5), modulated output delay, clipped
// to +-1 and back through 0.5 ms. Lines: delay_1 (feedback), delay_2 (first
// allpass), delay_3 (comb output), delay_4 (comb input), delay_6 (second
// allpass), delay_9 (output delay).
class LargeLoop : public TankKernel<6, 2> {
public:
    struct Inputs {
        const double* main;
        const double* side;
        const double* size;   // s, multiplier of every delay time but the feedback
        const double* decay;  // g, loop gain
        const double* cutoff; // fc, damping cutoff in Hz
        const double* depth;  // m, modulation depth in ms
    };
    static constexpr Maxima kMaxima{96, 38400, 76800, 76800, 38400, 76800};

    LargeLoop(std::span<DelayLine, 6> lines, const LargeLoopTimes& times) noexcept
        : TankKernel(lines, kMaxima), times_(times)
    {}

    // n samples at `sampleRate`. Audio thread; no allocation. Outputs must
    // not share storage with inputs.
    void process(const Inputs& in, const KernelOutputs& out, std::size_t n, double sampleRate) noexcept;
    // `a.process(inA, outA, ...)` and `b.process(inB, outB, ...)` side by
    // side, one loop a lane of the same arithmetic, bit for bit: the two
    // loops share no state. While some line of one has come apart from its
    // counterpart in the other (a view changed on its own) they run one after
    // the other. No output may share storage with an input of either loop.
    static void processPair(LargeLoop& a, const Inputs& inA, const KernelOutputs& outA, LargeLoop& b, const Inputs& inB,
                            const KernelOutputs& outB, std::size_t n, double sampleRate) noexcept;

private:
    const LargeLoopTimes& times_;
};

// Delay times in ms of one small room, and which of its first two lines
// serves which role (the two rooms name them crosswise).
struct SmallRoomTimes {
    double firstAllpass;  // T1
    double secondAllpass; // T3
    double outputDelay;   // T4
    std::size_t firstAllpassLine;
    std::size_t outputDelayLine;
};

// gen_03 and gen_04: a short feed-forward room: input gain, first allpass
// (0.7), modulated comb (feedback 0.5), one-pole damping at fc / 1.5, second
// allpass (0.5) and a plain output delay. The size is limited to 0.5 (first
// allpass, comb) and 0.2 (second allpass, output delay) and scaled down.
// Lines: delay_1 and delay_2 (first allpass, output delay, by the room's
// times), delay_3 (comb output), delay_4 (comb input), delay_6 (second allpass).
class SmallRoom : public TankKernel<5, 1> {
public:
    struct Inputs {
        const double* x;
        const double* size;
        const double* cutoff;
        const double* depth;
        const double* gain; // a, on x before the first allpass
    };
    static constexpr Maxima kMaxima{38400, 38400, 38400, 38400, 38400};

    SmallRoom(std::span<DelayLine, 5> lines, const SmallRoomTimes& times) noexcept
        : TankKernel(lines, kMaxima), times_(times)
    {}

    // As `LargeLoop::process`.
    void process(const Inputs& in, const KernelOutputs& out, std::size_t n, double sampleRate) noexcept;
    // As `LargeLoop::processPair`: two rooms side by side, bit for bit.
    static void processPair(SmallRoom& a, const Inputs& inA, const KernelOutputs& outA, SmallRoom& b, const Inputs& inB,
                            const KernelOutputs& outB, std::size_t n, double sampleRate) noexcept;

private:
    const SmallRoomTimes& times_;
};

inline constexpr LargeLoopTimes kGen01Times{22.58, 149.6, 60.48, 125};
inline constexpr LargeLoopTimes kGen02Times{30.51, 141.7, 89.24, 106.28};
inline constexpr SmallRoomTimes kGen03Times{3.05, 89.24, 106.28, 0, 1};
inline constexpr SmallRoomTimes kGen04Times{2.26, 80, 125, 1, 0};

} // namespace VRB
