#pragma once

#include "patch/filters/Biquad.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <cstdint>

namespace VRB {

namespace equaliser_shapes {
inline constexpr PRT::SubpatcherShape kSumDifference{.inputChannels = 2, .outputChannels = 2};
inline constexpr PRT::SubpatcherShape kModeControl{};
inline constexpr PRT::SubpatcherShape kBand{.inputChannels = 2, .outputChannels = 2, .signalBuffers = 4};
inline constexpr PRT::SubpatcherShape kEqualiser{.inputChannels = 2, .outputChannels = 2, .signalBuffers = 4};
} // namespace equaliser_shapes

// "ST" and "MS": first output (in1 + in2)·0.707, second (in1 − in2)·0.707.
// Through both the signal is scaled by 2·0.707² = 0.999698.
class SumDifference : public PRT::ShapedSubpatcher<equaliser_shapes::kSumDifference> {
protected:
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
};

// "p_obj-32" and "p_obj-31": from a mode m, c = 1 − (m − 1); the band mutes
// its sum/difference stage while c ≠ 0, so only mode 2 runs it.
struct EqModeControl : PRT::ShapedSubpatcher<equaliser_shapes::kModeControl> {
    static bool mutes(double mode) noexcept { return 1 - (mode - 1) != 0; }
};

struct PRTSubpatcher_645 : SumDifference {};
struct PRTSubpatcher_646 : EqModeControl {};
struct PRTSubpatcher_647 : SumDifference {};
struct PRTSubpatcher_648 : EqModeControl {};
struct PRTSubpatcher_649 : SumDifference {};
struct PRTSubpatcher_650 : EqModeControl {};
struct PRTSubpatcher_651 : SumDifference {};
struct PRTSubpatcher_652 : EqModeControl {};
struct PRTSubpatcher_653 : SumDifference {};
struct PRTSubpatcher_654 : EqModeControl {};
struct PRTSubpatcher_655 : SumDifference {};
struct PRTSubpatcher_656 : EqModeControl {};

// The work of one equaliser band, shared by the three band classes: two
// designed sections on left/right or mid/side, and the selectors that choose
// bypass (1), processed (2) or silence. Engine's thread only; the list paths
// allocate nothing once the slices hold a band list.
class EqBandCore : public PRT::ShapedSubpatcher<equaliser_shapes::kBand> {
public:
    // A band list [band, on, mode, type 1, Hz 1, dB 1, Q 1, type 2, Hz 2, dB 2, Q 2]:
    // each route keeps a copy; when element 0 is this band's number, the rest
    // becomes the route's slice (only the number repeats the slice held) and
    // is applied: route A sets on and the output mode, route B filter 2,
    // filter 1 and the input mode. Other numbers and empty lists do nothing.
    void set_routeA_list(const PRT::list& values);
    void set_routeB_list(const PRT::list& values);

protected:
    EqBandCore(double bandNumber, PRT::GeneratedSubpatcher& ms, PRT::GeneratedSubpatcher& modeA,
               PRT::GeneratedSubpatcher& st, PRT::GeneratedSubpatcher& modeB) noexcept
        : bandNumber_(bandNumber), ms_(ms), modeA_(modeA), st_(st), modeB_(modeB)
    {}

    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    using Filter = DesignedFilter<1>;

    // Keeps the list; when it is for this band, takes its rest (if any) as the slice.
    bool route(const PRT::list& values, PRT::list& copy, PRT::list& slice);
    void bandModeA_set(const PRT::list& slice);
    void bandModeB_set(const PRT::list& slice);
    // Filter settings [type, Hz, dB, Q] from `slice`, elements [begin, end).
    void set_filter(Filter& filter, const PRT::list& slice, std::uint64_t begin, std::uint64_t end);

    double bandNumber_;
    PRT::GeneratedSubpatcher& ms_;
    PRT::GeneratedSubpatcher& modeA_;
    PRT::GeneratedSubpatcher& st_;
    PRT::GeneratedSubpatcher& modeB_;
    PRT::list routeA_;
    PRT::list routeB_;
    PRT::list sliceA_;
    PRT::list sliceB_;
    double inSel1_ = 1, inSel2_ = 1;
    double srcSel1_ = 1, srcSel2_ = 1;
    double outSel1_ = 1, outSel2_ = 1;
    Filter filter1_;
    Filter filter2_;
};

// One equaliser band with its band number and its four children.
template <typename MS, typename ModeA, typename ST, typename ModeB, int BandNumber>
class EqBand : public EqBandCore {
public:
    static constexpr int kBandNumber = BandNumber;
    EqBand() noexcept : EqBandCore(BandNumber, ms, modeA, st, modeB)
    {
        adopt({{"MS", &ms}, {"p_obj-32", &modeA}, {"ST", &st}, {"p_obj-31", &modeB}});
    }
    MS ms;
    ModeA modeA;
    ST st;
    ModeB modeB;
};

struct PRTSubpatcher_657 : EqBand<PRTSubpatcher_645, PRTSubpatcher_646, PRTSubpatcher_647, PRTSubpatcher_648, 3> {};
struct PRTSubpatcher_658 : EqBand<PRTSubpatcher_649, PRTSubpatcher_650, PRTSubpatcher_651, PRTSubpatcher_652, 2> {};
struct PRTSubpatcher_659 : EqBand<PRTSubpatcher_653, PRTSubpatcher_654, PRTSubpatcher_655, PRTSubpatcher_656, 1> {};

// "EQ": the three bands in series, band 1 ("EQ[2]") first.
class PRTSubpatcher_665 : public PRT::ShapedSubpatcher<equaliser_shapes::kEqualiser> {
public:
    PRTSubpatcher_665() noexcept { adopt({{"EQ", &band3}, {"EQ[1]", &band2}, {"EQ[2]", &band1}}); }
    PRTSubpatcher_657 band3;
    PRTSubpatcher_658 band2;
    PRTSubpatcher_659 band1;

protected:
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
};

} // namespace VRB
