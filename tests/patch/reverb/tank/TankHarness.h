#pragma once

#include "patch/reverb/tank/ReverbTank.h"

#include "runtime/Random.h"
#include "testsupport/BlockRunner.h"
#include "testsupport/RecordingEngine.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// The tank's six control inputs, held constant over a block.
struct TankControls {
    double size = 1, tapScale = 1, decay = 0.7, cutoff = 6000, depth = 1, roomGain = 0.6;
};

// A tank set up as the top level does it (initialize, object set-up with the
// seeding clock fixed to `clock`, reservation, prepare, and both mixer gains
// 1 as the start-up sends them), with one block of inputs (four channels,
// then the six controls) and outputs.
struct TankUnderTest {
    RecordingEngine engine;
    VRB::PRTSubpatcher_697 tank;
    PRT::Index block;
    std::vector<std::vector<double>> in, out;

    TankUnderTest(double rate, std::uint32_t clock, PRT::Index blockSize)
        : block(blockSize), in(10, std::vector<double>(blockSize, 0.0)), out(8, std::vector<double>(blockSize))
    {
        PRT::setSeedingClockOverride(clock);
        PRT::reseedSharedRandomState();
        setUpBlock(tank, engine, rate, blockSize);
        tank.mixer287.set_room1to2_list({1});
        tank.mixer288.set_room1to2_list({1});
        PRT::setSeedingClockOverride(std::nullopt);
    }

    void setControls(const TankControls& c)
    {
        const double values[] = {c.size, c.tapScale, c.decay, c.cutoff, c.depth, c.roomGain};
        for (std::size_t k = 0; k < 6; ++k)
            in[4 + k].assign(block, values[k]);
    }
    // One block with the first `inputCount` inputs passed.
    void process(PRT::Index inputCount = 10)
    {
        const double* ip[10];
        double* op[8];
        for (std::size_t k = 0; k < 10; ++k)
            ip[k] = in[k].data();
        for (std::size_t k = 0; k < 8; ++k)
            op[k] = out[k].data();
        tank.process(ip, inputCount, op, 8, block);
    }
};

} // namespace testsupport
