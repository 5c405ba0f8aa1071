// Counts heap allocations around steady-state blocks of every child class.
#include "ChildCatalogue.h"
#include "testsupport/BlockRunner.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/AllocationCounter.h"
#include "testsupport/RecordingEngine.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Heap allocations made by this thread so far.
long allocationsSoFar() { return static_cast<long>(testsupport::threadAllocationCount()); }

TEST(NoAllocation, SteadyStateProcessOfEveryChild)
{
    constexpr PRT::Index n = 128;
    std::vector<std::vector<double>> buffers(32, std::vector<double>(n, 0.5));
    std::vector<double*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());
    for (const ChildEntry& entry : topLevelChildren()) {
        testsupport::RecordingEngine engine;
        auto child = entry.make();
        testsupport::setUpBlock(*child, engine, 48000, n, testsupport::SetUpSteps::ObjectsOnly);
        child->process(pointers.data(), entry.inputs + entry.signalInParams, pointers.data() + 16,
                       entry.outputs + entry.signalOutParams, n);
        const long before = allocationsSoFar();
        for (int block = 0; block < 4; ++block) {
            engine.now += 2.0;
            child->process(pointers.data(), entry.inputs + entry.signalInParams, pointers.data() + 16,
                           entry.outputs + entry.signalOutParams, n);
            child->process(nullptr, 0, nullptr, 0, n); // missing signals use the zero and scratch buffers
        }
        EXPECT_EQ(allocationsSoFar() - before, 0) << entry.name;
    }
}

// The blocks whose processing depends on their settings, run with those
// settings switched on, and the message paths that the engine dispatches on
// the audio thread once their lists have their storage.
TEST(NoAllocation, SmallChildrenWithTheirPathsActive)
{
    constexpr PRT::Index n = 128;
    testsupport::RecordingEngine engine;
    std::vector<std::vector<double>> buffers(32, std::vector<double>(n));
    for (std::size_t k = 0; k < buffers.size(); ++k)
        for (PRT::Index i = 0; i < n; ++i)
            buffers[k][i] = std::sin(0.01 * static_cast<double>((k + 1) * i)) * 2000.0;
    std::vector<double*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());

    VRB::PRTSubpatcher_704 damp1;
    VRB::PRTSubpatcher_713 damp2;
    VRB::PRTSubpatcher_705 mix;
    VRB::PRTSubpatcher_699 fader;
    VRB::PRTSubpatcher_698 bypass;
    VRB::PRTSubpatcher_720 position;
    VRB::PRTSubpatcher_723 store;
    std::vector<PRT::GeneratedSubpatcher*> blocks{&damp1, &damp2, &mix, &fader, &bypass, &position, &store};
    for (auto* b : blocks) {
        testsupport::setUpBlock(*b, engine, 44100, n, testsupport::SetUpSteps::ObjectsOnly);
    }
    fader.set_switch_value(1);
    bypass.set_selector_number(1);
    position.setVoiceIndex(2);
    int triples = 0;
    position.routePositions.bind(&triples,
                                 [](void* t, PRT::MillisecondsTime, const PRT::list&) { ++*static_cast<int*>(t); });
    position.startup_bang();
    store.listout.bind(&triples, [](void* t, PRT::MillisecondsTime, const PRT::list&) { ++*static_cast<int*>(t); });
    const PRT::list positionsA{-11, -3, 11, -3, -20, 0};
    const PRT::list positionsB{-30, 5, 30, 5, -65, 7};
    const PRT::list modeList{1, 3};
    auto runAll = [&] {
        for (auto* b : blocks)
            b->process(pointers.data(), b->totalInputs(), pointers.data() + 16, b->totalOutputs(), n);
        position.set_position_list(positionsA);
        position.set_position_list(positionsB);
        position.set_number_obj_147_value(70);
        position.set_number_obj_147_value(100);
        position.set_azimuth_offset_number(45);
        position.add_azimuth_in1_set(position.lastScaledAzimuth());
        position.set_elevation_offset_number(88);
        position.add_elevation_in1_set(position.lastScaledElevation());
        store.set_recall_number(1);
        store.set_mode_list(modeList);
        store.set_record_number(4);
    };
    runAll(); // first pass: lists take their storage
    const long before = allocationsSoFar();
    for (int block = 0; block < 4; ++block) {
        engine.now += 2.0;
        runAll();
    }
    EXPECT_EQ(allocationsSoFar() - before, 0);
    EXPECT_GT(triples, 0);
}

} // namespace

