// The reverb blocks around the tank, each on its own at 48 kHz in blocks of
// 512 frames: "Blur~", one matrix, one branch diffuser, one crosstalk block,
// and the six branch blocks with Blur~ together as the top level runs them.
// "rtf" is processing time over audio time (0.004 = 0.4 %).
#include "patch/reverb/Crosstalk.h"
#include "patch/reverb/BranchDiffuser.h"
#include "patch/reverb/InputDiffuser.h"
#include "patch/reverb/Matrix.h"

#include "testsupport/FakeEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// One block lasts 512 / 48000 s, about 10.67 ms; the real-time figure is measured against this.
constexpr double kRate = 48000;
constexpr PRT::Index kFrames = 512;

// Owns the channel buffers and the pointer arrays that process() takes. The pointers refer to the
// inner vectors' storage, so those vectors must not be resized after construction, and a copied
// Signals would still point into the original's buffers.
struct Signals {
    std::vector<std::vector<double>> in;
    std::vector<std::vector<double>> out;
    std::vector<const double*> inPtr;
    std::vector<double*> outPtr;
    Signals(std::size_t inputs, std::size_t outputs)
        : in(inputs, std::vector<double>(kFrames)), out(outputs, std::vector<double>(kFrames))
    {
        for (std::size_t k = 0; k < inputs; ++k) {
            // Input k advances 0.01 * (k + 1) radians per frame, so the inputs differ: input 0 is
            // a sine of about 76 Hz at 48 kHz, input 7 one of eight times that.
            for (PRT::Index i = 0; i < kFrames; ++i)
                in[k][i] = 0.5 * std::sin(0.01 * static_cast<double>(i * (k + 1)));
            inPtr.push_back(in[k].data());
        }
        for (auto& o : out)
            outPtr.push_back(o.data());
    }
    // Feeds the same input block on each call and overwrites the same outputs, while whatever
    // state the processed block keeps carries on from call to call.
    void run(PRT::GeneratedSubpatcher& block)
    {
        block.process(inPtr.data(), inPtr.size(), outPtr.data(), outPtr.size(), kFrames);
    }
};

// Takes a block from construction to the point where it can process. The benchmarks send their
// settings after this call, and the engine, passed by address, has to outlive the block's use of
// it.
void setUp(PRT::GeneratedSubpatcher& block, testsupport::FakeEngine& engine)
{
    block.bindTo(&engine, nullptr);
    block.initialize();
    block.setUpObjects();
    block.reserveDataRefs();
    block.prepareToProcess(kRate, kFrames, false);
}

