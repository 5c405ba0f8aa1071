// Delay lines, the comb~ and allpass~ objects on them, and the class that owns them.
#include "testsupport/KernelPeers.h"
#include "patch/delay/CrosstalkDelay.h"
#include "patch/delay/DelayFilters.h"
#include "patch/delay/DelayOwner.h"

#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <limits>
#include <string>
#include <vector>

namespace delay_line_test {

namespace {

using VRB::DelayLine;

// One line on its own reference, set up for maximum m.
struct LoneLine {
    // The reference is declared before the line so that it exists before the line is bound to it
    // and is destroyed after the line.
    PRT::DataRef ref;
    DelayLine line;
    explicit LoneLine(double m)
    {
        // Binding comes first, because the resize gets its storage through the bound reference.
        line.bind(ref);
        line.resize(m);
    }
};

// Checks the set-up in two ways: first as separate request and reserve steps, then through the
// single resize in LoneLine. A maximum of 96 needs 128 frames and 44100 needs 65536; a maximum as
// small as 0.5 still gets 2 frames.
TEST(DelayLine, FrameCountIsThePowerOfTwoAboveTheMaximum)
{
    const struct {
        double m;
        std::uint64_t frames;
    } cases[] = {{96, 128}, {192, 256}, {1920, 2048}, {38400, 65536}, {44100, 65536}, {76800, 131072}, {0.5, 2}};
    for (const auto& c : cases) {
        PRT::DataRef ref;
        DelayLine line;
        line.bind(ref);
        line.requestSize(c.m);
        // Sizes on the reference are in bytes and a sample is an 8-byte double, so a maximum of 96
        // asks for 128 * 8 = 1024.
        EXPECT_EQ(ref.getRequestedSize(), c.frames * 8) << c.m;
        // The wrap value is one less than the frame count. With a power of two it has all its low
        // bits set, so it can serve as an index mask: 127 for 128 frames.
        EXPECT_EQ(testsupport::DelayLinePeer::wrap(line), static_cast<std::int64_t>(c.frames - 1)) << c.m;
        line.reserve();
        EXPECT_EQ(testsupport::DelayLinePeer::view(line)->getSize(), c.frames) << c.m;
        EXPECT_EQ(testsupport::DelayLinePeer::view(line)->getChannels(), 1u) << c.m;

        LoneLine prepared(c.m);
        EXPECT_EQ(testsupport::DelayLinePeer::view(prepared.line)->getSize(), c.frames) << c.m;
        // The longest delay is the maximum cut to a whole number, but at least 2: 0.5 is cut to 0
        // and then raised to 2.
        EXPECT_EQ(testsupport::DelayLinePeer::maxDelay(prepared.line),
                  std::max<std::uint64_t>(2, static_cast<std::uint64_t>(c.m)))
            << c.m;
    }
}

// Writing the sample's own number makes expected values easy to work out: after 50000 writes, a
// whole delay d reads 50001 - d. A delay of 1 gives 50000 and the maximum of 44100 gives 5901. The
// 50000 writes stay inside the 65536 frames, so the ring has not wrapped here.
TEST(DelayLine, ReadsAfterASequenceOfWrites)
{
    LoneLine l(44100);
    for (double d : {0.0, 1.0, 2.5, 100.0, 44100.0, 50000.0})
        EXPECT_EQ(l.line.read(d), 0.0) << "before any write, delay " << d;
    // Sample k (1-based) is written with the value k.
    const int written = 50000;
    for (int k = 1; k <= written; ++k) {
        l.line.write(k);
        l.line.step();
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        double delay;
        double expected;
    } cases[] = {
        {"one back", 1, 50000},
        {"zero acts as one", 0, 50000},
        {"0.3 acts as one", 0.3, 50000},
        {"negative acts as one", -4, 50000},
        {"NaN acts as one", nan, 50000},
        {"1.5 is the mean of 1 and 2 back", 1.5, 49999.5},
        {"2 back", 2, 49999},
        {"the maximum", 44100, 50000 - 44099},
        {"above the maximum reads the maximum", 50000, 50000 - 44099},
    };
    for (const auto& c : cases)
        EXPECT_EQ(l.line.read(c.delay), c.expected) << c.what;
}

// The lower limit on the delay depends on whether the line has been written. A written line holds
// delays below one at one sample; an unwritten line lets them reach the slot at the write
// position. The storage is filled directly, without write or step, so the line still counts as
// unwritten.
TEST(DelayLine, BeforeAnyWriteDelayZeroReadsTheSlotAtTheWritePosition)
{
    LoneLine l(192);
    double* data = testsupport::DelayLinePeer::view(l.line)->getSamples();
    // A maximum of 192 gives 256 slots, and slot k holds 100 + k. One back from slot 0 is
    // therefore slot 255 with 355, and half a sample back is the mean of 100 and 355, 227.5.
    for (int k = 0; k < 256; ++k)
        data[k] = 100 + k;
    EXPECT_EQ(testsupport::DelayLinePeer::writeIndex(l.line), 0);
    EXPECT_EQ(l.line.read(0), 100);                 // slot 0
    EXPECT_EQ(l.line.read(-1), 100);                // negative reads 0 back
    EXPECT_EQ(l.line.read(std::nan("")), 100);      // NaN reads 0 back too
    EXPECT_EQ(l.line.read(0.5), 0.5 * (100 + 355)); // between slot 255 and slot 0
    EXPECT_EQ(l.line.read(1), 355);                 // slot 255
}

// The ring turns at its 128 frames and not at the maximum of 96. Stepping moves the position even
// when nothing has been written.
TEST(DelayLine, StepWrapsAtTheFrameCount)
{
    LoneLine l(96);
    for (int k = 0; k < 127; ++k)
        l.line.step();
    EXPECT_EQ(testsupport::DelayLinePeer::writeIndex(l.line), 127);
    l.line.step();
    EXPECT_EQ(testsupport::DelayLinePeer::writeIndex(l.line), 0);
}

// A repeated resize always clears the samples here, but the indices survive while the write
// position is below the maximum. Position 10 is below 96 and stays; 90 more steps bring it to 100,
// which is past 96 though still inside the 128 frames, so it restarts at 0.
TEST(DelayLine, SetUpClearsAndResetsIndicesOnlyAtOrBeyondTheMaximum)
{
    LoneLine l(96);
    for (int k = 0; k < 10; ++k) {
        l.line.write(1);
        l.line.step();
    }
    l.line.resize(96);
    EXPECT_EQ(testsupport::DelayLinePeer::writeIndex(l.line), 10);
    EXPECT_EQ(l.line.read(5), 0.0);
    for (int k = 0; k < 90; ++k) {
        l.line.write(1);
        l.line.step();
    }
    EXPECT_EQ(testsupport::DelayLinePeer::writeIndex(l.line), 100);
    l.line.resize(96);
    EXPECT_EQ(testsupport::DelayLinePeer::writeIndex(l.line), 0);
    EXPECT_EQ(testsupport::DelayLinePeer::lastWriteIndex(l.line), 0);
}

// ---- comb~ and allpass~ ----

// Two lines for one filter object.
template <typename Filter>
struct LoneFilter {
    PRT::DataRef refs[2];
    DelayLine lines[2];
    // Members are built in declaration order, so the filter must come after the lines it is given.
    Filter filter{lines[0], lines[1]};
    LoneFilter()
    {
        lines[0].bind(refs[0]);
        lines[1].bind(refs[1]);
        // Prepare sizes the lines, so both must be bound by now.
        filter.prepare(44100, 64);
    }
};

std::vector<double> impulseThroughComb(double t, double sr, int n)
{
    LoneFilter<VRB::CombFilter> c;
    std::vector<double> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        y[static_cast<std::size_t>(i)] = c.filter.tick(i == 0 ? 1.0 : 0.0, t, sr);
    return y;
}

// A time of 0 is read as one sample back once the lines are written, which turns the comb into y =
// 0.5 x + 0.99 x[-1] + 0.5 y[-1]. The very first read finds cleared storage, matching the zero
// start values.
TEST(CombFilter, ZeroTimeIsTheOneSampleRecursion)
{
    LoneFilter<VRB::CombFilter> c;
    double xPrev = 0, yPrev = 0;
    for (int i = 0; i < 200; ++i) {
        const double x = std::sin(0.37 * i) + (i % 7 == 0 ? 0.5 : 0.0);
        const double expected = 0.5 * x + 0.99 * xPrev + 0.5 * yPrev;
        const double y = c.filter.tick(x, 0, 48000);
        ASSERT_NEAR(y, expected, 1e-12) << i;
        xPrev = x;
        yPrev = y;
    }
}

// Two limits apply in turn. 1500 ms is first cut to one second, 32000 samples at 32 kHz or 48000
// at 48 kHz; the second of these is then held at the line's maximum of 44100.
TEST(CombFilter, LongTimesReadOneSecondAtMostAndThenTheLineMaximum)
{
    const struct {
        double sr;
        int echoAt;
    } cases[] = {{32000, 32000}, {48000, 44100}};
    for (const auto& c : cases) {
        const auto y = impulseThroughComb(1500, c.sr, c.echoAt + 10);
        EXPECT_EQ(y[0], 0.5) << c.sr;
        for (int i = 1; i < c.echoAt; ++i)
            ASSERT_EQ(y[static_cast<std::size_t>(i)], 0.0) << c.sr << " at " << i;
        // The impulse returns through both lines at once: 0.99 from the stored input and 0.5 times
        // the stored first output of 0.5, in total 1.24.
        EXPECT_NEAR(y[static_cast<std::size_t>(c.echoAt)], 0.99 + 0.5 * 0.5, 1e-12) << c.sr;
    }
}

// For a constant input of 1 the recursion settles where y = 0.5 + 0.99 + 0.5 y, so y = 2.98. The
// distance to that value halves with each sample, so 200 samples are ample.
TEST(CombFilter, DirectCurrentGainIsTwoPointNineEight)
{
    LoneFilter<VRB::CombFilter> c;
    double y = 0;
    for (int i = 0; i < 200; ++i)
        y = c.filter.tick(1.0, 0, 44100);
    EXPECT_NEAR(y, 2.98, 1e-12);
}

// With empty lines the first output for an input of 1 is minus the gain in use, so it shows the
// limited gain directly: 1.5 runs as 0.99 and -0.3 as 0.
TEST(AllpassFilter, GainsOutsideTheRangeAreLimited)
{
    const struct {
        double g;
        double first;
    } cases[] = {{1.5, -0.99}, {-0.3, 0.0}, {0.5, -0.5}};
    for (const auto& c : cases) {
        LoneFilter<VRB::AllpassFilter> a;
        EXPECT_EQ(a.filter.tick(1.0, 1, c.g, 48000), c.first) << c.g;
    }
    // g below 0 runs as 0: a pure delay of D samples.
    LoneFilter<VRB::AllpassFilter> a;
    // One millisecond at 48000 is a delay of 48 samples, a whole number, so the outputs can be
    // compared exactly from sample 48 on.
    std::vector<double> x(200), y(200);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = std::cos(0.2 * static_cast<double>(i));
        y[i] = a.filter.tick(x[i], 1, -0.3, 48000);
    }
    for (std::size_t i = 48; i < x.size(); ++i)
        ASSERT_EQ(y[i], x[i - 48]) << i;
}

// The impulse gives -0.7 at once, then 0.51 after 48 samples, and each later echo is 0.7 times the
// one before. The squares add up to 0.49 + 0.2601 / (1 - 0.49) = 1. A fractional delay would
// average neighbouring samples and lose energy.
TEST(AllpassFilter, IntegerDelayKeepsTheEnergyOfAnImpulse)
{
    LoneFilter<VRB::AllpassFilter> a;
    double energy = 0;
    for (int i = 0; i < 20000; ++i) {
        const double y = a.filter.tick(i == 0 ? 1.0 : 0.0, 1, 0.7, 48000);
        energy += y * y;
    }
    EXPECT_NEAR(energy, 1.0, 1e-12);
}

// 2000 ms at 48000 asks for 96000 samples, beyond the line's 44100. With gain 0 the impulse comes
// out unscaled, at the delay really used.
TEST(AllpassFilter, DelayAboveTheMaximumRunsAtTheMaximum)
{
    LoneFilter<VRB::AllpassFilter> a;
    std::vector<double> y(44110);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = a.filter.tick(i == 0 ? 1.0 : 0.0, 2000, 0, 48000);
    for (std::size_t i = 0; i < 44100; ++i)
        ASSERT_EQ(y[i], 0.0) << i;
    EXPECT_EQ(y[44100], 1.0);
}

// ---- kernel~ form and the owning class ----

// A class that applies the owners' rule for when its objects are due for
// set-up.
inline constexpr PRT::SubpatcherShape kNoSignals{};
// The using declaration makes the rule callable from the test body.
struct SetUpRule : PRT::ShapedSubpatcher<kNoSignals> {
    using PRT::ShapedSubpatcher<kNoSignals>::prepareWhenDue;
};

TEST(CrosstalkDelay, OneFlagSizesEveryLineWithItsOwnMaximum)
{
    PRT::DataRef refs[4];
    std::array<DelayLine, 4> lines;
    testsupport::RecordingEngine engine;
    for (std::size_t k = 0; k < 4; ++k) {
        lines[k].bind(refs[k], &engine);
        // Distinct indices from 7 to 10 let the engine's record show which line was set up, and in
        // what order.
        refs[k].setIndex(static_cast<std::int64_t>(7 + k));
    }
    VRB::CrosstalkDelay kernel{std::span<DelayLine, 4>(lines)};
    bool setupDone = false;
    SetUpRule rule;
    // As the crosstalk block sets up its lines: once, and again when forced.
    const auto ownerPrepares = [&](bool forced) {
        // Runs the set-up when the flag is unset or the call is forced, and returns whether it
        // ran. One flag stands for the whole group of lines.
        return rule.prepareWhenDue(setupDone, forced, [&] { kernel.resizeLines(48000); });
    };
    EXPECT_TRUE(ownerPrepares(false));
    EXPECT_EQ(testsupport::DelayLinePeer::view(lines[1])->getSize(), 256u);
    EXPECT_EQ(testsupport::DelayLinePeer::view(lines[3])->getSize(), 2048u);
    EXPECT_EQ(engine.dataRefUpdates, (std::vector<PRT::DataRefIndex>{7, 8, 9, 10}));
    // A marker sample: it must outlive the call that is not due and be gone after the forced one.
    lines[3].write(3);
    lines[3].step();
    EXPECT_FALSE(ownerPrepares(false));
    EXPECT_EQ(lines[3].read(1), 3);
    EXPECT_TRUE(ownerPrepares(true));
    EXPECT_EQ(lines[3].read(1), 0);
}

inline constexpr PRT::SubpatcherShape kTwoFilters{.inputChannels = 1, .outputChannels = 1};
inline constexpr std::array<const char*, 4> kTwoFilterNames{
    "comb_tilde_99_feedForward_bufferobj", "comb_tilde_99_feedBack_bufferobj", "allpass_tilde_99_feedForward_bufferobj",
    "allpass_tilde_99_feedBack_bufferobj"};

// A class with a comb~ (refs 2, 3) and an allpass~ (refs 4, 5) in series.
class TwoFilters : public VRB::DelayOwner<4> {
public:
    TwoFilters() noexcept : DelayOwner(kTwoFilters, kTwoFilterNames) {}
    using DelayOwner::line;
    // Records the sizes wanted; the storage follows when the fixture calls reserveDataRefs.
    void setUpObjects() override
    {
        comb.requestSize();
        allpass.requestSize();
    }
    // The base class is built before these members, so its lines already exist when the filters
    // take them.
    VRB::CombFilter comb{line(0), line(1)};
    VRB::AllpassFilter allpass{line(2), line(3)};

protected:
    // Clearing the flag makes the next prepare set both filters up, forced or not.
    void applyDefaults() override { filtersSetUp_ = false; }
    void prepareObjects(bool forced) override { prepareWhenDue(filtersSetUp_, forced, comb, allpass); }
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override
    {
        for (PRT::Index i = 0; i < n; ++i)
            out[0][i] = allpass.tick(comb.tick(in[0][i], 1, currentSampleRate()), 1, 0.5, currentSampleRate());
    }

private:
    bool filtersSetUp_ = false;
};

struct Owner : ::testing::Test {
    testsupport::RecordingEngine engine;
    TwoFilters owner;
    // The order matters: the sizes must be requested before the references are reserved. The
    // filters are not prepared yet; tests that need that call prepareToProcess themselves.
    void SetUp() override
    {
        owner.bindTo(&engine, nullptr);
        owner.initialize();
        owner.setUpObjects();
        owner.reserveDataRefs();
    }
    void feed(PRT::Index n)
    {
        std::vector<double> x(n, 1.0), y(n);
        const double* in[] = {x.data()};
        double* out[] = {y.data()};
        owner.process(in, 1, out, 1, n);
    }
    // The newest sample of every line.
    std::vector<double> newest()
    {
        std::vector<double> v;
        for (std::size_t k = 0; k < 4; ++k)
            v.push_back(owner.line(k).read(1));
        return v;
    }
};

// The owner's references start at index 2, so index 2 + k belongs to line k and to name k in the
// table. The indices on either side of 2 to 5 give null.
TEST_F(Owner, BindsItsReferencesByIndexInTableOrder)
{
    EXPECT_EQ(owner.dataRefCount(), 4u);
    for (PRT::Index index = 2; index < 6; ++index) {
        const PRT::DataRef* ref = owner.dataRefAt(index);
        ASSERT_NE(ref, nullptr);
        EXPECT_STREQ(ref->getName(), kTwoFilterNames[index - 2]);
        EXPECT_EQ(ref->getIndex(), static_cast<std::int64_t>(index));
        EXPECT_TRUE(ref->isInternal());
        EXPECT_EQ(ref->getFile(), nullptr);
        EXPECT_STREQ(ref->getKind(), "buffer~");
        EXPECT_EQ(ref->getSize(), 65536u * 8);
    }
    EXPECT_EQ(owner.dataRefAt(0), nullptr);
    EXPECT_EQ(owner.dataRefAt(1), nullptr);
    EXPECT_EQ(owner.dataRefAt(6), nullptr);
}

// The first prepare is due even without force, so the four indices are reported a second time.
TEST_F(Owner, TheEngineHearsOfEachReferenceAtReservationAndPrepare)
{
    EXPECT_EQ(engine.dataRefUpdates, (std::vector<PRT::DataRefIndex>{2, 3, 4, 5}));
    owner.prepareToProcess(48000, 64, false);
    EXPECT_EQ(engine.dataRefUpdates, (std::vector<PRT::DataRefIndex>{2, 3, 4, 5, 2, 3, 4, 5}));
}

TEST_F(Owner, PrepareKeepsTheLinesOnlyForTheSameRateAndSizeWithoutForce)
{
    const struct {
        const char* what;
        double rate;
        PRT::Index size;
        bool force;
        bool keeps;
    } cases[] = {{"same", 48000, 64, false, true},
                 {"new rate", 44100, 64, false, false},
                 {"new size", 48000, 128, false, false},
                 {"forced", 48000, 64, true, false}};
    for (const auto& c : cases) {
        // A forced prepare at the base rate and size starts every case from the same state,
        // whatever the case before it left.
        owner.prepareToProcess(48000, 64, true);
        feed(64);
        const auto before = newest();
        ASSERT_NE(before[0], 0.0);
        owner.prepareToProcess(c.rate, c.size, c.force);
        EXPECT_EQ(newest(), c.keeps ? before : std::vector<double>(4, 0.0)) << c.what;
    }
}

TEST_F(Owner, DataViewUpdateRereadsTheViewOfAnOwnIndexOnly)
{
    owner.prepareToProcess(48000, 64, false);
    PRT::DataRef& ref = *owner.dataRefAt(3);
    ref.setRequestedSize(131072 * 8);
    ref.allocate();
    owner.onDataViewUpdate(9, 0);
    EXPECT_EQ(testsupport::DelayLinePeer::view(owner.line(1))->getSize(), 65536u);
    owner.onDataViewUpdate(3, 0);
    EXPECT_EQ(testsupport::DelayLinePeer::view(owner.line(1))->getSize(), 131072u);
    EXPECT_EQ(testsupport::DelayLinePeer::view(owner.line(0))->getSize(), 65536u);
}

} // namespace

} // namespace delay_line_test
