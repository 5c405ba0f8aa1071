// "Shuffle~", the pass-through "p_obj-290" and the room-coupling mixers of the tank.
#include "patch/reverb/tank/TankMixers.h"
#include "testsupport/BlockRunner.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace tank_mixers_test {

namespace {

// Feeds each block a different constant on each input, so the value of an output sample shows
// which input it came from or what arithmetic was applied. The two routing tests share
// runOnConstants. The parameterised mixer test drives the block by hand, because its gain list is
// set between initialize and process. The last test runs no audio and reads the mixer's stored
// gains through a peer.
constexpr PRT::Index kBlock = 4;

// One vector of kBlock samples per channel; in keeps every input, including those not passed to
// the block.
struct Signals {
    std::vector<std::vector<double>> in;
    std::vector<std::vector<double>> out;
};

// Runs one block; input k holds the values `values[k]` in every sample, and
// only the first `inputsPassed` inputs are passed.
Signals runOnConstants(PRT::GeneratedSubpatcher& block, const std::vector<double>& values, PRT::Index inputsPassed)
{
    testsupport::RecordingEngine engine;
    testsupport::setUpBlock(block, engine, 48000, kBlock, testsupport::SetUpSteps::InitializeOnly);
    Signals s;
    for (double v : values)
        s.in.emplace_back(kBlock, v);
    // The range is cut from s.in, so inputsPassed must not exceed values.size().
    const testsupport::Signals passed(s.in.begin(), s.in.begin() + static_cast<std::ptrdiff_t>(inputsPassed));
    s.out = testsupport::runBlock(block, passed, -99.0);
    return s;
}

TEST(TankShuffle, EveryOutputCopiesItsInputByTheTable)
{
    // output -> input, as the comb banks' tap inputs take them
    const int expectedSource[14] = {0, 0, 2, 3, 5, 6, 7, 4, 4, 6, 7, 1, 2, 3};
    VRB::PRTSubpatcher_636 shuffle;
    // Input k holds 10 + k, so a sample names its source: output 4 must read 15, which is input 5.
    const Signals s = runOnConstants(shuffle, {10, 11, 12, 13, 14, 15, 16, 17}, 8);
    // Stops the test here on a wrong count, since the loop indexes s.out directly.
    ASSERT_EQ(s.out.size(), 14u);
    for (std::size_t k = 0; k < 14; ++k)
        EXPECT_EQ(s.out[k], std::vector<double>(kBlock, 10.0 + expectedSource[k])) << "output " << k;
}

TEST(TankShuffle, PassThroughCopiesEachInputAndMissingInputsAreSilence)
{
    VRB::PRTSubpatcher_639 copy;
    // Inputs 5 to 7 are given 6, 7 and 8 but not passed, so outputs 5 to 7 must be 0. Values start
    // at 1 to keep a copied input distinct from silence.
    const Signals s = runOnConstants(copy, {1, 2, 3, 4, 5, 6, 7, 8}, 5);
    ASSERT_EQ(s.out.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(s.out[k], std::vector<double>(kBlock, k < 5 ? static_cast<double>(k) + 1.0 : 0.0)) << "output " << k;
}

struct MixerCase {
    const char* name;
    PRT::list gainList;
    std::vector<double> in; // in0..in3
    double out0, out1, out2;
};

class RoomMixerOutputs : public ::testing::TestWithParam<MixerCase> {};

TEST_P(RoomMixerOutputs, ScaleEachSignalByGainThenPointSeven)
{
    const MixerCase& c = GetParam();
    VRB::PRTSubpatcher_640 mixer;
    testsupport::RecordingEngine engine;
    mixer.bindTo(&engine, nullptr);
    mixer.initialize();
    mixer.set_room1to2_list(c.gainList);
    std::vector<std::vector<double>> in;
    for (double v : c.in)
        in.emplace_back(kBlock, v);
    std::vector<double> o0(kBlock), o1(kBlock), o2(kBlock);
    // These pointers stay valid because in no longer grows.
    const double* ip[] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    double* op[] = {o0.data(), o1.data(), o2.data()};
    mixer.prepareToProcess(44100, kBlock, false);
    mixer.process(ip, 4, op, 3, kBlock);
    // Exact equality, so the expected values must be computed in the mixer's own order of
    // operations.
    EXPECT_EQ(o0, std::vector<double>(kBlock, c.out0));
    EXPECT_EQ(o1, std::vector<double>(kBlock, c.out1));
    EXPECT_EQ(o2, std::vector<double>(kBlock, c.out2));
}

// With list {2, 9} only the 2 acts: out0 is 0.7 x (2 x 7), about 9.8. The case names become test
// name suffixes, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, RoomMixerOutputs,
    ::testing::Values(
        MixerCase{"gain2", {2, 9}, {3, 5, 7, 11}, 0.7 * (2.0 * 7), 0.7 * (2.0 * 3) + 0.7 * (2.0 * 5), 0.7 * (2.0 * 11)},
        // Two products summed, not 0.7 x (0.1 + 0.2) (0.21000000000000002).
        MixerCase{"sumOfProducts", {1}, {0.1, 0.2, 0, 0}, 0, 0.20999999999999996, 0},
        MixerCase{"emptyListIsZero", {}, {1, 2, 3, 4}, 0, 0, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RoomMixer, NumberSetsAllFourGainsAndListKeepsItsCopy)
{
    VRB::PRTSubpatcher_641 mixer;
    testsupport::RecordingEngine engine;
    mixer.bindTo(&engine, nullptr);
    mixer.initialize();
    EXPECT_EQ(testsupport::RoomMixerPeer::gains(mixer), (std::array<double, 4>{0, 0, 0, 0}));
    mixer.set_room1to2_number(0.5);
    EXPECT_EQ(testsupport::RoomMixerPeer::gains(mixer), (std::array<double, 4>{0.5, 0.5, 0.5, 0.5}));
    EXPECT_EQ(testsupport::RoomMixerPeer::lastNumber(mixer), 0.5);
    // The first element replaces all four gains, while the whole list is kept.
    mixer.set_room1to2_list({3, 4});
    EXPECT_EQ(testsupport::RoomMixerPeer::gains(mixer), (std::array<double, 4>{3, 3, 3, 3}));
    EXPECT_EQ(testsupport::RoomMixerPeer::lastList(mixer), (PRT::list{3, 4}));
}

} // namespace

} // namespace tank_mixers_test
