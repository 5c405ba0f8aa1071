// The Sphere and Contour recalls over the stores' own contents: every
// destination ends up holding its store's recalled slot, and the spot values
// that the tables name.
#include "TopLevelPatch.h"
#include "testsupport/TopLevelPeer.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace recall_routing_test {

namespace {

using testsupport::ListStorePeer;
using testsupport::MatrixPeer;
using VRB::prtmain;

// One recall and the store slot it must reach. The name becomes the suffix of the test's name, so
// it must be unique and made of letters, digits or underscores.
struct SphereRow {
    const char* name;
    double selector; // D-Sphere_debug: 0 the standard choice, 1 the lite one
    PRT::ParameterIndex parameter;
    double value;
    // Counts from 1 and differs from value: a standard choice v reads slot v + 1, a lite choice v
    // reads slot v + 2. Lite 0 and standard 1 therefore share slot 2.
    std::size_t slot;
};

// gtest supplies the parameter and the patch helper supplies top. The helper is not the gtest
// fixture here, so its setUp has to be called by hand, before top is used.
class SphereRecall : public ::testing::TestWithParam<SphereRow>, public TopLevelPatch {
protected:
    void SetUp() override
    {
        setUp();
        top->prepareToProcess(48000, 512, false);
        // The band lists on their way to the equaliser, in order.
        top->store.eqList.bind(this, [](void* self, PRT::MillisecondsTime, const PRT::list& v) {
            // The lambda captures nothing, so the fixture comes back through the self pointer
            // given to bind. It stands between the store and the equaliser and must pass the list
            // on, otherwise the band slices checked later would not follow the recall. Entry 0 of
            // a list is the band number.
            auto& t = *static_cast<SphereRecall*>(self);
            t.bands.push_back(v[0]);
            testsupport::TopLevelPeer::routing(*t.top).set_eq_list(v);
        });
    }
    // Recalls the row's choice after another one, so every destination changes.
    void recall(const SphereRow& row)
    {
        // The selector comes first, since it decides which of the two sphere parameters recalls at
        // all.
        top->set_param_D_Sphere_debug_value(row.selector);
        // Picks a valid choice that differs from the row's. For the standard parameter, slot % 4
        // is the next value, wrapping at the end: value 0 with slot 1 gives 1, value 3 with slot 4
        // gives 0. For the lite one, 1 - value swaps 0 and 1.
        const double other = row.parameter == prtmain::Sphere_Std ? static_cast<double>((row.slot) % 4) : 1 - row.value;
        top->setParameterValue(row.parameter, other, 0);
        // Drops the bands recorded by the preliminary recall, so that bands holds those of the
        // row's own recall alone.
        bands.clear();
        top->setParameterValue(row.parameter, row.value, 0);
    }
    std::vector<double> bands;
};

TEST_P(SphereRecall, EveryDestinationHoldsItsStoresSlot)
{
    const SphereRow& row = GetParam();
    recall(row);
    auto& s = top->store;
    const std::size_t k = row.slot;

    // Branch diffusers: settings, then the source choice 1.
    const std::pair<VRB::BranchDiffuser*, VRB::ListStore*> diffusers[] = {
        {&top->preA, &s.s3}, {&top->preB, &s.s2}, {&top->preC, &s.s1}};
    // A slot holds delay scale, gain scale and output level, and each one is applied to both
    // channels of the block, hence the pairs of equal values.
    for (const auto& [block, store] : diffusers) {
        const PRT::list& slot = ListStorePeer::slot(*store, k);
        ASSERT_EQ(slot.size(), 3u);
        EXPECT_EQ(testsupport::DiffuserPeer::delayScale(*block), (std::array<double, 2>{slot[0], slot[0]}));
        EXPECT_EQ(testsupport::DiffuserPeer::gainScale(*block), (std::array<double, 2>{slot[1], slot[1]}));
        EXPECT_EQ(testsupport::DiffuserPeer::outputLevel(*block), (std::array<double, 2>{slot[2], slot[2]}));
        EXPECT_EQ(testsupport::DiffuserPeer::source(*block), 1);
    }
    // Crosstalk blocks: the cross-feed on, cutoff, gain and 0.75 ms.
    const std::pair<VRB::CrosstalkBlock*, VRB::ListStore*> crosstalk[] = {
        {&top->crosstalkC, &s.s7}, {&top->crosstalkB, &s.s8}, {&top->crosstalkA, &s.s9}};
    for (const auto& [block, store] : crosstalk) {
        const PRT::list& slot = ListStorePeer::slot(*store, k);
        ASSERT_EQ(slot.size(), 4u);
        // Entry 0 is the mute flag: 0 leaves the kernel running, which the muted() check confirms.
        // Entries 1 and 2 are cutoff and gain, while the delay is expected to be the same 0.75 ms
        // for every row.
        EXPECT_EQ(slot[0], 0);
        const auto& kernel = static_cast<const VRB::CrosstalkKernel&>(testsupport::CrosstalkPeer::kernel(*block));
        EXPECT_FALSE(kernel.muted());
        EXPECT_EQ(testsupport::CrosstalkKernelPeer::cutoff(kernel), slot[1]);
        EXPECT_EQ(testsupport::CrosstalkKernelPeer::gain(kernel), slot[2]);
        EXPECT_EQ(testsupport::CrosstalkKernelPeer::delayMs(kernel), 0.75);
    }
    // Matrices: all 48 cells.
    const std::pair<VRB::Matrix*, VRB::ListStore*> matrices[] = {
        {&top->matrixA, &s.s12}, {&top->matrixB, &s.s10}, {&top->matrixC, &s.s11}};
    for (const auto& [matrix, store] : matrices) {
        const PRT::list& slot = ListStorePeer::slot(*store, k);
        ASSERT_EQ(slot.size(), 48u);
        // The 48 numbers are 16 triples of input, output and gain. The cell is 2 * input + output,
        // so input 6 to output 1 is cell 13. The target is compared, which doesn't depend on how
        // far the cell's gain has moved.
        for (std::uint64_t i = 0; i < 48; i += 3) {
            const auto cell = static_cast<std::size_t>(2 * slot[i] + slot[i + 1]);
            EXPECT_EQ(MatrixPeer::cell(*matrix, cell).target, slot[i + 2]) << cell;
        }
    }
    // Equaliser bands 1, 2, 3 in this order, each with its ten settings.
    EXPECT_EQ(bands, (std::vector<double>{1, 2, 3}));
    // Stores and bands run in opposite directions: s4 feeds band 3, s5 band 2 and s6 band 1. Both
    // slices of a band must hold the whole slot, band number included.
    auto& eq = top->out.equaliser;
    using Band3 = testsupport::EqBandPeer<decltype(eq.band3)>;
    using Band2 = testsupport::EqBandPeer<decltype(eq.band2)>;
    using Band1 = testsupport::EqBandPeer<decltype(eq.band1)>;
    EXPECT_EQ(Band3::sliceA(eq.band3), ListStorePeer::slot(s.s4, k));
    EXPECT_EQ(Band3::sliceB(eq.band3), ListStorePeer::slot(s.s4, k));
    EXPECT_EQ(Band2::sliceA(eq.band2), ListStorePeer::slot(s.s5, k));
    EXPECT_EQ(Band2::sliceB(eq.band2), ListStorePeer::slot(s.s5, k));
    EXPECT_EQ(Band1::sliceA(eq.band1), ListStorePeer::slot(s.s6, k));
    EXPECT_EQ(Band1::sliceB(eq.band1), ListStorePeer::slot(s.s6, k));
    // The six position subpatchers: the twelve joined values.
    PRT::list joined;
    // The order of the stores fixes the order of the joined list: sources 1 and 2, then 3 and 4,
    // then 5 and 6. The casts give the braced list a single element type.
    for (VRB::ListStore* store : {static_cast<VRB::ListStore*>(&top->positionsOfSources12),
                                  static_cast<VRB::ListStore*>(&top->positionsOfSources34),
                                  static_cast<VRB::ListStore*>(&top->positionsOfSources56)}) {
        const PRT::list& part = ListStorePeer::slot(*store, k);
        for (std::uint64_t i = 0; i < part.size(); ++i)
            joined.push(part[i]);
    }
    ASSERT_EQ(joined.size(), 12u);
    // Every position subpatcher receives the full list of twelve, not just the values of its own
    // source.
    for (const auto& p : top->positions)
        EXPECT_EQ(testsupport::SourcePeer::positions(p), joined);
}

// Covers all four standard choices and both lite ones. The lambda turns a row's name into the test
// suffix, such as Std0.
INSTANTIATE_TEST_SUITE_P(
    Choices, SphereRecall,
    ::testing::Values(SphereRow{"Std0", 0, prtmain::Sphere_Std, 0, 1}, SphereRow{"Std1", 0, prtmain::Sphere_Std, 1, 2},
                      SphereRow{"Std2", 0, prtmain::Sphere_Std, 2, 3}, SphereRow{"Std3", 0, prtmain::Sphere_Std, 3, 4},
                      SphereRow{"Lite0", 1, prtmain::Sphere_Lite, 0, 2},
                      SphereRow{"Lite1", 1, prtmain::Sphere_Lite, 1, 3}),
    [](const ::testing::TestParamInfo<SphereRow>& testInfo) { return std::string(testInfo.param.name); });

// ---- spot values ----

struct Recalled : TopLevelFixture {
    void SetUp() override
    {
        TopLevelFixture::SetUp();
        top->prepareToProcess(48000, 512, false);
        // Selects the standard table; without it the Sphere_Std values set by the tests might stop
        // at their box and recall nothing.
        top->set_param_D_Sphere_debug_value(0);
    }
    // The sixteen cell targets of a matrix, inputs 0..7 to output 0, then to output 1.
    static std::vector<double> cells(const VRB::Matrix& m)
    {
        std::vector<double> targets;
        for (std::size_t out = 0; out < 2; ++out)
            for (std::size_t in = 0; in < 8; ++in)
                targets.push_back(MatrixPeer::cell(m, 2 * in + out).target);
        return targets;
    }
};

// The choices are taken in the order 1, 0, 3, 2, so each step is a change from the one before.
// Choice v reads slot v + 1 of the stores.
TEST_F(Recalled, SpotValuesOfTheSphereChoices)
{
    top->set_param_Sphere_Std_value(1);
    EXPECT_EQ(testsupport::DiffuserPeer::delayScale(top->preB)[0], 17);
    EXPECT_EQ(testsupport::DiffuserPeer::gainScale(top->preB)[0], 0);
    EXPECT_EQ(testsupport::DiffuserPeer::outputLevel(top->preB)[0], 1);

    top->set_param_Sphere_Std_value(0);
    auto& band2 = top->out.equaliser.band2;
    // The slot travels whole: the leading 2 is the band number that routes it, and it stays in the
    // slice as the first of the ten entries.
    EXPECT_EQ(testsupport::EqBandPeer<decltype(band2)>::sliceA(band2),
              (PRT::list{2, 2, 4, 500, -4.984252, 1, 4, 500, 0, 1}));

    top->set_param_Sphere_Std_value(3);
    // Entry 2 is input 2 to output 0 with gain 1; entry 8 starts the second output, so 0.530884
    // there belongs to input 0 and output 1.
    EXPECT_EQ(cells(top->matrixC),
              (std::vector<double>{0, 0, 1, 0.891251, 0.530884, 1, 0, 0, 0.530884, 1, 0, 0, 0, 0, 1, 0.891251}));

    top->set_param_Sphere_Std_value(2);
    // Entries 1 and 12 are input 1 to output 0 and input 4 to output 1, in other words cells 2 and
    // 9.
    EXPECT_EQ(cells(top->matrixA), (std::vector<double>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(Recalled, ContourThreeSetsTheExternalisationAndTheTopLevelStoreSendsNothing)
{
    top->set_param_Contour_Std_value(3);
    // [0, 1, 10000, 0.966051, 9, 0.45, 7000, 0.860994]: unmuted, direct gain 1,
    // diffuser cutoff, return gain, cross-feed time, mix and low-pass, wet gain.
    const auto& ext = top->out.ext;
    EXPECT_FALSE(ext.del.muted());
    EXPECT_EQ(testsupport::ExtPeer::directGain(ext), (std::array<double, 2>{1, 1}));
    // One cutoff from the slot is spread over all four damping filters.
    EXPECT_EQ(testsupport::BlurPeer::dampingCutoffs(ext.blur), (std::array<double, 4>{10000, 10000, 10000, 10000}));
    EXPECT_EQ(testsupport::ExtPeer::returnGain(ext), (std::array<double, 2>{0.966051, 0.966051}));
    EXPECT_EQ(testsupport::CrossDelayPeer::timeBoxes(ext.del), (std::array<double, 2>{9, 9}));
    EXPECT_EQ(testsupport::CrossDelayPeer::crossMix(ext.del), (std::array<double, 2>{0.45, 0.45}));
    EXPECT_EQ(testsupport::CrossDelayPeer::crossLowpass(ext.del), (std::array<double, 2>{7000, 7000}));
    EXPECT_EQ(testsupport::ExtPeer::wetGain(ext), (std::array<double, 2>{0.860994, 0.860994}));
    // A second recall shows that the settings follow the choice: the cutoff falls from 10000 to
    // 1000 and the return gain from 0.966051 to 0.105925.
    top->set_param_Contour_Std_value(0);
    EXPECT_EQ(testsupport::BlurPeer::dampingCutoffs(ext.blur)[0], 1000);
    EXPECT_EQ(testsupport::ExtPeer::returnGain(ext)[0], 0.105925);
    // The top-level "c" has six empty slots and an outlet bound to nothing.
    for (std::size_t k = 1; k <= 6; ++k)
        EXPECT_TRUE(ListStorePeer::slot(top->contourStore, k).empty()) << k;
    EXPECT_EQ(top->contourStore.listout.function, nullptr);
}

} // namespace

} // namespace recall_routing_test
