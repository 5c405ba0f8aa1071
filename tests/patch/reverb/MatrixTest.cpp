// The 8-to-2 matrices of the three branches.
#include "patch/reverb/Matrix.h"

#include "testsupport/BlockRunner.h"
#include "testsupport/ChildPeers.h"
#include "testsupport/ListFaultCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace matrix_test {

namespace {

using testsupport::MatrixPeer;
using testsupport::Signals;

// Writes matrix cells through set_cell_list, sends blocks through the fixture's run() and compares
// the two outputs with exact numbers. The fixture gives every test a fresh matrix set up at 48000
// Hz for 16-sample blocks, so no gain carries over between tests. MatrixPeer reaches inside where
// a test needs a cell's target or increment, or sets a ramp length.
constexpr PRT::Index kBlock = 16;

// Adding k to the sine of channel k sets the channels apart in phase and level, so a cell reading
// the wrong input would change the output.
Signals eightInputs()
{
    Signals in(8, std::vector<double>(kBlock));
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t i = 0; i < kBlock; ++i)
            in[k][i] = std::sin(0.3 * static_cast<double>(i) + static_cast<double>(k)) + static_cast<double>(k);
    return in;
}

struct MatrixTest : ::testing::Test {
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_711 matrix;
    void SetUp() override { testsupport::setUpBlock(matrix, engine, 48000, kBlock); }
    Signals run(const Signals& in) { return testsupport::runBlock(matrix, in, 2, kBlock); }
};

TEST_F(MatrixTest, SilentBeforeAnyRecall)
{
    const auto out = run(eightInputs());
    EXPECT_EQ(out[0], std::vector<double>(kBlock, 0.0));
    EXPECT_EQ(out[1], std::vector<double>(kBlock, 0.0));
}

TEST_F(MatrixTest, AGroupTakesEffectFromTheNextBlock)
{
    const Signals in = eightInputs();
    run(in);
    // The other gains are still 0, so they add only zeros and the product can be compared exactly.
    matrix.set_cell_list(PRT::list{3, 1, 0.5});
    const auto out = run(in);
    for (std::size_t i = 0; i < kBlock; ++i) {
        EXPECT_EQ(out[1][i], 0.5 * in[3][i]) << i;
        EXPECT_EQ(out[0][i], 0.0) << i;
    }
}

TEST_F(MatrixTest, GroupsSetTheirCellOrNothing)
{
    // A cell is numbered input * 2 + output. In the first case 9.5 becomes 9 and is held at 7, and
    // 1.7 becomes 1, so cell 7 * 2 + 1 = 15 changes. An output of -0.5 must be refused before its
    // fraction is dropped, or it would pass as output 0.
    const struct {
        const char* what;
        PRT::list group;
        std::size_t cell; // 16: no cell changes
        double target;
    } cases[] = {
        {"fractions dropped, indices clamped", PRT::list{9.5, 1.7, 1}, 15, 1},
        {"negative input", PRT::list{-1, 0, 1}, 16, 0},
        {"negative output", PRT::list{2, -0.5, 1}, 16, 0},
        {"NaN input", PRT::list{std::nan(""), 0, 1}, 16, 0},
        {"one element", PRT::list{5}, 16, 0},
        {"empty", PRT::list{}, 16, 0},
        {"negative gain", PRT::list{2, 0, -0.3}, 4, 0},
        {"no gain", PRT::list{2, 0}, 4, 0},
        {"extra elements ignored", PRT::list{1, 1, 0.25, 7, 7}, 3, 0.25},
    };
    for (const auto& c : cases) {
        testsupport::ListFaultCapture faults;
        // The cases share one matrix, so all 16 cells return to 0.8, a gain no case expects as its
        // result.
        for (std::size_t cell = 0; cell < 16; ++cell)
            matrix.set_cell_list(PRT::list{static_cast<double>(cell / 2), static_cast<double>(cell % 2), 0.8});
        matrix.set_cell_list(c.group);
        for (std::size_t cell = 0; cell < 16; ++cell)
            EXPECT_EQ(MatrixPeer::cell(matrix, cell).target, cell == c.cell ? c.target : 0.8)
                << c.what << ", cell " << cell;
        EXPECT_TRUE(faults.messages().empty()) << c.what;
    }
}

TEST_F(MatrixTest, InputsAreSummedFromTheFirstToTheLast)
{
    for (double k : {0.0, 1.0, 2.0})
        matrix.set_cell_list(PRT::list{k, 0, 1});
    Signals in(8, std::vector<double>(kBlock, 0.0));
    // Doubles near 1e16 are 2 apart, so 1 + 1e16 rounds back to 1e16. At sample 0 the order first
    // to last gives 0 and the reverse gives 1; sample 1 swaps the two results.
    in[0][0] = 1;
    in[1][0] = 1e16;
    in[2][0] = -1e16;
    in[0][1] = -1e16;
    in[1][1] = 1e16;
    in[2][1] = 1;
    const auto out = run(in);
    EXPECT_EQ(out[0][0], 0.0);
    EXPECT_EQ(out[0][1], 1.0);
}

TEST_F(MatrixTest, ARampMovesEachCellByItsIncrementUntilTheTarget)
{
    // Four steps from 0 to 1 make an increment of 0.25, added before the sample is multiplied, so
    // the first output is already 0.25.
    MatrixPeer::setRampLength(matrix, 4);
    matrix.set_cell_list(PRT::list{0, 0, 1});
    Signals in(8, std::vector<double>(kBlock, 1.0));
    const auto out = run(in);
    const std::vector<double> expected{0.25, 0.5, 0.75, 1, 1, 1};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(out[0][i], expected[i]) << i;
    EXPECT_EQ(MatrixPeer::cell(matrix, 0).increment, 0);
    matrix.set_cell_list(PRT::list{0, 0, 0.5});
    const auto down = run(in);
    // From 1 to 0.5 in four steps the increment is -0.125, hence 0.875 first and 0.5 at sample 3.
    EXPECT_EQ(down[0][0], 0.875);
    EXPECT_EQ(down[0][3], 0.5);
    EXPECT_EQ(down[0][4], 0.5);
}

} // namespace

} // namespace matrix_test