#include "patch/prtmain.h"

namespace {

TEST(NoAllocation, SteadyStateBlocksOfTheTopLevel)
{
    testsupport::RecordingEngine engine;
    engine.clocks.reserve(64);
    engine.parameterBangs.reserve(64);
    engine.dataRefUpdates.reserve(64);
    auto top = std::make_unique<VRB::prtmain>();
    top->setEngineAndPatcher(&engine, nullptr);
    top->initialize();
    constexpr PRT::Index n = 256;
    top->prepareToProcess(48000, n, false);
    engine.notifications.reserve(1024);
    std::vector<double> in(3 * n, 0.3), a(3 * n), b(3 * n), c(3 * n), d(3 * n);
    const double* ins[] = {in.data(), in.data()};
    double* outs[] = {a.data(), b.data(), c.data(), d.data()};
    top->process(ins, 2, outs, 4, n);
    const std::uint8_t control[] = {0xB0, 6, 90};
    auto runBlock = [&](int block) {
        for (const auto& clock : engine.clocks)
            if (clock.target == top.get())
                top->processClockEvent(engine.now, clock.clockId, false, 0);
        for (PRT::ParameterIndex index : engine.parameterBangs)
            top->onParameterBang(index, engine.now);
        top->setParameterValue(VRB::prtmain::Bypass, block % 2, engine.now + 1);
        top->setParameterValue(VRB::prtmain::Predelay_Std, 40.0 * block, engine.now + 2);
        top->processMidiEvent(engine.now + 3, 0, control, 3);
        top->onTempoEvent(engine.now + 1, 100 + block);
        top->onTransportEvent(engine.now + 1, block % 2);
        top->onBeatTimeEvent(engine.now + 2, 4.0 * block);
        top->onTimeSignatureEvent(engine.now + 2, 3 + block % 2, 4);
        top->process(ins, 2, outs, 4, n);
        top->process(nullptr, 0, nullptr, 0, n);
        top->process(ins, 2, outs, 4, 3 * n); // longer than prepared: in pieces
        engine.now += 4 * n * 1000.0 / 48000;
    };
    // The start-up events give the children's stored lists their storage,
    // as the first events after installation do in the engine.
    runBlock(0);
    const long before = allocationsSoFar();
    for (int block = 1; block < 9; ++block)
        runBlock(block);
    EXPECT_EQ(allocationsSoFar() - before, 0);
}

} // namespace

#include "runtime/CoreObject.h"
#include "runtime/PatchStateJson.h"

#include <atomic>
#include <thread>

