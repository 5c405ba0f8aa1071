// Property: finite input never makes these blocks produce NaN or infinity.
#include "patch/binaural/BypassSwitch.h"
#include "testsupport/BlockRunner.h"
#include "patch/binaural/SourcePosition.h"
#include "patch/reverb/DampingFilter.h"
#include "patch/reverb/SwitchFader.h"
#include "patch/reverb/WetDryCrossfade.h"
#include "patch/reverb/tank/ReverbTank.h"
#include "rilk/RendererShell.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace finite_output_test {

namespace {

// Samples per process call; the buffers and the block's set-up both use it, so they have to agree.
constexpr PRT::Index kBlock = 256;

// Fills each input with random finite values of a wide range; the last
// control input of the filters and the crossfade gets its own range.
void fill(std::vector<std::vector<double>>& signals, std::mt19937_64& random, double low, double high)
{
    // Treats all inputs alike; the separate control range is applied by the caller afterwards. The
    // generator comes in by reference, so each call continues the sequence instead of repeating
    // it.
    std::uniform_real_distribution<double> values(low, high);
    for (auto& s : signals)
        for (double& v : s)
            v = values(random);
}

// Rejects NaN as well as both infinities, and stops at the first one found.
bool allFinite(const std::vector<std::vector<double>>& signals)
{
    for (const auto& s : signals)
        for (double v : s)
            if (!std::isfinite(v))
                return false;
    return true;
}

struct SignalCase {
    const char* name;
    std::unique_ptr<PRT::GeneratedSubpatcher> (*make)();
    // Equal bounds mean there is no separate control range, and the last input then keeps the wide
    // signal range.
    double controlLow, controlHigh; // range of a control input after the channels
};

// Gives each block type a plain function with the same signature, so that the table can hold them
// side by side and build a fresh block for each case.
template <typename T>
std::unique_ptr<PRT::GeneratedSubpatcher> make()
{
    return std::make_unique<T>();
}

TEST(FiniteOutput, SignalBlocksFromFiniteInput)
{
    const std::vector<SignalCase> cases{
        {"Damp~[1]", make<VRB::PRTSubpatcher_704>, -1e5, 1e6}, {"Damp~", make<VRB::PRTSubpatcher_713>, -1e5, 1e6},
        {"Mix~", make<VRB::PRTSubpatcher_705>, -10, 10},       {"fader", make<VRB::PRTSubpatcher_708>, 0, 0},
        {"RILK-bypass", make<VRB::PRTSubpatcher_698>, 0, 0},   {"p_obj-293", make<VRB::PRTSubpatcher_697>, 0, 1},
        {"Shuffle~", make<VRB::PRTSubpatcher_636>, 0, 0},      {"CombL~", make<VRB::PRTSubpatcher_637>, -10, 10},
        {"CombR~", make<VRB::PRTSubpatcher_638>, -10, 10},     {"p_obj-290", make<VRB::PRTSubpatcher_639>, 0, 0},
        {"p_obj-287", make<VRB::PRTSubpatcher_640>, 0, 0},     {"p_obj-288", make<VRB::PRTSubpatcher_641>, 0, 0},
    };
    // The fixed seed makes a failure repeatable. All cases draw from this one generator, so adding
    // or moving a case changes the input of those after it.
    std::mt19937_64 random(20240611);
    for (const SignalCase& c : cases) {
        // Declared before the block so that it is destroyed after it.
        testsupport::RecordingEngine engine;
        auto block = c.make();
        testsupport::setUpBlock(*block, engine, 96000, kBlock, testsupport::SetUpSteps::InitializeOnly);
        // Each cast gives null for other block types, so a setting reaches only the cases it fits.
        if (auto* fader = dynamic_cast<VRB::SwitchFader*>(block.get()))
            fader->set_switch_value(1);
        if (auto* bypass = dynamic_cast<VRB::PRTSubpatcher_698*>(block.get()))
            bypass->set_selector_number(2);
        if (auto* mixer = dynamic_cast<VRB::RoomMixer*>(block.get()))
            mixer->set_room1to2_number(1);
        // The tank's two mixers are its members, so the cast to RoomMixer above does not reach
        // them.
        if (auto* tank = dynamic_cast<VRB::PRTSubpatcher_697*>(block.get())) {
            tank->mixer287.set_room1to2_number(1);
            tank->mixer288.set_room1to2_number(1);
        }
        std::vector<std::vector<double>> in(block->totalInputs(), std::vector<double>(kBlock));
        std::vector<std::vector<double>> out(block->totalOutputs(), std::vector<double>(kBlock));
        // Pointers are taken once, after the buffers have their final size; fill overwrites the
        // samples in place, so they remain valid through all passes.
        std::vector<const double*> inPointers;
        std::vector<double*> outPointers;
        for (auto& s : in)
            inPointers.push_back(s.data());
        for (auto& s : out)
            outPointers.push_back(s.data());
        // The block is not reset between passes, so its state carries over 50 * 256 = 12800
        // samples.
        for (int pass = 0; pass < 50; ++pass) {
            fill(in, random, -1e6, 1e6);
            // Has to follow fill, which would otherwise overwrite it. For "Mix~" the last input
            // ends up within -10 to 10 while the others span a million either way.
            if (c.controlHigh > c.controlLow) {
                std::uniform_real_distribution<double> control(c.controlLow, c.controlHigh);
                for (double& v : in.back())
                    v = control(random);
            }
            block->process(inPointers.data(), block->totalInputs(), outPointers.data(), block->totalOutputs(), kBlock);
            ASSERT_TRUE(allFinite(out)) << c.name << " pass " << pass;
        }
    }
}

TEST(FiniteOutput, SourcePositionsFromFiniteSettings)
{
    std::mt19937_64 random(77);
    // The angles run more than five full turns either way, far beyond the -180 to 180 expected of
    // the result at the end.
    std::uniform_real_distribution<double> angle(-2000, 2000), width(-50, 250), offset(-720, 720);
    VRB::PRTSubpatcher_720 position;
    position.initialize();
    position.setVoiceIndex(1);
    position.startup_bang();
    bool finite = true;
    int sent = 0;
    // The callback captures nothing and gets its state through a void pointer, so this struct
    // carries the addresses of the two results.
    struct Sink {
        bool* finite;
        int* sent;
    } sink{&finite, &sent};
    // Bound after start-up, so sent counts only what comes out from here on.
    position.routePositions.bind(&sink, [](void* t, PRT::MillisecondsTime, const PRT::list& triple) {
        auto& s = *static_cast<Sink*>(t);
        ++*s.sent;
        for (std::uint64_t i = 0; i < triple.size(); ++i)
            *s.finite = *s.finite && std::isfinite(triple[i]);
    });
    for (int step = 0; step < 2000; ++step) {
        position.set_position_list(PRT::list{angle(random), angle(random)});
        position.set_number_obj_147_value(width(random));
        position.set_azimuth_offset_number(offset(random));
        // The block's own scaled azimuth is read back and handed to it after this step's list and
        // offset are set; elevation follows the same pattern.
        position.add_azimuth_in1_set(position.lastScaledAzimuth());
        position.set_elevation_offset_number(offset(random));
        position.add_elevation_in1_set(position.lastScaledElevation());
    }
    EXPECT_TRUE(finite);
    // Without this the check above would also pass if the callback had never run.
    EXPECT_GT(sent, 0);
    // Looks at the result left by the last step only, not at each step.
    EXPECT_GE(testsupport::SourcePeer::resultPair(position)[0], -180);
    EXPECT_LE(testsupport::SourcePeer::resultPair(position)[0], 180);
}

} // namespace

} // namespace finite_output_test
