// The block forms of comb~ and allpass~ give, bit for bit, the numbers of the
// per-sample recursion on two delay lines, across resets, ring wraps, limits
// of the delay and lines whose views were changed apart.
#include "testsupport/KernelPeers.h"
#include "patch/delay/DelayFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace filter_block_form_test {

namespace {

using VRB::DelayLine;

enum class Event { none, forcedPrepare, feedBackViewGrows, storageFilled };

// Two lines on their own references, sized as a comb~/allpass~ object sizes
// them (maximum 44100, 65536 frames).
struct LinePair {
    PRT::DataRef refs[2];
    DelayLine lines[2];
    LinePair()
    {
        lines[0].bind(refs[0]);
        lines[1].bind(refs[1]);
    }
    // The feed-back line's reference grows to 131072 frames and its view is
    // re-read; the feed-forward line keeps 65536.
    void growFeedBackView()
    {
        refs[1].setRequestedSize(131072 * 8);
        refs[1].allocate();
        lines[1].update();
    }
    // Puts distinct values in every slot of both lines, as stale samples
    // left in storage would be; the indices stay.
    void fillStorage()
    {
        for (std::size_t l = 0; l < 2; ++l) {
            double* data = testsupport::DelayLinePeer::view(lines[l])->getSamples();
            for (std::uint64_t k = 0; k < testsupport::DelayLinePeer::view(lines[l])->getSize(); ++k)
                data[k] = (l == 0 ? 100.0 : -50.0) + 0.001 * static_cast<double>(k);
        }
    }
};

// The filter under test, run in blocks.
template <typename Filter>
struct BlockRun : LinePair {
    Filter filter{lines[0], lines[1]};
    BlockRun() { filter.prepare(44100, 512); }
    void apply(Event e)
    {
        if (e == Event::forcedPrepare)
            filter.resizeLines(); // as the owners set the object up again
        else if (e == Event::feedBackViewGrows)
            growFeedBackView();
        else if (e == Event::storageFilled)
            fillStorage();
    }
};

// The recursion written out on the lines, one sample at a time:
// comb y = 0.5 h + (0.99 f + 0.5 x), allpass y = f - g (x - h).
struct ReferenceRun : LinePair {
    bool comb;
    double g;
    ReferenceRun(bool isComb, double gain) : comb(isComb), g(gain)
    {
        for (DelayLine& l : lines)
            l.resize(44100);
    }
    void apply(Event e)
    {
        if (e == Event::forcedPrepare) {
            for (DelayLine& l : lines)
                l.resize(44100);
        } else if (e == Event::feedBackViewGrows) {
            growFeedBackView();
        } else if (e == Event::storageFilled) {
            fillStorage();
        }
    }
    double tick(double x, double d)
    {
        const double f = lines[0].read(d);
        const double h = lines[1].read(d);
        const double y = comb ? 0.5 * h + (0.99 * f + 0.5 * x) : f - g * (x - h);
        lines[0].write(x);
        lines[1].write(y);
        lines[0].step();
        lines[1].step();
        return y;
    }
};

double input(std::int64_t i) { return std::sin(0.37 * static_cast<double>(i)) + (i % 101 == 0 ? 1.0 : 0.0); }

struct Case {
    const char* what;
    double d;
    int warmUp;              // samples before the event, in blocks of 64
    Event event;             // then this
    std::vector<int> blocks; // then blocks of these sizes
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const Case kCases[] = {
    {"fresh lines, delay 0 reads the write slot first", 0, 0, Event::none, {16, 1, 40}},
    {"fresh lines, delay below one", 0.3, 0, Event::none, {1, 1, 30}},
    {"fractional delay shorter than the block", 37.25, 0, Event::none, {512, 512, 7}},
    {"whole delay", 480, 0, Event::none, {512, 100, 512}},
    {"NaN delay", kNaN, 0, Event::none, {5, 64}},
    {"negative delay", -5, 3, Event::none, {64}},
    {"delay above the maximum", 50000, 0, Event::none, {44096, 64}},
    {"delay at the maximum", 44100, 0, Event::none, {44096, 64}},
    {"inexact fraction, the read wraps inside a block", 1234.567, 0, Event::none, {1024, 1024}},
    {"delay above half the ring, the read passes half the ring", 40000.1, 7168, Event::none, {128}},
    {"ring wraps inside a block", 3.5, 65500, Event::none, {30, 64, 64}},
    {"ring wraps at a block edge", 1.75, 65472, Event::none, {64, 64}},
    {"first sample after the indices were reset", 0.7, 44160, Event::forcedPrepare, {1, 63, 64}},
    {"first sample after the indices were reset, delay 0", 0, 44160, Event::forcedPrepare, {64}},
    {"reset keeping the indices below the maximum", 2, 100, Event::forcedPrepare, {64, 64}},
    {"unwritten lines, delay 0 reads the slot at the write position", 0, 0, Event::storageFilled, {1, 8}},
    {"unwritten lines, delay below one", 0.3, 0, Event::storageFilled, {8}},
    {"unwritten lines, NaN delay", kNaN, 0, Event::storageFilled, {8}},
    {"above the maximum, reading samples older than the writes", 65000, 30000, Event::storageFilled, {1, 64}},
    {"views changed apart", 5.5, 10, Event::feedBackViewGrows, {512, 65536, 512}},
};

void expectSameBits(const std::vector<double>& got, const std::vector<double>& expected, const char* what)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(expected[i]))
            << what << " at " << i << ": " << got[i] << " vs " << expected[i];
}

