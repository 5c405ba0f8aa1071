/*
 * Gives tests access to private members of the reverb tank and its kernels by specialising
 * PRT::TestPeer. A test takes a kernel from the tank by reference, then hands it to the kernel's
 * own peer to reach its state.
 */
#pragma once

// Test access to the reverb tank's kernel~ blocks.
#include "patch/reverb/tank/TankKernels.h"
#include "runtime/TestPeer.h"

#include <cstddef>
#include <span>

template <std::size_t Lines, std::size_t Noises>
struct PRT::TestPeer<VRB::TankKernel<Lines, Noises>> {
    using C = VRB::TankKernel<Lines, Noises>;
    // The elements are not const, so a caller can alter a delay line even through a const kernel.
    static std::span<VRB::DelayLine, Lines> lines(const C& c) { return c.lines_; }
    // k counts from 0 and is not checked here.
    static VRB::TankNoise& noise(C& c, std::size_t k) { return c.noise_[k]; }
    static double damping(const C& c) { return c.damping_; }
};

namespace testsupport {
using LargeLoopPeer = PRT::TestPeer<VRB::TankKernel<6, 2>>;
using SmallRoomPeer = PRT::TestPeer<VRB::TankKernel<5, 1>>;
} // namespace testsupport

#include "patch/reverb/tank/ReverbTank.h"

template <>
struct PRT::TestPeer<VRB::ReverbTank> {
    using C = VRB::ReverbTank;
    static VRB::LargeLoop& gen01(C& c) { return c.gen01_; }
    static VRB::LargeLoop& gen02(C& c) { return c.gen02_; }
    static VRB::SmallRoom& gen03(C& c) { return c.gen03_; }
    static VRB::SmallRoom& gen04(C& c) { return c.gen04_; }
};

namespace testsupport {
using TankPeer = PRT::TestPeer<VRB::ReverbTank>;
} // namespace testsupport
