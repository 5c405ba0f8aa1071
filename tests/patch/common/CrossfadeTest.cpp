// The linear crossfade of the wet/dry and Bypass paths.
#include "patch/common/Crossfade.h"

#include <gtest/gtest.h>

namespace crossfade_test {

namespace {

TEST(Crossfade, WeighsWetAndDryByTheControl)
{
    EXPECT_EQ(VRB::crossfade(0, 2, 3), 2);
    EXPECT_EQ(VRB::crossfade(1, 2, 3), 3);
    EXPECT_EQ(VRB::crossfade(0.25, 4, 8), 5);
    EXPECT_EQ(VRB::crossfade(-3, 2, 3), 2);
    EXPECT_EQ(VRB::crossfade(7, 2, 3), 3);
}

} // namespace

} // namespace crossfade_test
