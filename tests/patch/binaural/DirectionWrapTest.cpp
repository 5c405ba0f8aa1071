// "modulo": the direction wrap of a source position subpatcher.
#include "patch/binaural/DirectionWrap.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <vector>

namespace direction_wrap_test {

namespace {

// Feeds azimuth and elevation sums into the wrap and checks the angles it sends. The table cases
// set the azimuth first and the elevation second, and both outlets write into one WrapResults, so
// the order of the calls is checked as well as the values. An elevation sum of 95 folds back to
// 180 - 95 = 85 and turns the azimuth by half a circle, 30 - 180 = -150. The standalone cases set
// one input again on a live instance and use fractional sums.
struct WrapCase {
    double azimuthSum, elevationSum, azimuth, elevation;
};

class DirectionWrap : public ::testing::TestWithParam<WrapCase> {};

// Records what "modulo" hands back: elevations and azimuths in call order.
struct WrapResults {
    std::vector<char> order;
    std::vector<double> elevations, azimuths;
};

void bindResults(VRB::PRTSubpatcher_695& modulo, WrapResults& r)
{
    modulo.elevationOut.bind(&r, [](void* t, PRT::MillisecondsTime, double e) {
        static_cast<WrapResults*>(t)->order.push_back('e');
        static_cast<WrapResults*>(t)->elevations.push_back(e);
    });
    modulo.azimuthOut.bind(&r, [](void* t, PRT::MillisecondsTime, double a) {
        static_cast<WrapResults*>(t)->order.push_back('a');
        static_cast<WrapResults*>(t)->azimuths.push_back(a);
    });
}

TEST_P(DirectionWrap, GivenPairs)
{
    const WrapCase c = GetParam();
    VRB::PRTSubpatcher_695 modulo;
    modulo.initialize();
    WrapResults r;
    bindResults(modulo, r);
    modulo.azimuth_in1_set(c.azimuthSum);
    modulo.elevation_in1_set(c.elevationSum);
    // The elevation comes first and is always followed by an azimuth.
    ASSERT_EQ(r.order, (std::vector<char>{'a', 'e', 'a'}));
    // The first azimuth went out before the elevation was set, so only the last one can hold this
    // case's half turn.
    EXPECT_EQ(r.azimuths.back(), c.azimuth);
    EXPECT_EQ(r.elevations.back(), c.elevation);
}

// The azimuths fit a remainder taken after a shift by 180: 700 + 180 = 880 leaves 160, and 160 -
// 180 = -20. A negative shifted sum gets 180 added instead: -700 + 180 = -520 leaves -160, which
// gives 20. That is why 180 gives -180 but -540 gives 180.
INSTANTIATE_TEST_SUITE_P(Table, DirectionWrap,
                         ::testing::Values(WrapCase{190, 0, -170, 0}, WrapCase{180, 0, -180, 0},
                                           WrapCase{-540, 0, 180, 0}, WrapCase{30, 90, 30, 90},
                                           WrapCase{30, 95, -150, 85}, WrapCase{30, 270, -150, -90},
                                           WrapCase{30, 300, 30, -60}, WrapCase{30, 5, 30, 5},
                                           WrapCase{-180, 0, -180, 0}, WrapCase{-181, 0, 179, 0},
                                           WrapCase{30.5, 0, 30.5, 0}, WrapCase{390, 0, 30, 0},
                                           WrapCase{700, 0, -20, 0}, WrapCase{-700, 0, 20, 0}, WrapCase{-360, 0, 0, 0},
                                           WrapCase{0, -97, -180, -83}, WrapCase{0, 600, 0, 180}));

TEST(DirectionWrapAlone, ElevationChangeReusesTheStoredAzimuth)
{
    VRB::PRTSubpatcher_695 modulo;
    modulo.initialize();
    WrapResults r;
    bindResults(modulo, r);
    modulo.azimuth_in1_set(30);
    modulo.elevation_in1_set(5);
    // No azimuth is set again, so the -150 below comes from the stored 30 and the new turn of
    // -180.
    modulo.elevation_in1_set(95);
    EXPECT_EQ(r.azimuths.back(), -150);
    EXPECT_EQ(r.elevations.back(), 85);
    EXPECT_EQ(testsupport::WrapPeer::turn(modulo), -180);
}

TEST(DirectionWrapAlone, FractionalSumsBeyondTwoTurnsWrapLikeWholeOnes)
{
    VRB::PRTSubpatcher_695 modulo;
    modulo.initialize();
    WrapResults r;
    bindResults(modulo, r);
    modulo.azimuth_in1_set(1000.5); // 1180.5 after the half-turn shift: general remainder path
    EXPECT_NEAR(r.azimuths.back(), 1000.5 - 1080, 1e-9);
    // A divisor of 0 gives 0, where std::fmod would give NaN. Otherwise the sign follows the
    // dividend, so -7 leaves -1 and not 2.
    EXPECT_EQ(VRB::safeRemainder(7, 0), 0);
    EXPECT_EQ(VRB::safeRemainder(-7, 3), -1);
}

} // namespace

} // namespace direction_wrap_test
