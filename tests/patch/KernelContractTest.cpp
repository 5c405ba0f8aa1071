// Every DSP kernel keeps the one contract: after `reset`, and after a second
// `prepare`, it gives bit for bit what a freshly prepared kernel gives,
// however much signal it held before (a tank kernel's noise generators
// included: they go back to their seeded states).
#include "patch/common/LineRamp.h"
#include "patch/common/RiseFallSmoother.h"
#include "patch/delay/CrosstalkDelay.h"
#include "patch/delay/DelayFilters.h"
#include "patch/delay/FadingDelay.h"
#include "patch/filters/Biquad.h"
#include "patch/filters/OnePoleLowpass.h"
#include "patch/output/LookAheadLimiter.h"
#include "patch/reverb/tank/TankKernels.h"

#include "runtime/Random.h"
#include "testsupport/LcgNoise.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kernel_contract_test {

namespace {

using Samples = std::vector<double>;

// Both the probe and the loading blocks hold kBlock samples, so each run fits the block size that
// prepare was given.
constexpr double kRate = 48000;
constexpr PRT::Index kBlock = 256;

// A kernel with the lines it reads (each on a reference of its own) and one
// way of running it over a block.
struct Harness {
    // Harnesses are held and deleted through this base, so the destructor has to be virtual for
    // the kernel and its lines to be destroyed.
    virtual ~Harness() = default;
    virtual void prepare() = 0;
    virtual void reset() = 0;
    // The kernel's outputs for `x`, one after the other.
    virtual Samples run(const Samples& x) = 0;
};

// N delay lines, each bound to the reference of the same index. The references are declared first,
// so they exist before the constructor binds to them and outlive the lines.
template <std::size_t N>
struct Lines {
    std::array<PRT::DataRef, N> refs;
    std::array<VRB::DelayLine, N> lines;
    Lines()
    {
        for (std::size_t k = 0; k < N; ++k)
            lines[k].bind(refs[k]);
    }
    std::span<VRB::DelayLine, N> span() { return std::span<VRB::DelayLine, N>(lines); }
};

// Puts one kernel behind the Harness interface. How to prepare and how to run it come in as
// callables, because the kernels' own signatures differ; reset takes no arguments anywhere and is
// called directly. Further constructor arguments go on to the kernel.
template <typename Kernel, typename Prepare, typename Run>
struct KernelHarness : Harness {
    Kernel kernel;
    Prepare prepareWith;
    Run runWith;
    template <typename... Args>
    KernelHarness(Prepare p, Run r, Args&&... args) : kernel(std::forward<Args>(args)...), prepareWith(p), runWith(r)
    {
        // A kernel with noise generators is seeded once, as its owner's
        // object set-up does, from a fixed clock: every harness of a case
        // draws the same noise.
        if constexpr (requires { kernel.seed(std::int64_t{0}); }) {
            PRT::setSeedingClockOverride(4711);
            PRT::reseedSharedRandomState();
            // Seeding happens here only. Neither prepare nor reset of the harness repeats it, so
            // the kernel itself has to bring its generators back to these states.
            kernel.seed(0);
            // Lifts the fixed clock again, so that seeding done after this constructor is not tied
            // to it.
            PRT::setSeedingClockOverride(std::nullopt);
        }
    }
    void prepare() override { prepareWith(kernel); }
    void reset() override { kernel.reset(); }
    Samples run(const Samples& x) override { return runWith(kernel, x); }
};

// Only Kernel is named by the caller; the callable types and the constructor arguments are
// deduced.
template <typename Kernel, typename Prepare, typename Run, typename... Args>
std::unique_ptr<Harness> harness(Prepare p, Run r, Args&&... args)
{
    return std::make_unique<KernelHarness<Kernel, Prepare, Run>>(p, r, std::forward<Args>(args)...);
}

const auto prepareAtRate = [](auto& k) { k.prepare(kRate, kBlock); };

int count(const Samples& x) { return static_cast<int>(x.size()); }

// A kernel on lines of its own: the lines live beside it.
template <std::size_t N, typename Make>
struct OnLines : Harness {
    // Declared before the inner harness: the lines must exist when make hands them to the kernel,
    // and they must be destroyed after it.
    Lines<N> lines;
    std::unique_ptr<Harness> inner;
    explicit OnLines(Make make) : inner(make(lines)) {}
    void prepare() override { inner->prepare(); }
    void reset() override { inner->reset(); }
    Samples run(const Samples& x) override { return inner->run(x); }
};

// N is given and Make deduced. Each call builds a new set of lines, so two harnesses of one case
// share no signal memory.
template <std::size_t N, typename Make>
std::unique_ptr<Harness> onLines(Make make)
{
    return std::make_unique<OnLines<N, Make>>(make);
}

// One row of the table. It keeps a factory instead of a harness because the test needs two
// independent kernels of the same kind, one fresh and one used.
struct ContractCase {
    const char* name;
    std::function<std::unique_ptr<Harness>()> make;
};

// A large loop at the size `s` and the modulation depth `depth` (ms).
ContractCase largeLoop(const char* name, const VRB::LargeLoopTimes& times, double s, double depth)
{
    // The times are captured by reference and must outlive the case, since the factory runs only
    // when the test does; size and depth are copied.
    return {name, [&times, s, depth] {
                return onLines<6>([&times, s, depth](Lines<6>& l) {
                    return harness<VRB::LargeLoop>(
                        prepareAtRate,
                        [s, depth](VRB::LargeLoop& k, const Samples& x) {
                            const std::size_t n = x.size();
                            // Everything but the first input is held constant over the block, with
                            // one value per sample as the kernel takes them. The output can
                            // therefore differ between runs only through x and what the kernel
                            // holds.
                            const Samples side(n, 0.1), size(n, s), decay(n, 0.7), cutoff(n, 3000), m(n, depth);
                            // The four outputs lie one after the other, n samples each, so a
                            // single vector comparison covers them all.
                            Samples y(4 * n);
                            k.process({x.data(), side.data(), size.data(), decay.data(), cutoff.data(), m.data()},
                                      {y.data(), y.data() + n, y.data() + 2 * n, y.data() + 3 * n}, n, kRate);
                            return y;
                        },
                        l.span(), times);
                });
            }};
}

// A small room at the size 0.3 and the modulation depth `depth`.
ContractCase smallRoom(const char* name, const VRB::SmallRoomTimes& times, double depth)
{
    // Works like largeLoop, with five lines instead of six; here too the times are referred to and
    // must outlive the case.
    return {name, [&times, depth] {
                return onLines<5>([&times, depth](Lines<5>& l) {
                    return harness<VRB::SmallRoom>(
                        prepareAtRate,
                        [depth](VRB::SmallRoom& k, const Samples& x) {
                            const std::size_t n = x.size();
                            const Samples size(n, 0.3), cutoff(n, 3000), m(n, depth), gain(n, 0.6);
                            Samples y(4 * n);
                            k.process({x.data(), size.data(), cutoff.data(), m.data(), gain.data()},
                                      {y.data(), y.data() + n, y.data() + 2 * n, y.data() + 3 * n}, n, kRate);
                            return y;
                        },
                        l.span(), times);
                });
            }};
}

// Each row pairs a label for failure messages with a factory. A new kernel belongs here with a run
// that depends on its held state, otherwise the check that the probe hears it fails.
const ContractCase kCases[] = {
    {"comb~, moving delay",
     [] {
         return onLines<2>([](Lines<2>& l) {
             return harness<VRB::CombFilter>(
                 prepareAtRate,
                 [](VRB::CombFilter& k, const Samples& x) {
                     Samples y(x.size());
                     // The delay grows by a quarter per sample, from 40.5 at i = 0 to 104.25 at i
                     // = 255, so the read position moves through fractional places during the
                     // block.
                     k.process(x.data(), y.data(), count(x), [](int i) { return 40.5 + 0.25 * i; });
                     return y;
                 },
                 l.lines[0], l.lines[1]);
         });
     }},
    {"allpass~, held delay",
     [] {
         return onLines<2>([](Lines<2>& l) {
             return harness<VRB::AllpassFilter>(
                 prepareAtRate,
                 [](VRB::AllpassFilter& k, const Samples& x) {
                     Samples y(x.size());
                     k.process(x.data(), y.data(), count(x), 37.25, 0.6);
                     return y;
                 },
                 l.lines[0], l.lines[1]);
         });
     }},
    {"fading delay",
     [] {
         return onLines<1>([](Lines<1>& l) {
             return harness<VRB::FadingDelay>(
                 prepareAtRate,
                 [](VRB::FadingDelay& k, const Samples& x) {
                     Samples delay(x.size()), y(x.size());
                     // The delay jumps from 10 to 30.5 at sample 128 of 256, so each run contains
                     // a change of delay and the next one starts by jumping back.
                     for (std::size_t i = 0; i < x.size(); ++i)
                         delay[i] = i < x.size() / 2 ? 10.0 : 30.5;
                     k.process(x.data(), delay.data(), y.data(), x.size());
                     return y;
                 },
                 l.lines[0], 50.0, 5.0);
         });
     }},
    {"crosstalk delay",
     [] {
         return onLines<4>([](Lines<4>& l) {
             return harness<VRB::CrosstalkDelay>(
                 prepareAtRate,
                 [](VRB::CrosstalkDelay& k, const Samples& x) {
                     // The right input is the probe played backwards. The two channels thus carry
                     // different signals, and mixing them up would change the output.
                     Samples right(x.rbegin(), x.rend()), y(2 * x.size());
                     k.process(x.data(), right.data(), y.data(), y.data() + x.size(), static_cast<PRT::Index>(x.size()),
                               kRate, {1000, 0.5, 2});
                     return y;
                 },
                 l.span());
         });
     }},
    {"look-ahead limiter",
     [] {
         return onLines<2>([](Lines<2>& l) {
             // The settings belong to this case's prepare, so a second prepare sends them again. A
             // reset does not, so the kernel has to keep them through it.
             return harness<VRB::LookAheadLimiter>(
                 [](VRB::LookAheadLimiter& k) {
                     k.prepare(kRate, kBlock);
                     k.setSettings(PRT::list{6, 0, 2, -6, 1, 50, 0.5}, kRate);
                 },
                 [](VRB::LookAheadLimiter& k, const Samples& x) {
                     // Three outputs are compared. The right input is the left at half level,
                     // which keeps the two channels distinguishable.
                     Samples right(x.size()), y(3 * x.size());
                     for (std::size_t i = 0; i < x.size(); ++i)
                         right[i] = 0.5 * x[i];
                     k.process(x.data(), right.data(), y.data(), y.data() + x.size(), y.data() + 2 * x.size(),
                               static_cast<PRT::Index>(x.size()));
                     return y;
                 },
                 l.span());
         });
     }},
    largeLoop("large loop, no modulation", VRB::kGen01Times, 0.3, 0),
    smallRoom("small room, no modulation", VRB::kGen03Times, 0),
    // Small enough a size that the modulated comb and output delay read
    // within a block.
    largeLoop("large loop, modulated", VRB::kGen02Times, 0.02, 4),
    smallRoom("small room, modulated", VRB::kGen04Times, 6),
    {"biquad section",
     [] {
         return harness<VRB::BiquadSection>(prepareAtRate, [](VRB::BiquadSection& k, const Samples& x) {
             Samples y(x.size());
             k.process(x.data(), y.data(), x.size(), {0.2, 0.3, 0.1, -0.4, 0.2});
             return y;
         });
     }},
    {"designed filter",
     [] {
         // The design is made before prepare, and both are repeated on a second prepare. After a
         // reset the coefficients have to be still in place, since nothing designs them again.
         return harness<VRB::DesignedFilter<2>>(
             [](VRB::DesignedFilter<2>& k) {
                 k.design(1500, kRate);
                 k.prepare(kRate, kBlock);
             },
             [](VRB::DesignedFilter<2>& k, const Samples& x) {
                 Samples y(2 * x.size());
                 // The same input runs through index 0 and index 1, each into its own half of y,
                 // so state left behind in either one shows up.
                 k.process(0, x.data(), y.data(), x.size());
                 k.process(1, x.data(), y.data() + x.size(), x.size());
                 return y;
             },
             0);
     }},
    {"one-pole low-pass",
     [] {
         return harness<VRB::OnePoleLowpass>(prepareAtRate, [](VRB::OnePoleLowpass& k, const Samples& x) {
             Samples y(x.size());
             k.process(x.data(), 700.0, kRate, y.data(), static_cast<PRT::Index>(x.size()));
             return y;
         });
     }},
    {"rise/fall smoother",
     [] {
         return harness<VRB::RiseFallSmoother>(prepareAtRate, [](VRB::RiseFallSmoother& k, const Samples& x) {
             Samples y(x.size());
             k.setTimes(100, 300);
             // The smoother has no signal input, so the block's first sample sets its target. Loud
             // and probe blocks then aim at different values, and where a run starts depends on
             // what came before.
             k.setTarget(x[0] + 1);
             k.process(y.data(), x.size());
             return y;
         });
     }},
    {"line ramp",
     [] {
         return harness<VRB::LineRamp>(prepareAtRate, [](VRB::LineRamp& k, const Samples& x) {
             Samples y(x.size());
             // As with the smoother, the first sample makes the target, so the output shows the
             // value that earlier runs left the ramp at.
             k.rampMessage(PRT::list{x[0] + 1, 2}, 0, 0, kRate);
             k.process(y.data(), x.size(), 0);
             return y;
         });
     }},
};

// For each case a fresh kernel gives the expected output. A second one is filled with other noise,
// then checked after reset, filled again and checked after a second prepare. The comparisons use
// == on the samples without any tolerance.
TEST(KernelContract, ResetAndASecondPrepareGiveWhatAFreshlyPreparedKernelGives)
{
    const Samples probe = testsupport::lcgNoise(kBlock, 3);
    const Samples loud = testsupport::lcgNoise(kBlock, 11);
    for (const ContractCase& c : kCases) {
        auto fresh = c.make();
        fresh->prepare();
        const Samples expected = fresh->run(probe);

        auto used = c.make();
        used->prepare();
        // Eight blocks make 2048 samples, which gives lines and filters plenty of signal to hold.
        for (int b = 0; b < 8; ++b)
            used->run(loud);
        // Guards against an empty proof: a kernel whose output did not depend on its past would
        // pass both checks below without reset doing anything. Being an ASSERT, it ends the whole
        // test, so later cases do not run.
        ASSERT_NE(used->run(probe), expected) << c.name << ": the probe must hear what the kernel holds";
        used->reset();
        EXPECT_EQ(used->run(probe), expected) << c.name << " after reset";

        // The reset above has emptied the kernel, so it is filled again; otherwise the second
        // prepare would have little more than one probe to clear.
        for (int b = 0; b < 8; ++b)
            used->run(loud);
        used->prepare();
        EXPECT_EQ(used->run(probe), expected) << c.name << " after a second prepare";
    }
}

} // namespace

} // namespace kernel_contract_test
