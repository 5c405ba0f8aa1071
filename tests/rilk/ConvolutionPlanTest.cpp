// The binaural engine's partitioned convolution plan: the transform size and
// partitions with the fewest operations per hop (ten transforms of M log2 M
// and 12 x K x (M/2+1) products), worked out by hand below.

#include "rilk/ConvolutionPlan.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace convolution_plan_test {

namespace {

TEST(ConvolutionPlan, PicksTheSizeAndPartitionsWithTheLeastWork)
{
    struct Case {
        const char* name;
        std::size_t hop, taps;
        std::size_t size, partitionHops, partitionLength, partitions, slots;
    };
    const Case cases[] = {
        // M = 512 holds 256 + 140 - 1 samples: one partition.
        {"48 kHz, B 512", 256, 140, 512, 1, 256, 1, 1},
        // M = 64: 3840 + 12 x 18 x 33 = 10968 units; M = 128 (partitions of
        // 96): 8960 + 12 x 6 x 65 = 13640; M = 256: 20480 + 12 x 3 x 129.
        {"192 kHz, B 64", 32, 558, 64, 1, 32, 18, 18},
        // M = 64: 3840 + 12 x 5 x 33 = 5820; M = 128: 8960 + 12 x 2 x 65.
        {"48 kHz, B 64", 32, 140, 64, 1, 32, 5, 5},
        // M = 256: 20480 + 12 x 3 x 129 = 25124; M = 512: 46080 + 12 x 257.
        {"B 256, 279 taps", 128, 279, 256, 1, 128, 3, 3},
        {"B 2048, 8 taps", 1024, 8, 2048, 1, 1024, 1, 1},
        // M = 2: 20 + 12 x 558 x 2 = 13412; 4 (3 taps): 80 + 12 x 186 x 3 =
        // 6776; 8 (7 taps): 240 + 12 x 80 x 5 = 5040; 16 (15 taps): 640 +
        // 12 x 38 x 9 = 4744; 32 (31 taps): 1600 + 12 x 18 x 17 = 5272.
        {"B 2, 558 taps", 1, 558, 16, 15, 15, 38, 37 * 15 + 1},
        // M = 2: 20 + 12 x 8 x 2 = 212; 4: 80 + 12 x 3 x 3 = 188; 8: 240 +
        // 12 x 2 x 5 = 360.
        {"B 2, 8 taps", 1, 8, 4, 3, 3, 3, 7},
        {"a hop of 0 counts as 1", 0, 8, 4, 3, 3, 3, 7},
        // M = 128 holds floor(128 / 48) - 1 = 1 hop: partitions of 48 taps.
        {"B 96, not a power of two", 48, 8, 128, 1, 48, 1, 1},
        // M = 128: 8960 + 12 x 6 x 65 = 13640; M = 256 (partitions of
        // floor(256 / 48) - 1 = 4 hops, 192 taps): 20480 + 12 x 2 x 129 =
        // 23576.
        {"B 96, 279 taps", 48, 279, 128, 1, 48, 6, 6},
        // M = 8 (1 hop of 3): 240 + 12 x 186 x 5 = 11400; 16 (floor(16 / 3)
        // - 1 = 4 hops, 12 taps): 640 + 12 x 47 x 9 = 5716; 32 (9 hops, 27
        // taps): 1600 + 12 x 21 x 17 = 5884.
        {"B 6, 558 taps", 3, 558, 16, 4, 12, 47, 46 * 4 + 1},
        {"no taps", 32, 0, 64, 1, 32, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rilk::ConvolutionPlan plan = rilk::planConvolution(c.hop, c.taps);
        EXPECT_EQ(plan.size, c.size);
        EXPECT_EQ(plan.partitionHops, c.partitionHops);
        EXPECT_EQ(plan.partitionLength, c.partitionLength);
        EXPECT_EQ(plan.partitions, c.partitions);
        EXPECT_EQ(plan.slots(), c.slots);
    }
}

} // namespace

} // namespace convolution_plan_test