// Seconds of processing per second of audio, one block per iteration.
void reportRealTime(benchmark::State& state)
{
    // The counter multiplies the block's duration by the iterations, divides by the elapsed time
    // and inverts the result. If an iteration takes 42.7 us, that is 42.7 / 10667 = 0.004.
    state.counters["rtf"] =
        benchmark::Counter(static_cast<double>(kFrames) / kRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void runAlone(benchmark::State& state, PRT::GeneratedSubpatcher& block, Signals& s)
{
    // Setup was done by the caller, so the loop times processing alone. ClobberMemory makes the
    // compiler treat the output buffers as read, which keeps their writes in place.
    for (auto _ : state) {
        s.run(block);
        benchmark::ClobberMemory();
    }
    reportRealTime(state);
}

void BM_InputDiffuser(benchmark::State& state)
{
    // Declared before the block so that it is destroyed after it; the block was given its address.
    testsupport::FakeEngine engine;
    VRB::PRTSubpatcher_703 blur;
    setUp(blur, engine);
    Signals s(2, 2);
    runAlone(state, blur, s);
}
BENCHMARK(BM_InputDiffuser);

void setCells(VRB::Matrix& matrix)
{
    // Covers the 8 by 2 grid that matches the eight inputs and two outputs of the signals used.
    // The third value rises from 0.1 for k = 0 to 0.8 for k = 7, so no cell is set to zero. The
    // counters are doubles because they go into the list as values.
    for (double k = 0; k < 8; ++k)
        for (double j = 0; j < 2; ++j)
            matrix.set_cell_list(PRT::list{k, j, 0.1 * (k + 1)});
}

void BM_Matrix(benchmark::State& state)
{
    testsupport::FakeEngine engine;
    VRB::PRTSubpatcher_702 matrix;
    setUp(matrix, engine);
    setCells(matrix);
    Signals s(8, 2);
    runAlone(state, matrix, s);
}
BENCHMARK(BM_Matrix);

void BM_BranchDiffuser(benchmark::State& state)
{
    testsupport::FakeEngine engine;
    VRB::PRTSubpatcher_696 diffuser;
    setUp(diffuser, engine);
    diffuser.set_diffuser_list(PRT::list{17, 0.7, 0.8});
    Signals s(3, 2);
    // The third input is a control signal, so the constructor's sine is replaced by a constant.
    // 0.83 is also the size value that the network in ReverbTankBench.cpp feeds to this input:
    // 0.06 + 1.54 * 0.5.
    std::fill(s.in[2].begin(), s.in[2].end(), 0.83);
    runAlone(state, diffuser, s);
}
BENCHMARK(BM_BranchDiffuser);

void BM_Crosstalk(benchmark::State& state)
{
    testsupport::FakeEngine engine;
    VRB::PRTSubpatcher_701 crosstalk;
    setUp(crosstalk, engine);
    // Sent after setUp, like the other benchmarks' settings, so that preparing the block comes
    // first.
    crosstalk.set_in1_list(PRT::list{0, 1500, 0.354813, 0.75});
    Signals s(2, 2);
    runAlone(state, crosstalk, s);
}
BENCHMARK(BM_Crosstalk);

// Blur~ and, for each of the three branches, its matrix, diffuser and
// crosstalk block: the share of these blocks in one top-level block.
void BM_AllTogether(benchmark::State& state)
{
    testsupport::FakeEngine engine;
    VRB::PRTSubpatcher_703 blur;
    VRB::PRTSubpatcher_702 matrixA;
    VRB::PRTSubpatcher_711 matrixB;
    VRB::PRTSubpatcher_717 matrixC;
    VRB::PRTSubpatcher_696 preA;
    VRB::PRTSubpatcher_710 preB;
    VRB::PRTSubpatcher_716 preC;
    VRB::PRTSubpatcher_701 crossA;
    VRB::PRTSubpatcher_707 crossB;
    VRB::PRTSubpatcher_715 crossC;
    // The common base type lets one loop set up all ten blocks before the loops below send
    // settings to them.
    PRT::GeneratedSubpatcher* blocks[] = {&blur, &matrixA, &matrixB, &matrixC, &preA,
                                          &preB, &preC,    &crossA,  &crossB,  &crossC};
    for (auto* b : blocks)
        setUp(*b, engine);
    // The casts give the braced list a single element type; three different class pointers would
    // not compile as the range of this loop.
    for (VRB::Matrix* m : {static_cast<VRB::Matrix*>(&matrixA), static_cast<VRB::Matrix*>(&matrixB),
                           static_cast<VRB::Matrix*>(&matrixC)})
        setCells(*m);
    for (VRB::BranchDiffuser* d : {static_cast<VRB::BranchDiffuser*>(&preA), static_cast<VRB::BranchDiffuser*>(&preB),
                                   static_cast<VRB::BranchDiffuser*>(&preC)})
        d->set_diffuser_list(PRT::list{17, 0.7, 0.8});
    for (VRB::CrosstalkBlock* c :
         {static_cast<VRB::CrosstalkBlock*>(&crossA), static_cast<VRB::CrosstalkBlock*>(&crossB),
          static_cast<VRB::CrosstalkBlock*>(&crossC)})
        c->set_in1_list(PRT::list{0, 1500, 0.354813, 0.75});
    // Three signal sets serve ten blocks, grouped by channel count: two in for the blur and
    // crosstalk, eight for the matrices, three for the diffusers. The blocks are not chained;
    // those sharing a set read the same input and overwrite the same output.
    Signals stereo(2, 2);
    Signals taps(8, 2);
    Signals sized(3, 2);
    std::fill(sized.in[2].begin(), sized.in[2].end(), 0.83);
    // One iteration makes ten process calls, 1 + 3 + 3 + 3, so the reported figure is their sum
    // for one block of audio.
    for (auto _ : state) {
        stereo.run(blur);
        for (VRB::Matrix* m : {static_cast<VRB::Matrix*>(&matrixA), static_cast<VRB::Matrix*>(&matrixB),
                               static_cast<VRB::Matrix*>(&matrixC)})
            taps.run(*m);
        for (auto* d : {static_cast<PRT::GeneratedSubpatcher*>(&preA), static_cast<PRT::GeneratedSubpatcher*>(&preB),
                        static_cast<PRT::GeneratedSubpatcher*>(&preC)})
            sized.run(*d);
        for (auto* c :
             {static_cast<PRT::GeneratedSubpatcher*>(&crossA), static_cast<PRT::GeneratedSubpatcher*>(&crossB),
              static_cast<PRT::GeneratedSubpatcher*>(&crossC)})
            stereo.run(*c);
        benchmark::ClobberMemory();
    }
    reportRealTime(state);
}
BENCHMARK(BM_AllTogether);

} // namespace
