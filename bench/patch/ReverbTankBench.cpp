// The reverb tank alone, and the reverb network as the top level wires it
// (damping, "Blur~", tank, matrices, branch diffusers, faders, crosstalk,
// "Mix~"), at 48 kHz in 512-frame blocks. "rtf" is processing time over
// audio time (0.012 = 1.2 %).
#include "patch/reverb/Crosstalk.h"
#include "patch/reverb/BranchDiffuser.h"
#include "patch/reverb/DampingFilter.h"
#include "patch/reverb/InputDiffuser.h"
#include "patch/reverb/Matrix.h"
#include "patch/reverb/SwitchFader.h"
#include "patch/reverb/WetDryCrossfade.h"
#include "patch/reverb/tank/ReverbTank.h"

#include "testsupport/FakeEngine.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr PRT::Index kFrames = 512;

using Block = std::vector<double>;

// Evaluates f at frame indices 0 to 511. The parameter is a plain function pointer, so a lambda
// passed here must not capture anything.
Block filled(double (*f)(std::size_t))
{
    Block b(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        b[i] = f(i);
    return b;
}

// Prepares a block for kRate and kFrames. Settings such as the mixer and fader values are sent
// after it has run.
void setUp(PRT::GeneratedSubpatcher& p, testsupport::FakeEngine& engine)
{
    p.bindTo(&engine, nullptr);
    p.initialize();
    p.setUpObjects();
    p.reserveDataRefs();
    p.prepareToProcess(kRate, kFrames, false);
}

void reportRtf(benchmark::State& state)
{
    // Elapsed time per iteration over the 10.67 ms a block lasts: 128 us per block gives 0.012.
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(kFrames) / kRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The tank's control signals at the default settings: size 50, decay 50,
// damping 6 kHz, modulation depth 1 ms.
struct TankControls {
    // Controls are signals with one value per frame, held constant here. Size comes to 0.06 + 0.77
    // = 0.83 and decay to 0.05 + 0.375 = 0.425, the midpoints of their ranges.
    Block size = Block(kFrames, 0.06 + 1.54 * 0.5), tapScale = Block(kFrames, 1.0),
          decay = Block(kFrames, 0.05 + 0.75 * 0.5), cutoff = Block(kFrames, 6000), depth = Block(kFrames, 1.0),
          roomGain = Block(kFrames, 0.5);
};

void BM_ReverbTank(benchmark::State& state)
{
    testsupport::FakeEngine engine;
    // Held on the heap, so the size of the tank object does not count against the stack.
    auto tank = std::make_unique<VRB::PRTSubpatcher_697>();
    setUp(*tank, engine);
    // Network's constructor makes the same two calls, so both benchmarks run the tank with the
    // same mixer setting.
    tank->mixer287.set_room1to2_number(1);
    tank->mixer288.set_room1to2_number(1);
    const Block left = filled([](std::size_t i) { return std::sin(0.01 * static_cast<double>(i)); });
    const Block right = filled([](std::size_t i) { return std::cos(0.013 * static_cast<double>(i)); });
    TankControls c;
    std::array<Block, 8> out;
    out.fill(Block(kFrames));
    // The order is fixed by position: two stereo pairs, then size, tap scale, decay, cutoff, depth
    // and room gain. Both pairs carry the same raw signals here, whereas the network feeds them
    // from its two damping filters.
    const double* in[] = {left.data(),       right.data(),   left.data(),     right.data(),   c.size.data(),
                          c.tapScale.data(), c.decay.data(), c.cutoff.data(), c.depth.data(), c.roomGain.data()};
    double* o[8];
    for (std::size_t k = 0; k < 8; ++k)
        o[k] = out[k].data();
    for (auto _ : state) {
        tank->process(in, 10, o, 8, kFrames);
        benchmark::DoNotOptimize(o[0]);
        benchmark::ClobberMemory();
    }
    reportRtf(state);
}
BENCHMARK(BM_ReverbTank);

// The reverb network's blocks, run in the top level's order and wiring.
struct Network {
    VRB::PRTSubpatcher_704 damp1;
    VRB::PRTSubpatcher_713 damp2;
    VRB::PRTSubpatcher_703 blur;
    VRB::PRTSubpatcher_697 tank;
    // Index k means the same branch in the matrices, diffusers and crosstalk arrays. Holding base
    // pointers lets one loop run the three different classes.
    std::array<std::unique_ptr<VRB::Matrix>, 3> matrices{std::make_unique<VRB::PRTSubpatcher_702>(),
                                                         std::make_unique<VRB::PRTSubpatcher_711>(),
                                                         std::make_unique<VRB::PRTSubpatcher_717>()};
    std::array<std::unique_ptr<VRB::BranchDiffuser>, 3> diffusers{std::make_unique<VRB::PRTSubpatcher_696>(),
                                                                  std::make_unique<VRB::PRTSubpatcher_710>(),
                                                                  std::make_unique<VRB::PRTSubpatcher_716>()};
    // These are mono, two per branch: faders 2k and 2k + 1 carry the left and right of branch k.
    std::array<std::unique_ptr<VRB::SwitchFader>, 6> faders{
        std::make_unique<VRB::PRTSubpatcher_699>(), std::make_unique<VRB::PRTSubpatcher_706>(),
        std::make_unique<VRB::PRTSubpatcher_708>(), std::make_unique<VRB::PRTSubpatcher_712>(),
        std::make_unique<VRB::PRTSubpatcher_714>(), std::make_unique<VRB::PRTSubpatcher_718>()};
    std::array<std::unique_ptr<VRB::CrosstalkBlock>, 3> crosstalk{std::make_unique<VRB::PRTSubpatcher_701>(),
                                                                  std::make_unique<VRB::PRTSubpatcher_707>(),
                                                                  std::make_unique<VRB::PRTSubpatcher_715>()};
    VRB::PRTSubpatcher_705 mix;

    // Scratch channels between stages, by index: 0-1 first damping, 2-3 blur, 4-5 second damping,
    // 6-13 tank, 14-19 matrices, 20-25 diffusers, 26-31 faders, 32-37 crosstalk, 38-39 the summed
    // branches. A stage that is moved or widened needs its readers' indices changed too.
    std::array<Block, 48> s;

    // Allocates the scratch channels, sets up all blocks and then sends the mixer and fader
    // settings. The blocks receive the engine's address, so the engine must outlive the network's
    // use.
    explicit Network(testsupport::FakeEngine& engine)
    {
        s.fill(Block(kFrames));
        for (PRT::GeneratedSubpatcher* p : all())
            setUp(*p, engine);
        tank.mixer287.set_room1to2_number(1);
        tank.mixer288.set_room1to2_number(1);
        for (auto& f : faders)
            f->set_switch_value(1);
    }
    // Lists the 20 blocks as non-owning pointers for the constructor's setup loop. A block added
    // to Network must be added here as well, or it would be processed without having been
    // prepared. The order is that of setup, not of the signal path.
    std::vector<PRT::GeneratedSubpatcher*> all()
    {
        std::vector<PRT::GeneratedSubpatcher*> v{&damp1, &damp2, &blur, &tank, &mix};
        for (auto* group : {&matrices})
            for (auto& p : *group)
                v.push_back(p.get());
        for (auto& p : diffusers)
            v.push_back(p.get());
        for (auto& p : faders)
            v.push_back(p.get());
        for (auto& p : crosstalk)
            v.push_back(p.get());
        return v;
    }
    // The index is not checked, so k must stay below 48.
    double* b(std::size_t k) { return s[k].data(); }

    // Runs one block of exactly kFrames frames through the chain, each stage reading channels an
    // earlier one has written. The dry input is used twice, at the damping filters and again at
    // the final mix, so outL and outR should not alias left and right.
    void process(const double* left, const double* right, const TankControls& c, double* outL, double* outR)
    {
        const PRT::Index n = kFrames;
        // rooms: damping, then "Blur~" on room 1
        {
            // Both damping filters read this same dry input and cutoff. The first one's output
            // goes through the blur, while the second one's goes straight to the tank.
            const double* i[] = {left, right, c.cutoff.data()};
            double* o[] = {b(0), b(1)};
            damp1.process(i, 3, o, 2, n);
            const double* bi[] = {b(0), b(1)};
            double* bo[] = {b(2), b(3)};
            blur.process(bi, 2, bo, 2, n);
            double* o2[] = {b(4), b(5)};
            damp2.process(i, 3, o2, 2, n);
        }
        // tank
        {
            // Room 1 enters as the blurred pair 2-3 and room 2 as the damped pair 4-5, followed by
            // the six controls in the order the tank benchmark uses.
            const double* i[] = {b(2),           b(3),
                                 b(4),           b(5),
                                 c.size.data(),  c.tapScale.data(),
                                 c.decay.data(), c.cutoff.data(),
                                 c.depth.data(), c.roomGain.data()};
            double* o[] = {b(6), b(7), b(8), b(9), b(10), b(11), b(12), b(13)};
            tank.process(i, 10, o, 8, n);
        }
        // matrices and branch diffusers
        const double* tankOut[] = {b(6), b(7), b(8), b(9), b(10), b(11), b(12), b(13)};
        // Each matrix mixes all eight tank outputs down to a pair, which its diffuser takes along
        // with the size signal. For k = 1 the matrix writes 16 and 17, and the diffuser reads them
        // and writes 22 and 23.
        for (std::size_t k = 0; k < 3; ++k) {
            double* mo[] = {b(14 + 2 * k), b(15 + 2 * k)};
            matrices[k]->process(tankOut, 8, mo, 2, n);
            const double* di[] = {b(14 + 2 * k), b(15 + 2 * k), c.size.data()};
            double* dout[] = {b(20 + 2 * k), b(21 + 2 * k)};
            diffusers[k]->process(di, 3, dout, 2, n);
        }
        // faders (the binaural stage passes the branches through here) and crosstalk
        for (std::size_t k = 0; k < 6; ++k) {
            const double* fi[] = {b(20 + k)};
            double* fo[] = {b(26 + k)};
            faders[k]->process(fi, 1, fo, 1, n);
        }
        // Regroups the mono fader outputs into stereo pairs: branch 1 reads 28 and 29 and writes
        // 34 and 35.
        for (std::size_t k = 0; k < 3; ++k) {
            const double* ci[] = {b(26 + 2 * k), b(27 + 2 * k)};
            double* co[] = {b(32 + 2 * k), b(33 + 2 * k)};
            crosstalk[k]->process(ci, 2, co, 2, n);
        }
        double* sumL = b(38);
        double* sumR = b(39);
        // Crosstalk outputs alternate left and right, so the even channels add up to the left sum
        // and the odd ones to the right.
        for (PRT::Index i = 0; i < n; ++i) {
            sumL[i] = s[32][i] + s[34][i] + s[36][i];
            sumR[i] = s[33][i] + s[35][i] + s[37][i];
        }
        const Block amount(kFrames, 0.5);
        // Dry pair first, then the reverb pair, then the mix amount as a constant signal of 0.5.
        const double* mi[] = {left, right, sumL, sumR, amount.data()};
        double* mo[] = {outL, outR};
        mix.process(mi, 5, mo, 2, n);
    }
};

void BM_ReverbNetwork(benchmark::State& state)
{
    // Declared before the network, so it is destroyed after the blocks that were given its
    // address.
    testsupport::FakeEngine engine;
    auto network = std::make_unique<Network>(engine);
    const Block left = filled([](std::size_t i) { return std::sin(0.01 * static_cast<double>(i)); });
    const Block right = filled([](std::size_t i) { return std::cos(0.013 * static_cast<double>(i)); });
    TankControls c;
    Block outL(kFrames), outR(kFrames);
    // The same input block repeats, while state inside the network's blocks carries over between
    // iterations. Construction and setup lie outside the timing.
    for (auto _ : state) {
        network->process(left.data(), right.data(), c, outL.data(), outR.data());
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    reportRtf(state);
}
BENCHMARK(BM_ReverbNetwork);

} // namespace