// Runs one case through the block form (`block(in, out, n)`) and the
// reference and compares every output after the event.
template <typename Filter, typename Block>
void runCase(const Case& c, ReferenceRun& reference, BlockRun<Filter>& run, Block block)
{
    std::int64_t at = 0;
    std::vector<double> x(65536), y(65536);
    auto feed = [&](int n, std::vector<double>* got, std::vector<double>* expected) {
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i)] = input(at + i);
        block(run.filter, x.data(), y.data(), n);
        for (int i = 0; i < n; ++i) {
            const double e = reference.tick(x[static_cast<std::size_t>(i)], c.d);
            if (got != nullptr) {
                got->push_back(y[static_cast<std::size_t>(i)]);
                expected->push_back(e);
            }
        }
        at += n;
    };
    for (int left = c.warmUp; left > 0; left -= 64)
        feed(std::min(left, 64), nullptr, nullptr);
    run.apply(c.event);
    reference.apply(c.event);
    std::vector<double> got, expected;
    for (int n : c.blocks)
        feed(n, &got, &expected);
    expectSameBits(got, expected, c.what);
    EXPECT_NE(got.back(), 0.0) << c.what;
}

TEST(FilterBlockForm, CombBlocksAreTheRecursionBitForBit)
{
    for (const Case& c : kCases) {
        ReferenceRun reference(true, 0);
        BlockRun<VRB::CombFilter> run;
        runCase(c, reference, run,
                [&](VRB::CombFilter& f, const double* in, double* out, int n) { f.process(in, out, n, c.d); });
    }
}

TEST(FilterBlockForm, CombBlocksWithADelayPerSampleAreTheRecursionBitForBit)
{
    // The form the comb banks run while the size moves: a delay for every
    // sample, here the case's delay at each one.
    for (const Case& c : kCases) {
        ReferenceRun reference(true, 0);
        BlockRun<VRB::CombFilter> run;
        runCase(c, reference, run, [&](VRB::CombFilter& f, const double* in, double* out, int n) {
            f.process(in, out, n, [&](int) { return c.d; });
        });
    }
}

TEST(FilterBlockForm, AllpassBlocksAreTheRecursionBitForBit)
{
    for (const Case& c : kCases) {
        ReferenceRun reference(false, 0.7);
        BlockRun<VRB::AllpassFilter> run;
        runCase(c, reference, run,
                [&](VRB::AllpassFilter& f, const double* in, double* out, int n) { f.process(in, out, n, c.d, 0.7); });
    }
}

TEST(FilterBlockForm, SampleFormsAreTheRecursionToo)
{
    for (const Case& c : kCases) {
        ReferenceRun reference(false, 0.7);
        BlockRun<VRB::AllpassFilter> run;
        runCase(c, reference, run, [&](VRB::AllpassFilter& f, const double* in, double* out, int n) {
            for (int i = 0; i < n; ++i)
                out[i] = f.tickSamples(in[i], c.d, 0.7);
        });
    }
}

TEST(FilterBlockForm, InPlaceBlockEqualsSeparateBuffers)
{
    BlockRun<VRB::CombFilter> apart, inPlace;
    std::vector<double> x(300), y(300), z(300);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = z[i] = input(static_cast<std::int64_t>(i));
    apart.filter.process(x.data(), y.data(), 300, 12.5);
    inPlace.filter.process(z.data(), z.data(), 300, 12.5);
    expectSameBits(z, y, "in place");
}

TEST(FilterBlockForm, CombDelayIsTheTimeInSamplesWithinOneSecond)
{
    const struct {
        double t;
        double sr;
        double d;
    } cases[] = {{1, 48000, 48}, {1500, 48000, 48000}, {1500, 32000, 32000}, {-3, 48000, 0}, {kNaN, 48000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VRB::CombFilter::delayFor(c.t, c.sr), c.d) << c.t << " ms at " << c.sr;
}

} // namespace

} // namespace filter_block_form_test
