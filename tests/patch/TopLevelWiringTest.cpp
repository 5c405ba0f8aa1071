// The signal flow of the top level, with every child replaced by a recorder
// that writes distinct constants and notes the first sample of each input.
#include "patch/prtmain.h"
#include "testsupport/TopLevelPeer.h"

#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace top_level_wiring_test {

namespace {

using testsupport::TopLevelPeer;

// Overriding runChild cuts every child's own processing out, so the signals recorded here are
// shaped by the top level alone. Because each child output carries its own constant, an input
// value shows which outputs were routed, scaled or summed into it.
class WiredTopLevel : public VRB::prtmain {
public:
    struct Call {
        std::string key;
        // One value per input signal, in input order, taken at the last sample of the block.
        std::vector<double> inputs;
    };
    std::vector<Call> calls;

    // Output k of the child with member index c carries 1000 x (c + 1) + k + 1.
    static double constantOf(std::size_t childIndex, std::size_t output)
    {
        // Child index 2, output 1 gives 3002. These are whole numbers, so sums and products with
        // whole gains stay exact and EXPECT_EQ can compare them.
        return 1000.0 * static_cast<double>(childIndex + 1) + static_cast<double>(output + 1);
    }
    double of(const char* key, std::size_t output) const { return constantOf(indexOf(key), output); }
    std::size_t indexOf(const char* key) const
    {
        const auto list = children();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (std::string(list[i].key) == key)
                return i;
        // An unknown key yields 1000001 for output 0, so a mistyped key shows up as a failed
        // comparison instead of an out-of-range read.
        return 999;
    }

protected:
    // Stands in for the real child run. It appends one record per call, so a child that runs
    // several times in a block leaves several records.
    void runChild(PRT::GeneratedSubpatcher& child, const PRT::SampleValue* const* in, PRT::SampleValue* const* outs,
                  PRT::Index n) override
    {
        const auto list = children();
        std::size_t index = 0;
        // The child is found by address, since the call brings no key. The search has no end test
        // and relies on the child being one of children().
        while (list[index].patcher != &child)
            ++index;
        Call call{list[index].key, {}};
        // The last sample is read because delayed signals have settled by then; n must be at least
        // 1. Reading comes before the outputs are filled, so a buffer used for both still shows
        // its input.
        for (PRT::Index k = 0; k < child.totalInputs(); ++k)
            call.inputs.push_back(in[k][n - 1]);
        calls.push_back(call);
        for (PRT::Index k = 0; k < child.totalOutputs(); ++k)
            std::fill_n(outs[k], n, constantOf(index, k));
    }
};

TEST(TopLevelWiring, ChildrenRunInSignalFlowOrderWithThePartsSignals)
{
    testsupport::RecordingEngine engine;
    WiredTopLevel top;
    top.setEngineAndPatcher(&engine, nullptr);
    top.initialize();
    top.prepareToProcess(44100, 16, false);
    // The six gains are different primes, so a product in the tank's inputs tells exactly which
    // gains it passed through. They are set after the start-up calls, so those calls cannot
    // replace them.
    TopLevelPeer::room1GainLeft(top) = 2;
    TopLevelPeer::room1GainRight(top) = 3;
    TopLevelPeer::room2GainLeft(top) = 5;
    TopLevelPeer::room2TrimLeft(top) = 7;
    TopLevelPeer::room2TrimRight(top) = 11;
    TopLevelPeer::room2GainRight(top) = 13;

    constexpr PRT::Index n = 16;
    // Both levels are powers of two, so the halved values 0.125 and -0.25 are exact.
    std::vector<double> in0(n, 0.25), in1(n, -0.5);
    std::vector<std::vector<double>> outs(4, std::vector<double>(n));
    const double* ins[] = {in0.data(), in1.data()};
    double* o[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
    top.process(ins, 2, o, 4, n);

    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> inputs;
    for (const auto& call : top.calls) {
        order.push_back(call.key);
        // A repeated key keeps only the inputs of its last call, as with the six runs of
        // p_obj-226; the order list still holds all of them.
        inputs[call.key] = call.inputs;
    }
    // A child has to come after those whose outputs it reads in the same block: mtrx-A before
    // pre-A, and RILK-bypass before RILK.
    const std::vector<std::string> expectedOrder{
        "STORE",       "Damp~[1]",  "Blur~",     "Damp~",     "p_obj-226", "p_obj-226", "p_obj-226",
        "p_obj-226",   "p_obj-226", "p_obj-226", "s[2]",      "s[1]",      "s",         "p_obj-145",
        "p_obj-293",   "mtrx-A",    "pre-A",     "mtrx-B",    "pre-B",     "mtrx-C",    "pre-C",
        "RILK-bypass", "RILK",      "p_obj-123", "p_obj-122", "p_obj-73",  "p_obj-120", "p_obj-119",
        "p_obj-65",    "p_obj-110", "p_obj-108", "p_obj-47",  "OUT",       "Mix~",      "c"};
    EXPECT_EQ(order, expectedOrder);

    // STORE's three outputs fan out: the first to tank input 8, the second to tank input 5, the
    // third to tank input 7 and to both damping children.
    const double store1 = top.of("STORE", 0), store2 = top.of("STORE", 1), dampHz = top.of("STORE", 2);
    // The predelay gives the halved input one sample late; at the last sample it is steady.
    EXPECT_EQ(inputs["Damp~[1]"], (std::vector<double>{0.125, -0.25, dampHz}));
    EXPECT_EQ(inputs["Blur~"], (std::vector<double>{top.of("Damp~[1]", 0), top.of("Damp~[1]", 1)}));
    EXPECT_EQ(inputs["Damp~"], (std::vector<double>{0.125, -0.25, dampHz}));

    // The tank's ten inputs; the smoothers start from 0 towards the start-up targets.
    const auto& tank = inputs["p_obj-293"];
    // The count is asserted, not just expected, because the lines below index into the vector.
    ASSERT_EQ(tank.size(), 10u);
    EXPECT_EQ(tank[0], 2 * top.of("Blur~", 0));
    EXPECT_EQ(tank[1], 3 * top.of("Blur~", 1));
    // Two gains act in series on this path, 5 and then 7, giving 35 times the damped signal.
    EXPECT_EQ(tank[2], 7 * (5 * top.of("Damp~", 0)));
    EXPECT_EQ(tank[3], 11 * (13 * top.of("Damp~", 1)));
    EXPECT_EQ(tank[5], store2);
    EXPECT_EQ(tank[7], dampHz);
    EXPECT_EQ(tank[8], store1);

    std::vector<double> tankOut;
    for (std::size_t k = 0; k < 8; ++k)
        tankOut.push_back(top.of("p_obj-293", k));
    EXPECT_EQ(inputs["mtrx-A"], tankOut);
    EXPECT_EQ(inputs["mtrx-B"], tankOut);
    EXPECT_EQ(inputs["mtrx-C"], tankOut);
    // The third input is compared with what the tank received at input 4, so the test requires the
    // same signal at both places without fixing its value.
    EXPECT_EQ(inputs["pre-A"], (std::vector<double>{top.of("mtrx-A", 0), top.of("mtrx-A", 1), tank[4]}));
    EXPECT_EQ(inputs["pre-C"], (std::vector<double>{top.of("mtrx-C", 0), top.of("mtrx-C", 1), tank[4]}));
    EXPECT_EQ(inputs["RILK-bypass"], (std::vector<double>{top.of("pre-A", 0), top.of("pre-A", 1), top.of("pre-B", 0),
                                                          top.of("pre-B", 1), top.of("pre-C", 0), top.of("pre-C", 1)}));
    // The switch block has two outputs per input: input k leaves on 2k towards the renderer or on
    // 2k + 1 around it.
    auto sw = [&](std::size_t k) { return top.of("RILK-bypass", k); };
    EXPECT_EQ(inputs["RILK"], (std::vector<double>{sw(0), sw(2), sw(4), sw(6), sw(8), sw(10)}));
    auto r = [&](std::size_t k) { return top.of("RILK", k); };
    // The rendered and the bypassed path are added. The recorder makes both nonzero at once, so a
    // missing path changes the sum: here RILK output 0 plus switch output 1.
    EXPECT_EQ(inputs["p_obj-123"], (std::vector<double>{r(0) + sw(1)}));
    EXPECT_EQ(inputs["p_obj-122"], (std::vector<double>{r(1) + sw(3)}));
    EXPECT_EQ(inputs["p_obj-120"], (std::vector<double>{r(2) + sw(5)}));
    EXPECT_EQ(inputs["p_obj-119"], (std::vector<double>{r(3) + sw(7)}));
    EXPECT_EQ(inputs["p_obj-110"], (std::vector<double>{r(4) + sw(9)}));
    EXPECT_EQ(inputs["p_obj-108"], (std::vector<double>{r(5) + sw(11)}));
    EXPECT_EQ(inputs["p_obj-73"], (std::vector<double>{top.of("p_obj-123", 0), top.of("p_obj-122", 0)}));
    EXPECT_EQ(inputs["p_obj-65"], (std::vector<double>{top.of("p_obj-120", 0), top.of("p_obj-119", 0)}));
    EXPECT_EQ(inputs["p_obj-47"], (std::vector<double>{top.of("p_obj-110", 0), top.of("p_obj-108", 0)}));
    // The three stereo pairs are summed side by side, output 0 with output 0 and 1 with 1.
    EXPECT_EQ(inputs["OUT"],
              (std::vector<double>{top.of("p_obj-47", 0) + top.of("p_obj-65", 0) + top.of("p_obj-73", 0),
                                   top.of("p_obj-47", 1) + top.of("p_obj-65", 1) + top.of("p_obj-73", 1)}));
    const auto& mix = inputs["Mix~"];
    ASSERT_EQ(mix.size(), 5u);
    // The dry inputs reach the mix unhalved, unlike the predelayed copies above.
    EXPECT_EQ(mix[0], 0.25);
    EXPECT_EQ(mix[1], -0.5);
    EXPECT_EQ(mix[2], top.of("OUT", 0));
    EXPECT_EQ(mix[3], top.of("OUT", 1));

    for (PRT::Index i = 0; i < n; ++i) {
        // Bypass off: outputs 0 and 1 are the mix.
        EXPECT_EQ(outs[0][i], top.of("Mix~", 0));
        EXPECT_EQ(outs[1][i], top.of("Mix~", 1));
        // Outputs 2 and 3 sum the matrices directly, so neither the pre stages nor the renderer
        // affect them.
        EXPECT_EQ(outs[2][i], top.of("mtrx-A", 0) + top.of("mtrx-B", 0) + top.of("mtrx-C", 0));
        EXPECT_EQ(outs[3][i], top.of("mtrx-A", 1) + top.of("mtrx-B", 1) + top.of("mtrx-C", 1));
    }
}

TEST(TopLevelWiring, MissingSignalsReadSilenceAndWriteNowhere)
{
    testsupport::RecordingEngine engine;
    WiredTopLevel top;
    top.setEngineAndPatcher(&engine, nullptr);
    top.initialize();
    top.prepareToProcess(44100, 16, false);
    // Starting at -1 makes an unwritten sample visible, as every recorder constant is positive.
    std::vector<double> out1(16, -1);
    double* o[] = {nullptr, out1.data()};
    // No input array, an input count of zero and a null first output: inputs must read as zero and
    // output 0 must be skipped.
    top.process(nullptr, 0, o, 2, 16);
    std::map<std::string, std::vector<double>> inputs;
    for (const auto& call : top.calls)
        inputs[call.key] = call.inputs;
    EXPECT_EQ(inputs["Damp~[1]"][0], 0.0);
    EXPECT_EQ(inputs["Mix~"][0], 0.0);
    EXPECT_EQ(inputs["Mix~"][1], 0.0);
    // The null neighbour must not stop or shift output 1, which still carries the second mix
    // output.
    for (double v : out1)
        EXPECT_EQ(v, top.of("Mix~", 1));
}

} // namespace

} // namespace top_level_wiring_test
