// The renderer's bypass switch block "RILK-bypass".
#include "patch/binaural/BypassSwitch.h"
#include "testsupport/BlockRunner.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bypass_switch_test {

namespace {

// Keeps one switch block alive through a test, so its gains and selection carry over from one run
// to the next.
class BypassSwitches : public ::testing::Test {
protected:
    static constexpr PRT::Index n = 8;
    void SetUp() override
    {
        testsupport::setUpBlock(block, engine, 1000, n, testsupport::SetUpSteps::InitializeOnly); // 1 ms = 1 sample
        // The values differ by input and by sample, so a swapped channel or a shifted sample
        // shows: input 2 at sample 3 is 0.33.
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
            // Refilled before each run, so an output the block leaves unwritten reads 99 instead
            // of an old result.
            outputs[k].assign(n, 99.0);
            out[k] = outputs[k].data();
        }
        block.process(in.data(), 6, out.data(), 12, n);
    }

    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_698 block;
    // Sized here because SetUp writes by index and the block reads n samples from each.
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
    // The whole block must match from sample 0, so with the start-up ramp time a new selection is
    // a jump, not a fade.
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
    // Choices beyond 2 select neither output, just like 0.
    block.set_selector_number(3);
    run();
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(outputs[k], silence) << k;
}

TEST_F(BypassSwitches, RampCrossesOverLinearly)
{
    // 4 ms at a rate of 1000 is four samples, so a gain moves by 0.25 per sample.
    testsupport::BypassSwitchPeer::setRampTime(block, 4);
    // With inputs of 1 the outputs are the gains themselves.
    for (auto& in : inputs)
        in.assign(n, 1.0);
    block.set_selector_number(1);
    run();
    // Outputs 4 and 5 belong to input 2. The first sample still has the old gain, 0, because the
    // gain moves after it is used.
    EXPECT_EQ(outputs[4], (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
    block.set_selector_number(2);
    run();
    // During the crossover the two gains add up to 1 at each sample, such as 0.75 and 0.25.
    EXPECT_EQ(outputs[4], (std::vector<double>{1, 0.75, 0.5, 0.25, 0, 0, 0, 0}));
    EXPECT_EQ(outputs[5], (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
}

// One switch sample by sample as the block's contract says: a new selection
// sets up the gains (ramps of ramp x rate / 1000 samples, or a jump), then
// each output is the input times its gain and the gain moves, held to 0..1.
struct PlainSwitch {
    // Index 0 is the gain for choice 1 and index 1 the gain for choice 2.
    double gain[2] = {0, 0};
    double increment[2] = {0, 0};
    // None of the tested choices is -1, so the first tick sets up the gains.
    double last = -1;
    void tick(double choice, double rampMs, double rate, double x, double& y0, double& y1)
    {
        // A choice that is not a number equals nothing, itself included, so the set-up is repeated
        // at each sample. A changed ramp time alone has no effect until the choice changes.
        if (!(choice == last)) {
            for (int m = 0; m < 2; ++m) {
                // Choice 1 selects m = 0 and choice 2 selects m = 1; 0 or a choice that is not a
                // number matches neither, so both gains go to 0.
                const bool selected = static_cast<double>(m) == choice - 1;
                if (rampMs > 0) {
                    // The distance is measured from the present gain, so a ramp cut short goes on
                    // without a step. At rate 1000, 2.5 ms from 0 to 1 gives 0.4 per sample.
                    increment[m] = (selected ? 1 - gain[m] : -gain[m]) / (rampMs * rate * 0.001);
                } else {
                    gain[m] = selected ? 1 : 0;
                    // Clears the slope of an earlier ramp, which would otherwise move the gain
                    // away from its new value.
                    increment[m] = 0;
                }
            }
            last = choice;
        }
        double* y[] = {&y0, &y1};
        for (int m = 0; m < 2; ++m) {
            *y[m] = x * gain[m];
            gain[m] += increment[m];
            // A ramp need not land on its end: steps of 0.4 go 0, 0.4, 0.8, 1.2, and the last is
            // held at 1. Clearing the increment here is what ends the ramp.
            if (gain[m] < 0) {
                gain[m] = 0;
                increment[m] = 0;
            } else if (gain[m] > 1) {
                gain[m] = 1;
                increment[m] = 0;
            }
        }
    }
};

TEST_F(BypassSwitches, BlocksMatchAPlainPerSampleSwitchBitForBit)
{
    // Signed inputs (so that a zero gain shows its sign), jumps, ramps that
    // end inside a block and a selection that is not a number.
    const struct {
        double choice;
        double rampMs;
    } blocks[] = {{1, 0}, {1, 0},   {2, 0},   {2, 0},   {0, 0}, {std::nan(""), 0},
                  {1, 0}, {1, 2.5}, {2, 2.5}, {2, 2.5}, {1, 3}, {1, 3},
                  {1, 0}, {2, 0},   {2, 0},   {1, 10}};
    // One model per input, kept across all blocks, so the table is a single sequence in which each
    // row starts from the gains the last one left.
    std::array<PlainSwitch, 6> plain{};
    for (std::size_t b = 0; b < std::size(blocks); ++b) {
        // The phase mixes block, switch and sample numbers, so the signals differ between switches
        // and take both signs.
        for (std::size_t k = 0; k < 6; ++k)
            for (PRT::Index i = 0; i < n; ++i)
                inputs[k][i] = std::sin(static_cast<double>(b * 97 + k * 13 + i) * 0.7);
        // Ramp time and choice are both in place before the run; the model receives the same pair
        // at each sample.
        testsupport::BypassSwitchPeer::setRampTime(block, blocks[b].rampMs);
        block.set_selector_number(blocks[b].choice);
        run();
        for (std::size_t k = 0; k < 6; ++k)
            for (PRT::Index i = 0; i < n; ++i) {
                double y0 = 0, y1 = 0;
                plain[k].tick(blocks[b].choice, blocks[b].rampMs, 1000, inputs[k][i], y0, y1);
                // Comparing bits tells 0 from -0, which EXPECT_EQ treats as equal: -0.5 times a
                // zero gain is -0. The first difference ends the test, since later samples build
                // on the same gains.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(outputs[2 * k][i]), std::bit_cast<std::uint64_t>(y0))
                    << "block " << b << " switch " << k << " sample " << i;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(outputs[2 * k + 1][i]), std::bit_cast<std::uint64_t>(y1))
                    << "block " << b << " switch " << k << " sample " << i;
            }
    }
}

} // namespace

} // namespace bypass_switch_test
