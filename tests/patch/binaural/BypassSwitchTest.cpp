// The renderer's bypass switch block "RILK-bypass".
#include "patch/binaural/BypassSwitch.h"
#include "testsupport/BlockRunner.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

class BypassSwitches : public ::testing::Test {
protected:
    static constexpr PRT::Index n = 8;
    void SetUp() override
    {
        testsupport::setUpBlock(block, engine, 1000, n, testsupport::SetUpSteps::InitializeOnly); // 1 ms = 1 sample
        for (std::size_t k = 0; k < 6; ++k)
            for (PRT::Index i = 0; i < n; ++i)
                inputs[k][i] = static_cast<double>(k + 1) * 0.1 + static_cast<double>(i) * 0.01;
    }
    void run()
    {
        std::array<const double*, 6> in{};
        std::array<double*, 12> out{};
        for (std::size_t k = 0; k < 6; ++k)
            in[k] = inputs[k].data();
        for (std::size_t k = 0; k < 12; ++k) {
            outputs[k].assign(n, 99.0);
            out[k] = outputs[k].data();
        }
        block.process(in.data(), 6, out.data(), 12, n);
    }

    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_698 block;
    std::array<std::vector<double>, 6> inputs{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
                                              std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    std::array<std::vector<double>, 12> outputs{};
};

TEST_F(BypassSwitches, SelectorRoutesEachInputToOneOfItsTwoOutputs)
{
    const std::vector<double> silence(n, 0.0);
    run(); // selector 0 after initialize: all twelve outputs silent
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(outputs[k], silence) << k;
    block.set_selector_number(1);
    run();
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(outputs[2 * k], inputs[k]) << k;
        EXPECT_EQ(outputs[2 * k + 1], silence) << k;
    }
    block.set_selector_number(2);
    run();
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(outputs[2 * k], silence) << k;
        EXPECT_EQ(outputs[2 * k + 1], inputs[k]) << k;
    }
    block.set_selector_number(3);
    run();
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(outputs[k], silence) << k;
}

TEST_F(BypassSwitches, RampCrossesOverLinearly)
{
    testsupport::BypassSwitchPeer::setRampTime(block, 4);
    for (auto& in : inputs)
        in.assign(n, 1.0);
    block.set_selector_number(1);
    run();
    EXPECT_EQ(outputs[4], (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
    block.set_selector_number(2);
    run();
    EXPECT_EQ(outputs[4], (std::vector<double>{1, 0.75, 0.5, 0.25, 0, 0, 0, 0}));
    EXPECT_EQ(outputs[5], (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
}

} // namespace
