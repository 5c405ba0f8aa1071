/*
 * Runs a stereo signal through three filter bands in series, each working on left/right or on
 * mid/side. A band list reaches a band by two routes: A sets the output and decoding selectors, B
 * the filters and the input selectors, so both need the same list for encoding and decoding to
 * agree. The list methods leave selectors, mutes and filter designs behind for `run`, which picks
 * its sources from them for a whole block.
 */
#include "patch/output/Equaliser.h"

#include "patch/output/Selector.h"

#include <algorithm>
#include <cmath>

namespace VRB {

namespace {

constexpr double kSumDifferenceGain = 0.707;
constexpr std::uint64_t kModePart = 2;     // [on, mode] before the filter settings
constexpr std::uint64_t kFilterValues = 4; // [type, Hz, dB, Q] of one filter

// A type element: truncated toward zero, clamped to 0..15 (NaN counts as 0).
std::int64_t filterType(double v) noexcept
{
    // The negated test also catches NaN. Clamping before the cast keeps huge values convertible:
    // 2.9 gives 2, 1e30 gives 15.
    if (!(v > 0))
        return 0;
    return static_cast<std::int64_t>(std::min(std::trunc(v), 15.0));
}

} // namespace

void SumDifference::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    for (PRT::Index i = 0; i < n; ++i) {
        const double a = in[0][i];
        const double b = in[1][i];
        out[1][i] = (a - b) * kSumDifferenceGain;
        out[0][i] = (a + b) * kSumDifferenceGain;
    }
}

void EqBandCore::applyDefaults()
{
    for (PRT::list* l : {&routeA_, &routeB_, &sliceA_, &sliceB_}) {
        l->clear();
        l->reserve(16);
    }
    // Selector 1 picks the unprocessed input, so a band passes its signal unchanged until a list
    // arrives.
    inSel1_ = inSel2_ = srcSel1_ = srcSel2_ = outSel1_ = outSel2_ = 1;
    filter1_ = Filter{};
    filter2_ = Filter{};
    filtersSetUp_ = false;
}

void EqBandCore::prepareObjects(bool forced) { prepareWhenDue(filtersSetUp_, forced, filter1_, filter2_); }

bool EqBandCore::route(const PRT::list& values, PRT::list& copy, PRT::list& slice)
{
    copy = values;
    // The empty test comes first because element 0 is read next. In band 2, [2, 1, 2, 0] leaves
    // the slice [1, 2, 0], so slice indices are one lower than list indices.
    if (values.empty() || !(values[0] == bandNumber_))
        return false;
    if (values.size() > 1) {
        slice.clear();
        for (std::uint64_t i = 1; i < values.size(); ++i)
            slice.push(values[i]);
    }
    return true;
}

void EqBandCore::set_routeA_list(const PRT::list& values)
{
    if (route(values, routeA_, sliceA_))
        bandModeA_set(sliceA_);
}

void EqBandCore::set_routeB_list(const PRT::list& values)
{
    if (!route(values, routeB_, sliceB_))
        return;
    // The right part (filter settings) before the left part ([on, mode]);
    // filter 2's four values before filter 1's.
    const std::uint64_t n = sliceB_.size();
    // With n = 10 the split is 6: filter 2 takes elements 6 to 9, filter 1 takes 2 to 5. With n =
    // 4 the range of filter 2 is empty.
    if (n > kModePart) {
        const std::uint64_t split = std::min(n, kModePart + kFilterValues);
        set_filter(filter2_, sliceB_, split, std::min(n, kModePart + 2 * kFilterValues));
        set_filter(filter1_, sliceB_, kModePart, split);
    }
    bandModeB_set(sliceB_);
}

void EqBandCore::set_filter(Filter& filter, const PRT::list& slice, std::uint64_t begin, std::uint64_t end)
{
    const std::uint64_t count = end > begin ? end - begin : 0;
    filtercoeff& d = filter.designer();
    // Q and gain are stored first so that the design can use them. Gain becomes a linear factor, 6
    // dB giving about 1.995. Values missing from a short range keep their earlier setting.
    if (count >= 4)
        d.setQ(slice[begin + 3]);
    if (count >= 3)
        d.setGain(std::pow(10.0, slice[begin + 2] * 0.05));
    if (count >= 2)
        filter.design(slice[begin + 1], currentSampleRate());
    // The type is stored after the design: it is designed in by the next list.
    if (count >= 1)
        d.setType(filterType(slice[begin]));
}

void EqBandCore::bandModeA_set(const PRT::list& slice)
{
    const std::uint64_t n = std::min(slice.size(), kModePart);
    if (n >= 2) {
        const double m = slice[1];
        // Mode 1 takes the filtered pair directly and mode 2 the decoded pair; NaN mutes the
        // decoder like any mode other than 2.
        srcSel2_ = m;
        modeA_.advanceTime(currentPatcherTime());
        advanceTime(modeA_.currentPatcherTime());
        ms_.setMuted(EqModeControl::mutes(m));
        srcSel1_ = m;
    }
    if (n >= 1)
        outSel2_ = outSel1_ = slice[0];
}

void EqBandCore::bandModeB_set(const PRT::list& slice)
{
    if (std::min(slice.size(), kModePart) < 2)
        return;
    const double m = slice[1];
    inSel2_ = m;
    modeB_.advanceTime(currentPatcherTime());
    advanceTime(modeB_.currentPatcherTime());
    st_.setMuted(EqModeControl::mutes(m));
    inSel1_ = m;
}

void EqBandCore::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    PRT::SampleValue* mid = signal(0);
    PRT::SampleValue* side = signal(1);
    PRT::SampleValue* f1 = signal(2);
    PRT::SampleValue* f2 = signal(3);
    runChild(modeA_, nullptr, nullptr, n);
    {
        PRT::SampleValue* encoded[] = {mid, side};
        runChild(st_, in, encoded, n, MuteTest::Test);
    }
    // The selectors hold over the block: each output is a copy of the
    // selected buffer (or zeros).
    copySelected(selectedSource(inSel1_, in[0], mid), f1, n);
    copySelected(selectedSource(inSel2_, in[1], side), f2, n);
    // The filters work in place on copies, which leaves `in` intact for the bypass below. They
    // also run while the band is bypassed, so their state follows the signal.
    runCascadePair<1>({filter1_.stage(0)}, {filter2_.stage(0)}, f1, f2, f1, f2, n);
    {
        // "MS" decodes into the buffers that "ST" filled.
        const PRT::SampleValue* filtered[] = {f1, f2};
        PRT::SampleValue* decoded[] = {mid, side};
        runChild(ms_, filtered, decoded, n, MuteTest::Test);
    }
    // on = 1 gives the dry input whatever the mode; on = 2 gives f1 in mode 1 and the decoded left
    // in mode 2.
    copySelected(selectedSource(outSel1_, in[0], selectedSource(srcSel1_, f1, mid)), out[0], n);
    copySelected(selectedSource(outSel2_, in[1], selectedSource(srcSel2_, f2, side)), out[1], n);
    runChild(modeB_, nullptr, nullptr, n);
}

void Equaliser::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    // Band 3 writes straight to `out`, so two intermediate pairs are enough.
    PRT::SampleValue* afterBand1[] = {signal(0), signal(1)};
    PRT::SampleValue* afterBand2[] = {signal(2), signal(3)};
    runChild(band1, in, afterBand1, n);
    runChild(band2, afterBand1, afterBand2, n);
    runChild(band3, afterBand2, out, n);
}

} // namespace VRB
