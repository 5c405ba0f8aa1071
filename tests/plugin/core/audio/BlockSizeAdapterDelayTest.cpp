// How far the block adapter's output trails its input, measured with a patch
// that passes its input through unchanged, against the latency the plug-in
// reports for the same block sizes.

#include "plugin/core/audio/BlockSizeAdapter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace block_size_adapter_delay_test {

namespace {

// Outputs 1 and 3 carry input 1, outputs 2 and 4 input 2, sample for sample.
struct PassThroughPatch final : QV::BlockProcessor
{
    int blocks = 0;

    void prepareBlockProcessing(double, int) override {}

    void processBlock(const float* const* in, int numIn, float* const* out, int numOut, int n) noexcept override
    {
        ++blocks;
        for (int c = 0; c < numOut; ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] = c % 2 < numIn ? in[c % 2][i] : 0.0f;
    }
};

// Feeds `input` (channel 1; channel 2 carries its negation) through the
// adapter in host blocks of the given lengths, used in place the way the
// processor does; gives the four output streams one after the other.
std::vector<std::vector<float>> runThrough(QV::BlockSizeAdapter& adapter, const std::vector<float>& input,
                                           const std::vector<int>& blockLengths)
{
    std::vector<std::vector<float>> out(4);
    std::size_t start = 0;
    for (int n : blockLengths) {
        std::vector<std::vector<float>> block(4, std::vector<float>(static_cast<std::size_t>(n), 99.0f));
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            block[0][i] = input[start + i];
            block[1][i] = -input[start + i];
        }
        float* channels[4] = {block[0].data(), block[1].data(), block[2].data(), block[3].data()};
        adapter.processHostBlock(channels, 4, channels, 4, n);
        for (std::size_t c = 0; c < 4; ++c)
            out[c].insert(out[c].end(), block[c].begin(), block[c].end());
        start += static_cast<std::size_t>(n);
    }
    return out;
}

TEST(BlockSizeAdapterDelay, AnImpulseComesOutExactlyTheReportedAdapterLatencyLater)
{
    // The adapter's delay is P - gcd(B, P): 512 - 32, 512 - 4, 0 (B = P) and
    // 1024 - 8. The reported latency at 48 kHz adds the patch's own part,
    // here round(0.5 B + 0.001 * 48000 + 0.25) + 2: 290, 300, 306 and 550.
    constexpr QV::PatchLatency patchDelay{.perHostSample = 0.5, .perHertz = 0.001, .offset = 0.25, .addedSamples = 2};
    const struct
    {
        int host, internal, adapterDelay, reported;
    } cases[] = {
        {480, 512, 480, 770},
        {500, 512, 508, 808},
        {512, 512, 0, 306},
        {1000, 1024, 1016, 1566},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "host blocks of " << k.host);
        PassThroughPatch patch;
        QV::BlockSizeAdapter adapter;
        adapter.setBlockProcessor(&patch);
        adapter.prepare(48000.0, k.host);
        ASSERT_EQ(adapter.getInternalBlockSize(), k.internal);

        // Impulses at several phases of the host and internal blocks; each
        // must come out the same number of samples later.
        const int blocks = 12 * k.internal / k.host + 8;
        std::vector<float> input(static_cast<std::size_t>(blocks * k.host), 0.0f);
        const std::vector<int> at = {0, 1, k.host - 1, k.host + 7, 3 * k.internal + 5, 7 * k.internal - 3};
        for (std::size_t j = 0; j < at.size(); ++j)
            input[static_cast<std::size_t>(at[j])] = static_cast<float>(j + 1);
        const auto out = runThrough(adapter, input, std::vector<int>(static_cast<std::size_t>(blocks), k.host));

        for (std::size_t c = 0; c < 4; ++c) {
            const float sign = c % 2 == 0 ? 1.0f : -1.0f;
            std::vector<int> seen;
            for (std::size_t t = 0; t < out[c].size(); ++t)
                if (out[c][t] != 0.0f) {
                    ASSERT_LT(seen.size(), at.size()) << "channel " << c << " sample " << t;
                    EXPECT_EQ(out[c][t], sign * static_cast<float>(seen.size() + 1)) << "channel " << c;
                    seen.push_back(static_cast<int>(t));
                }
            ASSERT_EQ(seen.size(), at.size()) << "channel " << c;
            for (std::size_t j = 0; j < at.size(); ++j)
                EXPECT_EQ(seen[j] - at[j], k.adapterDelay) << "channel " << c << ", impulse " << j;
        }

        EXPECT_EQ(QV::outputPrimingFor(k.host, k.internal), k.adapterDelay);
        const int reported = QV::latencySamplesFor(patchDelay, 48000.0, k.host, k.internal);
        EXPECT_EQ(reported, k.reported);
        // The adapter's share of the report is the delay just measured.
        EXPECT_EQ(reported - QV::latencySamplesFor(patchDelay, 48000.0, k.host, k.host), k.adapterDelay);
    }
}

TEST(BlockSizeAdapterDelay, AFullBlockWhileOutputIsBufferedKeepsEverySample)
{
    // At P = 512 a host sends 256, 256, then full blocks. After the two short
    // blocks the input FIFO is empty but 256 processed samples still wait in
    // the output FIFO, so the full blocks must go through the FIFOs too: the
    // output is the input 256 samples later, nothing lost or repeated.
    const std::vector<int> lengths = {256, 256, 512, 512, 512, 256, 512, 256, 512};
    std::size_t total = 0;
    for (int n : lengths)
        total += static_cast<std::size_t>(n);
    std::vector<float> input(total);
    for (std::size_t t = 0; t < total; ++t)
        input[t] = static_cast<float>(t + 1);

    PassThroughPatch patch;
    QV::BlockSizeAdapter adapter;
    adapter.setBlockProcessor(&patch);
    adapter.prepare(48000.0, 512);
    patch.blocks = 0;
    const auto out = runThrough(adapter, input, lengths);

    for (std::size_t c = 0; c < 4; ++c) {
        const float sign = c % 2 == 0 ? 1.0f : -1.0f;
        for (std::size_t t = 0; t < total; ++t) {
            const float expected = t < 256 ? 0.0f : sign * input[t - 256];
            ASSERT_EQ(out[c][t], expected) << "channel " << c << " sample " << t;
        }
    }
    EXPECT_EQ(patch.blocks, static_cast<int>(total / 512));
}

} // namespace

} // namespace block_size_adapter_delay_test
