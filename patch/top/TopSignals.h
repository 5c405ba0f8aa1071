#pragma once

#include "runtime/Types.h"

#include <array>
#include <cstddef>
#include <vector>

namespace VRB {

// The top level's per-block signals, named by the stage of the signal path
// that writes them (in signal-flow order). A stage's signals share memory with
// those of earlier stages that are finished by the time it writes (the table in
// `grow`), so the whole path runs in 26 buffers and stays in the cache.
// `grow` sizes the buffers at prepare (message thread, allocates); `process`
// only writes into them.
struct TopSignals {
    using Signal = PRT::SampleValue*;
    using Stereo = std::array<Signal, 2>;
    static constexpr std::size_t kBufferCount = 26;

    Stereo halved{};            // the inputs at half gain
    Signal bypassControl{};     // the Bypass ramp: 0 wet, 1 dry
    Signal predelayControl{};   // the predelay time ramp, in samples
    Stereo predelayed{};        // the halved inputs after the predelay lines
    Signal storeControl1{};     // "STORE"'s two control signals into the tank
    Signal storeControl2{};     //
    Signal dampFrequency{};     // "STORE"'s damping frequency into both rooms and the tank
    Stereo room1Damped{};       // room 1 after "Damp~[1]", before "Blur~"
    Stereo room1{};             // room 1 after "Blur~" and its path gains
    Stereo room2{};             // room 2 after "Damp~" and its path gains
    Signal wetControl{};        // the Amount ramp
    Signal decayControl{};      // the Decay ramp
    Signal scaledSizeControl{}; // the scaled size smoother
    Signal sizeControl{};       // the size smoother
    std::array<Signal, 8> tankOutput{};
    std::array<Stereo, 3> matrixed{};  // "mtrx-A", "mtrx-B", "mtrx-C"; read again at the very end
    std::array<Signal, 6> diffused{};  // "pre-A", "pre-B", "pre-C", left and right each
    std::array<Signal, 12> switched{}; // the renderer bypass: even outputs to the renderer, odd ones around it
    std::array<Signal, 6> rendered{};  // the renderer's outputs (the bypassed signal added in place)
    std::array<Stereo, 3> faded{};     // the branch faders
    std::array<Stereo, 3> crossed{};   // the branch crosstalk blocks
    Stereo wet{};                      // the three branches summed
    Stereo outputStage{};              // "OUT"
    Stereo mixed{};                    // "Mix~": wet and dry by Amount

    // Grows every buffer to at least `size` samples, zeroing what is added,
    // and points the stages at them.
    void grow(PRT::Index size)
    {
        for (auto& b : buffers_)
            if (b.size() < size)
                b.resize(size, 0.0);
        const auto at = [this](std::size_t k) { return buffers_[k].data(); };
        // Up to the tank every stage has buffers of its own.
        halved = {at(0), at(1)};
        bypassControl = at(2);
        predelayControl = at(3);
        predelayed = {at(4), at(5)};
        storeControl1 = at(6);
        storeControl2 = at(7);
        dampFrequency = at(8);
        room1Damped = {at(9), at(10)};
        room1 = {at(11), at(12)};
        room2 = {at(13), at(14)};
        wetControl = at(15);
        decayControl = at(16);
        scaledSizeControl = at(17);
        sizeControl = at(18);
        // The tank's last output takes the halved left input.
        tankOutput = {at(19), at(20), at(21), at(22), at(23), at(24), at(25), at(0)};
        // After the tank: the matrices take the halved right input, the
        // predelay control, the predelayed pair and the store controls; the
        // diffusers the damping frequency and the rooms.
        matrixed = {Stereo{at(1), at(3)}, Stereo{at(4), at(5)}, Stereo{at(6), at(7)}};
        diffused = {at(8), at(9), at(10), at(11), at(12), at(13)};
        // The switches take the tank outputs and the controls the diffusers
        // have read; the renderer writes over the diffused signals.
        switched = {at(0), at(14), at(16), at(17), at(18), at(19), at(20), at(21), at(22), at(23), at(24), at(25)};
        rendered = diffused;
        // Each branch writes over the switch outputs it has consumed.
        faded = {Stereo{at(0), at(16)}, Stereo{at(18), at(20)}, Stereo{at(22), at(24)}};
        crossed = {Stereo{at(14), at(17)}, Stereo{at(19), at(21)}, Stereo{at(23), at(25)}};
        // The last stages take the rendered signals.
        wet = {at(8), at(9)};
        outputStage = {at(10), at(11)};
        mixed = {at(12), at(13)};
    }

private:
    std::array<std::vector<PRT::SampleValue>, kBufferCount> buffers_;
};

} // namespace VRB
