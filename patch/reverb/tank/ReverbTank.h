#pragma once

#include "patch/reverb/tank/CombBank.h"
#include "patch/reverb/tank/TankKernels.h"
#include "patch/reverb/tank/TankMixers.h"
#include "patch/delay/DelayOwner.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

namespace tank_shapes {
// Signals of the tank: the four small-room outputs of each room (A, B), the
// two mixers' outputs (X, Y), the main inputs of the two large loops and
// their outputs (L, R). After the loops, L and R take the eight tap sums and
// A, B, X, Y the fourteen comb tap inputs.
enum TankSignal {
    kRoomA,
    kRoomB = kRoomA + 4,
    kMixerX = kRoomB + 4,
    kMixerY = kMixerX + 3,
    kMainL = kMixerY + 3,
    kMainR,
    kLoopL,
    kLoopR = kLoopL + 4,
    kTankSignalCount = kLoopR + 4
};
inline constexpr PRT::SubpatcherShape kTank{
    .inputChannels = 4, .outputChannels = 8, .signalInParams = 6, .signalBuffers = kTankSignalCount};
} // namespace tank_shapes

// The tank's 22 lines, data references 2 to 23: gen_01 and gen_02 (delay_1,
// 2, 3, 4, 6, 9 each), then gen_03 and gen_04 (delay_1, 2, 3, 4, 6 each).
inline constexpr std::array<const char*, 22> kTankLineNames{
    "gen_01_delay_1_bufferobj", "gen_01_delay_2_bufferobj", "gen_01_delay_3_bufferobj", "gen_01_delay_4_bufferobj",
    "gen_01_delay_6_bufferobj", "gen_01_delay_9_bufferobj", "gen_02_delay_1_bufferobj", "gen_02_delay_2_bufferobj",
    "gen_02_delay_3_bufferobj", "gen_02_delay_4_bufferobj", "gen_02_delay_6_bufferobj", "gen_02_delay_9_bufferobj",
    "gen_03_delay_1_bufferobj", "gen_03_delay_2_bufferobj", "gen_03_delay_3_bufferobj", "gen_03_delay_4_bufferobj",
    "gen_03_delay_6_bufferobj", "gen_04_delay_1_bufferobj", "gen_04_delay_2_bufferobj", "gen_04_delay_3_bufferobj",
    "gen_04_delay_4_bufferobj", "gen_04_delay_6_bufferobj"};

// "p_obj-293": the reverb tank. Two large modulated loops (gen_01 left,
// gen_02 right) and two small rooms (gen_03, gen_04) coupled through the
// room mixers, summed and fanned out to the two comb output banks. Inputs:
// four audio channels, then size, tap scale, decay, damping cutoff (Hz),
// modulation depth and small-room gain; eight outputs, four per bank.
//
// It owns the 22 delay lines of its kernels as data references 2 to 23. `initialize`, the set-up calls and
// `prepareToProcess` run on the message thread; `process` on the audio
// thread, allocation-free. A new sample rate or block size clears every line.
class PRTSubpatcher_697 : public DelayOwner<22> {
public:
    PRTSubpatcher_697() noexcept
        : DelayOwner(tank_shapes::kTank, kTankLineNames, 2), gen01_(lines<0, 6>(), kGen01Times),
          gen02_(lines<6, 6>(), kGen02Times), gen03_(lines<12, 5>(), kGen03Times), gen04_(lines<17, 5>(), kGen04Times)
    {
        adopt({{"Shuffle~", &shuffle},
               {"CombL~", &combL},
               {"CombR~", &combR},
               {"p_obj-290", &passThrough},
               {"p_obj-287", &mixer287},
               {"p_obj-288", &mixer288}});
    }

    void initialize() override;
    // The kernels' first size requests and noise seeding, then the comb banks'.
    void setUpObjects() override;
    // The comb banks' storage, then the tank's 22 lines in index order.
    void reserveDataRefs() override;
    void onStartup() override { advanceTime(engineTime()); }

    PRTSubpatcher_636 shuffle;
    PRTSubpatcher_637 combL;
    PRTSubpatcher_638 combR;
    PRTSubpatcher_639 passThrough;
    PRTSubpatcher_640 mixer287;
    PRTSubpatcher_641 mixer288;

protected:
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    template <std::size_t First, std::size_t Count>
    std::span<DelayLine, Count> lines() noexcept
    {
        return std::span<DelayLine, Count>(&line(First), Count);
    }

    LargeLoop gen01_;
    LargeLoop gen02_;
    SmallRoom gen03_;
    SmallRoom gen04_;
    bool kernelsSetUp_ = false;
};

} // namespace VRB