namespace no_allocation_test {

namespace {

// The whole patch on the core object, with the stores' own contents: after
// the start-up and one pass over every sphere and contour choice, blocks with
// a Style value and one other parameter change each and a Sphere and Contour
// change every few blocks make no heap allocation inside `process`.
TEST(NoAllocation, SteadyBlocksOfTheWholePatchOnTheCoreObject)
{
    auto patch = std::make_unique<VRB::prtmain>();
    VRB::prtmain* top = patch.get();
    PRT::CoreObject core(nullptr, std::move(patch));
    ASSERT_TRUE(core.prepareToProcess(48000, 512));
    std::vector<float> in(512, 0.2f), o0(512), o1(512), o2(512), o3(512);
    const float* ins[] = {in.data(), in.data()};
    float* outs[] = {o0.data(), o1.data(), o2.data(), o3.data()};
    const PRT::ParameterIndex changing[] = {VRB::prtmain::Decay,    VRB::prtmain::Azimuth,      VRB::prtmain::Width,
                                            VRB::prtmain::Volume,   VRB::prtmain::Mid_gain_Std, VRB::prtmain::Elevation,
                                            VRB::prtmain::Style_Std};
    auto blockWithChanges = [&](int block) -> long {
        const auto p = changing[static_cast<std::size_t>(block) % std::size(changing)];
        core.setParameterValue(p, core.constrainParameterValue(p, 5.0 * (block % 9) - 10));
        core.setParameterValue(VRB::prtmain::Style_Std, 7.0 * (block % 11) - 35);
        if (block % 10 == 0) {
            core.setParameterValue(VRB::prtmain::Sphere_Std, (block / 10) % 4);
            core.setParameterValue(VRB::prtmain::Contour_Std, (block / 10 + 1) % 4);
            core.setParameterValue(VRB::prtmain::D_Sphere_debug, 0);
        }
        const long before = allocationsSoFar();
        core.process(ins, 2, outs, 4, 512);
        return allocationsSoFar() - before;
    };
    for (int block = 0; block < 60; ++block) // start-up, then every choice once
        blockWithChanges(block);
    long steady = 0;
    for (int block = 60; block < 260; ++block)
        steady += blockWithChanges(block);
    EXPECT_EQ(steady, 0);
    EXPECT_EQ(testsupport::EqBandPeer<decltype(top->out.equaliser.band1)>::sliceA(top->out.equaliser.band1).size(),
              10u); // the band lists did arrive
}

// The host's other thread takes and applies presets while the audio thread
// plays: the audio thread does that work between two of its blocks, in the
// engine's own preset tree, and makes no heap allocation for it; and a preset
// it took holds what one taken with no audio running holds.
TEST(NoAllocation, PresetsTakenAndAppliedWhileBlocksRun)
{
    PRT::CoreObject core(nullptr, std::make_unique<VRB::prtmain>());
    ASSERT_TRUE(core.prepareToProcess(48000, 512));
    auto firstChoice = core.getPreset();
    core.setParameterValue(VRB::prtmain::Sphere_Lite, 1);
    core.setParameterValue(VRB::prtmain::Decay, 20);
    std::vector<float> in(512, 0.2f), o0(512), o1(512), o2(512), o3(512);
    const float* ins[] = {in.data(), in.data()};
    float* outs[] = {o0.data(), o1.data(), o2.data(), o3.data()};
    for (int block = 0; block < 20; ++block) // start-up, both Sphere choices
        core.process(ins, 2, outs, 4, 512);
    auto secondChoice = core.getPreset();

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    long allocations = 0;
    std::thread audio([&] {
        while (!stop.load() || blocks.load() < 50) {
            const long before = allocationsSoFar();
            core.process(ins, 2, outs, 4, 512);
            allocations += allocationsSoFar() - before;
            blocks.fetch_add(1);
        }
    });
    std::string takenWhilePlaying;
    for (int round = 0; round < 40; ++round) {
        auto copy = std::make_unique<PRT::PatcherState>();
        PRT::copyPatcherState(round % 2 == 0 ? *firstChoice : *secondChoice, *copy);
        EXPECT_TRUE(core.applyPreset(std::move(copy)));
        const auto taken = core.getPreset();
        ASSERT_FALSE(taken->isDummy());
        takenWhilePlaying = PRT::serializePatcherState(*taken);
    }
    stop = true;
    audio.join();

    EXPECT_EQ(allocations, 0);
    // The last round applied the second choice; this thread takes it again
    // now that no block runs.
    EXPECT_EQ(takenWhilePlaying, PRT::serializePatcherState(*core.getPreset()));
    EXPECT_EQ(takenWhilePlaying, PRT::serializePatcherState(*secondChoice));
}

} // namespace

} // namespace no_allocation_test
