/*
 * Checks the adapter that lets a patch work in power-of-two blocks whatever block length the host
 * sends, and the FIFO it buffers with. Several tests compare two runs over one input stream:
 * runAdapter() sends it through the adapter in host blocks, while reference() gives it straight to
 * a fresh patch in internal blocks. The adapter's output must then be the reference, sample for
 * sample, behind a known number of zeros. Because the patch carries state from block to block, a
 * lost, repeated or reordered sample also changes what follows it. The last tests exercise the
 * FIFO alone.
 */
#include "plugin/core/audio/BlockSizeAdapter.h"

#include "testsupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

namespace block_size_adapter_test {

namespace {

// A stateful stand-in for the patch: per input channel a one-pole filter plus
// a per-channel offset, so its output is never 0, never equal to its input
// and depends on the blocks before. Outputs 3 and 4 carry the difference and
// the sum of the two inputs. Records how it was called.
struct FilterPatch final : QV::BlockProcessor
{
    double preparedRate = 0.0;
    int preparedBlock = 0;
    int prepareCalls = 0;
    // Includes the blocks of the warm-up in prepare(), so a test that wants only its own blocks
    // clears or saves this count first.
    int blocks = 0;
    std::vector<int> frameCounts;
    // Compared with a host block's pointer, this tells whether the patch ran directly on the
    // host's buffer or on FIFO storage.
    const float* lastInput0 = nullptr;
    double state[2] = {0.0, 0.0};

    void prepareBlockProcessing(double sampleRate, int blockSize) override
    {
        preparedRate = sampleRate;
        preparedBlock = blockSize;
        ++prepareCalls;
        frameCounts.reserve(4096);
    }

    void processBlock(const float* const* in, int numIn, float* const* out, int numOut, int n) noexcept override
    {
        ++blocks;
        // Recording stops at the capacity reserved in prepareBlockProcessing(), so push_back()
        // never has to allocate here; ProcessingAllocatesNothingAfterPrepare would count it.
        if (frameCounts.size() < frameCounts.capacity())
            frameCounts.push_back(n);
        lastInput0 = numIn > 0 ? in[0] : nullptr;
        for (int i = 0; i < n; ++i) {
            // Both inputs are read and all of y is computed before the first write, because in and
            // out may be the same buffers. From a zero state, an input of 1 and then 0 on the
            // first channel gives 11 and then 10.75 on the first output.
            const float a = numIn > 0 ? in[0][i] : 0.0f;
            const float b = numIn > 1 ? in[1][i] : 0.0f;
            state[0] = 0.75 * state[0] + a;
            state[1] = 0.5 * state[1] + b;
            const float y[4] = {static_cast<float>(state[0]) + 10.0f, static_cast<float>(state[1]) + 20.0f,
                                a - b + 30.0f, a + b + 40.0f};
            for (int c = 0; c < numOut && c < 4; ++c)
                out[c][i] = y[c];
        }
    }
};

// A deterministic input that is never 0.
float inputSample(int channel, long t)
{
    // t counts samples of the whole stream, not of one block, so the same stream can be cut into
    // blocks of different lengths and still match. The second channel runs at twice the frequency
    // with the opposite offset: at t = 0 the two give 0.25 and -0.25.
    return 0.5f * std::sin(0.01f * static_cast<float>(t) * (channel + 1)) + (channel == 0 ? 0.25f : -0.25f);
}

// Four channels of one host block, used in place as input and output the way
// the processor does.
struct Block
{
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
    // ptrs point into this object's own vectors. A copied Block would still point at the
    // original's samples, and resizing data would leave the pointers dangling, so tests that need
    // a snapshot copy data alone.
    explicit Block(int n) : data(4, std::vector<float>(static_cast<size_t>(n))), ptrs(4)
    {
        for (int c = 0; c < 4; ++c)
            ptrs[static_cast<size_t>(c)] = data[static_cast<size_t>(c)].data();
    }
    void fill(long start, int n)
    {
        // n may be smaller than the block but not larger; samples from n on keep their old values.
        // The two output-only channels get 99, a value that shows up in a comparison if the
        // adapter leaves them unwritten.
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                data[static_cast<size_t>(c)][static_cast<size_t>(i)] = c < 2 ? inputSample(c, start + i) : 99.0f;
    }
};

// Runs `blocks` host blocks of `hostBlock` samples through an adapter
// prepared at (48000, prepared); gives the 4 output streams.
std::vector<std::vector<float>> runAdapter(FilterPatch& patch, int prepared, int hostBlock, int blocks)
{
    QV::BlockSizeAdapter adapter;
    adapter.setBlockProcessor(&patch);
    adapter.prepare(48000.0, prepared);
    // Assignment keeps the object at its address, so the adapter's pointer stays valid while the
    // counters and filter state return to zero. The run then starts from the same state as the
    // patch in reference().
    patch = FilterPatch{}; // forget the warm-up

    std::vector<std::vector<float>> out(4);
    Block block(hostBlock);
    for (int b = 0; b < blocks; ++b) {
        block.fill(static_cast<long>(b) * hostBlock, hostBlock);
        adapter.processHostBlock(block.ptrs.data(), 4, block.ptrs.data(), 4, hostBlock);
        for (int c = 0; c < 4; ++c)
            out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(),
                                               block.data[static_cast<size_t>(c)].begin(),
                                               block.data[static_cast<size_t>(c)].end());
    }
    return out;
}

// The patch's output for the same input stream run directly in blocks of p.
std::vector<std::vector<float>> reference(int p, long total)
{
    FilterPatch patch;
    std::vector<std::vector<float>> out(4);
    Block block(p);
    // Runs whole blocks until total is covered, so the result can be longer than asked: 96000
    // samples at p = 512 take 188 blocks, which is 96256 samples. A caller whose total is no
    // multiple of p compares only up to the length of its own output.
    for (long start = 0; start < total; start += p) {
        block.fill(start, p);
        patch.processBlock(block.ptrs.data(), 2, block.ptrs.data(), 4, p);
        for (int c = 0; c < 4; ++c)
            out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(),
                                               block.data[static_cast<size_t>(c)].begin(),
                                               block.data[static_cast<size_t>(c)].end());
    }
    return out;
}

// At least two samples: the renderer convolves in halves of a block, and a
// block of one would leave the wet signal silent.
TEST(BlockSizeAdapter, InternalBlockSizeIsTheNextPowerOfTwoAndAtLeastTwo)
{
    // Sizes of zero or less give 0, meaning no blocks at all. A power of two maps to itself and
    // one sample more moves up to the next: 512 stays 512, 513 becomes 1024.
    const struct
    {
        int host, internal;
    } cases[] = {
        {0, 0},     {-5, 0},    {1, 2},     {2, 2},      {3, 4},       {64, 64},
        {441, 512}, {480, 512}, {512, 512}, {513, 1024}, {1000, 1024}, {4096, 4096},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV::internalBlockSizeFor(c.host), c.internal) << c.host;
}

TEST(BlockSizeAdapter, LatencyFollowsTheFormulaWithThePatchsConstants)
{
    // The patch's part: round(0.25 B + 0.001 fs + 7.5) + 3, 2 less at 44.1 kHz;
    // then the adapter's delay P - gcd(B, P) when B < P.
    constexpr QV::PatchLatency patch{.perHostSample = 0.25,
                                     .perHertz = 0.001,
                                     .offset = 7.5,
                                     .addedSamples = 3,
                                     .correctedRate = 44100,
                                     .rateCorrection = -2};
    // Only an offset and whole samples: a negative sum rounds away from zero.
    constexpr QV::PatchLatency negative{.offset = -2.5, .addedSamples = 1};
    const struct
    {
        const QV::PatchLatency& patch;
        double rate;
        int host;
        int expected;
    } cases[] = {
        {patch, 48000.0, 512, 187},   // 128 + 48 + 7.5 = 183.5 -> 184, + 3
        {patch, 48000.0, 256, 123},   // 64 + 48 + 7.5 = 119.5 -> 120, + 3
        {patch, 96000.0, 512, 235},   // 128 + 96 + 7.5 = 231.5 -> 232, + 3
        {patch, 44100.0, 512, 181},   // 128 + 44.1 + 7.5 = 179.6 -> 180, + 3 - 2
        {patch, 44100.9, 512, 181},   // 179.6009 -> 180, + 3, and 44100 Hz once truncated: - 2
        {patch, 48000.0, 480, 659},   // 120 + 48 + 7.5 = 175.5 -> 176, + 3, + 512 - 32
        {patch, 48000.0, 1000, 1325}, // 250 + 48 + 7.5 = 305.5 -> 306, + 3, + 1024 - 8
        {patch, 48000.0, 1, 60},      // 0.25 + 48 + 7.5 = 55.75 -> 56, + 3, + 2 - 1
        {patch, 0.0, 0, 11},          // 7.5 -> 8, + 3; no blocks, no adapter delay
        {negative, 48000.0, 512, -2}, // -2.5 -> -3, + 1
    };
    // Each row names only the rate and the host size; the internal size follows from the latter.
    // For 480 it is 512, and gcd(480, 512) = 32 gives the 480 samples added in that row.
    for (const auto& c : cases)
        EXPECT_EQ(QV::latencySamplesFor(c.patch, c.rate, c.host, QV::internalBlockSizeFor(c.host)), c.expected)
            << c.rate << " Hz, block " << c.host;
}

TEST(BlockSizeAdapter, PrepareSizesFifosPreparesThePatchAndWarmsUp)
{
    const struct
    {
        double rate;
        int host;
        int internal;
        int warmUpBlocks;
    } cases[] = {
        {48000.0, 512, 512, 94},
        {44100.0, 512, 512, 87},
        {48000.0, 480, 512, 100},
    };
    for (const auto& c : cases) {
        FilterPatch patch;
        QV::BlockSizeAdapter adapter;
        adapter.setBlockProcessor(&patch);
        // True reports that the adapter was set up anew and the warm-up has run. The unchanged
        // case, which returns false, has its own test below.
        EXPECT_TRUE(adapter.prepare(c.rate, c.host));
        EXPECT_EQ(adapter.getInternalBlockSize(), c.internal);
        EXPECT_EQ(adapter.getHostBlockSize(), c.host);
        EXPECT_EQ(patch.preparedRate, c.rate);
        EXPECT_EQ(patch.preparedBlock, c.internal);
        EXPECT_EQ(adapter.getInputFifo().getNumChannels(), 2);
        EXPECT_EQ(adapter.getInputFifo().getCapacity(), c.internal);
        EXPECT_EQ(adapter.getOutputFifo().getNumChannels(), 4);
        EXPECT_EQ(adapter.getOutputFifo().getCapacity(), c.internal);
        // ceil(rate / host) warm-up blocks of host samples; each patch block
        // takes `internal` of them.
        const long warmUpSamples = static_cast<long>(c.warmUpBlocks) * c.host;
        // The division drops an unfinished block: at 480, 100 warm-up blocks are 48000 samples,
        // which make 93 patch blocks and leave 384 samples over. Those must be discarded, which
        // the empty input FIFO confirms.
        EXPECT_EQ(patch.blocks, warmUpSamples / c.internal) << c.rate << " " << c.host;
        // The first block after prepare starts with an empty input FIFO and
        // the output FIFO primed with P - gcd(B, P) zeros ending at its end.
        const int priming = c.host == c.internal ? 0 : c.internal - std::gcd(c.host, c.internal);
        EXPECT_EQ(adapter.getInputFifo().getCount(), 0);
        EXPECT_EQ(adapter.getOutputFifo().getCount(), priming);
        // The zeros sit at the end of the storage, so reading starts where they begin: 512 - 480 =
        // 32 for a host size of 480. The outer remainder turns 512 into 0 when there is no
        // priming.
        EXPECT_EQ(adapter.getOutputFifo().getPosition(), (c.internal - priming) % c.internal);
        EXPECT_EQ(adapter.getBlockCount(), 0);
    }
}

TEST(BlockSizeAdapter, UnchangedPrepareRunsNoWarmUpButRestartsTheBlockCounter)
{
    FilterPatch patch;
    QV::BlockSizeAdapter adapter;
    adapter.setBlockProcessor(&patch);
    ASSERT_TRUE(adapter.prepare(48000.0, 480));
    Block block(480);
    block.fill(0, 480);
    adapter.processHostBlock(block.ptrs.data(), 4, block.ptrs.data(), 4, 480);
    // This counter follows calls from the host, not patch blocks: 480 samples are too few for a
    // patch block of 512, yet the count is already 1.
    ASSERT_EQ(adapter.getBlockCount(), 1);
    const int blocksBefore = patch.blocks;

    // Repeating the same rate and size must not disturb running audio: no second warm-up, no call
    // to the patch, and buffered samples stay. Only the host block counter goes back to 0.
    EXPECT_FALSE(adapter.prepare(48000.0, 480));
    EXPECT_EQ(patch.blocks, blocksBefore);
    EXPECT_EQ(patch.prepareCalls, 1);
    EXPECT_EQ(adapter.getBlockCount(), 0);
    EXPECT_EQ(adapter.getInputFifo().getCount(), 480); // left as it was

    // A new rate alone is enough for a full set-up, although both block sizes stay the same. The
    // 480 samples still buffered are dropped with it.
    EXPECT_TRUE(adapter.prepare(44100.0, 480));
    EXPECT_EQ(patch.prepareCalls, 2);
    EXPECT_EQ(patch.preparedRate, 44100.0);
    EXPECT_GT(patch.blocks, blocksBefore);
    EXPECT_EQ(adapter.getInputFifo().getCount(), 0);
}

TEST(BlockSizeAdapter, EqualBlockSizesGoDirectAndEqualThePatchOutput)
{
    FilterPatch patch;
    const auto out = runAdapter(patch, 512, 512, 20);
    const auto ref = reference(512, 512L * 20);
    // Exactly one patch block per host block; the warm-up is not in this count because
    // runAdapter() resets the patch after prepare().
    EXPECT_EQ(patch.blocks, 20);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(out[static_cast<size_t>(c)], ref[static_cast<size_t>(c)]) << "channel " << c;
}

TEST(BlockSizeAdapter, ShorterBlocksAreDelayedByOneHostBlockWithoutGaps)
{
    const int b = 480, p = 512, blocks = 200;
    FilterPatch patch;
    const auto out = runAdapter(patch, b, b, blocks);
    const auto ref = reference(p, static_cast<long>(b) * blocks);

    // 480 * 200 = 96000 samples hold 187 full blocks of 512; the remaining 256 samples stay in the
    // input FIFO.
    EXPECT_EQ(patch.blocks, b * blocks / p); // once per 512 input samples
    for (int c = 0; c < 4; ++c) {
        const auto& o = out[static_cast<size_t>(c)];
        // The delay is 512 - gcd(480, 512) = 480, which happens to be one host block. That is no
        // general rule: a host size of 441 is delayed by 511 samples.
        for (int t = 0; t < b; ++t)
            ASSERT_EQ(o[static_cast<size_t>(t)], 0.0f) << "channel " << c << " sample " << t;
        for (size_t t = static_cast<size_t>(b); t < o.size(); ++t)
            ASSERT_EQ(o[t], ref[static_cast<size_t>(c)][t - static_cast<size_t>(b)])
                << "channel " << c << " sample " << t;
    }
}

TEST(BlockSizeAdapter, SamplesThatCannotBeServedAreSilenceNotDryInput)
{
    // With host blocks that do not divide the internal block the output FIFO
    // runs dry now and then before the input FIFO fills: those samples are
    // zeros, never the input in place. Hosts may also send blocks shorter than
    // they announced; the input must then survive being used in place while
    // the output FIFO still has more to give than the input FIFO can take.
    const struct
    {
        // The internal size and the priming follow the announced size, not the one sent. With 1024
        // announced there is no priming, so blocks of 441 find the output FIFO empty until 1024
        // input samples have come in.
        int announced, host, blocks;
    } cases[] = {{441, 441, 300}, {1024, 441, 300}, {1024, 1000, 300}, {512, 100, 600}, {1024, 1, 5000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "announced " << k.announced << ", host " << k.host);
        const int p = QV::internalBlockSizeFor(k.announced);
        FilterPatch patch;
        const auto out = runAdapter(patch, k.announced, k.host, k.blocks);
        const auto ref = reference(p, static_cast<long>(k.host) * k.blocks);

        for (int c = 0; c < 4; ++c) {
            const auto& o = out[static_cast<size_t>(c)];
            const auto& r = ref[static_cast<size_t>(c)];
            for (int t = 0; t < std::min(k.host, p); ++t)
                ASSERT_EQ(o[static_cast<size_t>(t)], 0.0f);

            // The output is the patch's output in order, with runs of zeros
            // where nothing could be served.
            size_t next = 0;
            // next is the first patch sample not yet seen. Each output sample must either be that
            // one or be 0, so an output of 0, 0, r0, r1, 0, r2 passes with next at 3. Dry input or
            // a repeated sample fits neither case. This works because the patch never outputs 0
            // itself.
            for (size_t t = 0; t < o.size(); ++t) {
                if (next < r.size() && o[t] == r[next])
                    ++next;
                else
                    ASSERT_EQ(o[t], 0.0f) << "channel " << c << " sample " << t;
            }
            // Without a lower bound an output of nothing but zeros would pass. Fewer than two
            // internal blocks may be missing: of 5000 samples at p = 1024, more than 2952 must
            // have been served.
            EXPECT_GT(next, o.size() - static_cast<size_t>(p) * 2);
        }
    }
}

TEST(BlockSizeAdapter, AnnouncedBlocksAreServedAtAConstantDelayWithoutGaps)
{
    const struct
    {
        // The priming is P - gcd(B, P): 1000 gives 1024 - 8 = 1016, 100 gives 128 - 4 = 124, and 1
        // gives 2 - 1 = 1. Where B equals P it is 0.
        int host, priming;
    } cases[] = {{512, 0}, {480, 480}, {441, 511}, {256, 0}, {1000, 1016}, {100, 124}, {384, 384}, {1, 1}, {3, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "host " << k.host);
        const int p = QV::internalBlockSizeFor(k.host);
        EXPECT_EQ(QV::outputPrimingFor(k.host, p), k.priming);
        // Enough host blocks for more than forty internal ones. At 441 that is 46 + 10 = 56
        // blocks, or 24696 samples, which lets a drift between the two sizes show up as a gap.
        const int blocks = 40 * p / k.host + 10;
        FilterPatch patch;
        const auto out = runAdapter(patch, k.host, k.host, blocks);
        const auto ref = reference(p, static_cast<long>(k.host) * blocks);
        for (int c = 0; c < 4; ++c) {
            const auto& o = out[static_cast<size_t>(c)];
            for (size_t t = 0; t < o.size(); ++t) {
                // After the priming zeros no further zero is allowed, unlike in the test above: a
                // host that keeps to its announced size gets the reference at one fixed delay.
                const float expected = t < static_cast<size_t>(k.priming)
                                           ? 0.0f
                                           : ref[static_cast<size_t>(c)][t - static_cast<size_t>(k.priming)];
                ASSERT_EQ(o[t], expected) << "channel " << c << " sample " << t;
            }
        }
    }
}

TEST(BlockSizeAdapter, AFullBlockWhileInputIsBufferedTakesTheBufferedPath)
{
    FilterPatch patch;
    QV::BlockSizeAdapter adapter;
    adapter.setBlockProcessor(&patch);
    adapter.prepare(48000.0, 512);
    // Clears only the count and not the filter state. The comparison with a fresh patch at the end
    // therefore also needs a warm-up that leaves the state at zero, as silence does.
    patch.blocks = 0;

    Block shortBlock(100);
    shortBlock.fill(0, 100);
    adapter.processHostBlock(shortBlock.ptrs.data(), 4, shortBlock.ptrs.data(), 4, 100);
    EXPECT_EQ(patch.blocks, 0);

    Block full(512);
    full.fill(100, 512);
    // The first 412 samples complete the 100 already buffered to one patch block. Running the host
    // block directly would put its samples ahead of those 100.
    adapter.processHostBlock(full.ptrs.data(), 4, full.ptrs.data(), 4, 512);
    EXPECT_EQ(patch.blocks, 1);
    EXPECT_NE(patch.lastInput0, full.ptrs[0]); // ran on the FIFO, not on the host block
    // The block's last 100 samples wait for the next patch block; the output
    // is the patch's first block, 100 samples behind the input.
    EXPECT_EQ(adapter.getInputFifo().getCount(), 100);
    // Equal block sizes mean no priming, so the 512 samples the patch has just produced are all
    // handed out at once.
    EXPECT_EQ(adapter.getOutputFifo().getCount(), 0);
    const auto ref = reference(512, 512);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(full.data[static_cast<size_t>(c)], ref[static_cast<size_t>(c)]) << "channel " << c;
}

TEST(BlockSizeAdapter, AnEmptyHostBlockTouchesNothing)
{
    FilterPatch patch;
    QV::BlockSizeAdapter adapter;
    adapter.setBlockProcessor(&patch);
    adapter.prepare(48000.0, 480);
    Block block(480);
    block.fill(0, 480);
    // Leaves 300 samples in the input FIFO and a block count of 1, so that a reset or a further
    // write by the empty calls would be noticed.
    adapter.processHostBlock(block.ptrs.data(), 4, block.ptrs.data(), 4, 300);
    const int blocks = patch.blocks, count = adapter.getBlockCount();
    const int inCount = adapter.getInputFifo().getCount();

    block.fill(1000, 480);
    const auto before = block.data;
    // A length of zero and a negative one are treated alike: the call still returns true, but the
    // audio, both counters and the input FIFO stay as they were.
    for (int n : {0, -1}) {
        EXPECT_TRUE(adapter.processHostBlock(block.ptrs.data(), 4, block.ptrs.data(), 4, n));
        EXPECT_EQ(block.data, before);
        EXPECT_EQ(patch.blocks, blocks);
        EXPECT_EQ(adapter.getBlockCount(), count);
        EXPECT_EQ(adapter.getInputFifo().getCount(), inCount);
    }
}

TEST(BlockSizeAdapter, LongerBlocksAreTakenInPiecesOfTheAnnouncedSize)
{
    const struct
    {
        int announced;
        int longBlock;
    } cases[] = {{480, 960}, {480, 1000}, {512, 1536}, {512, 700}};
    for (const auto& c : cases) {
        // One long block must give what the same samples give in pieces of
        // the announced size.
        FilterPatch whole, pieces;
        // Each adapter needs a patch of its own, since the filter state depends on every sample
        // seen before. Both go through the same warm-up, so they start out equal and their block
        // counts can be compared directly.
        QV::BlockSizeAdapter a, b;
        a.setBlockProcessor(&whole);
        b.setBlockProcessor(&pieces);
        a.prepare(48000.0, c.announced);
        b.prepare(48000.0, c.announced);

        Block longBlock(c.longBlock);
        longBlock.fill(0, c.longBlock);
        a.processHostBlock(longBlock.ptrs.data(), 4, longBlock.ptrs.data(), 4, c.longBlock);

        Block pieceBlock(c.announced);
        std::vector<std::vector<float>> expected(4);
        for (int offset = 0; offset < c.longBlock; offset += c.announced) {
            // The last piece is whatever is left over: 1000 samples at 480 go in as 480, 480 and
            // 40. Only len samples are filled and collected, because the rest of pieceBlock still
            // holds the previous piece.
            const int len = std::min(c.announced, c.longBlock - offset);
            pieceBlock.fill(offset, len);
            b.processHostBlock(pieceBlock.ptrs.data(), 4, pieceBlock.ptrs.data(), 4, len);
            for (int ch = 0; ch < 4; ++ch)
                expected[static_cast<size_t>(ch)].insert(expected[static_cast<size_t>(ch)].end(),
                                                         pieceBlock.data[static_cast<size_t>(ch)].begin(),
                                                         pieceBlock.data[static_cast<size_t>(ch)].begin() + len);
        }
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(longBlock.data[static_cast<size_t>(ch)], expected[static_cast<size_t>(ch)])
                << c.announced << "/" << c.longBlock << " channel " << ch;
        EXPECT_EQ(whole.blocks, pieces.blocks);
        // However many pieces it is cut into, one call from the host counts as one block.
        EXPECT_EQ(a.getBlockCount(), 1);
    }
}

TEST(BlockSizeAdapter, BlocksMovedThroughAWorkingBufferAreSplitByTheAdapterAlone)
{
    const struct
    {
        int announced;
        int longBlock;
        // Offsets count from the start of the host's block, and no length exceeds the announced
        // size, which is all the working buffer has room for.
        std::vector<std::pair<int, int>> pieces; // (offset, length) the caller is handed
    } cases[] = {
        {480, 480, {{0, 480}}},
        {480, 1000, {{0, 480}, {480, 480}, {960, 40}}},
        {512, 1536, {{0, 512}, {512, 512}, {1024, 512}}},
        {512, 300, {{0, 300}}},
    };
    for (const auto& c : cases) {
        // The same samples through processHostBlock in one call and through a
        // working buffer of the announced size piece by piece must agree.
        FilterPatch whole, pieces;
        QV::BlockSizeAdapter a, b;
        a.setBlockProcessor(&whole);
        b.setBlockProcessor(&pieces);
        a.prepare(48000.0, c.announced);
        b.prepare(48000.0, c.announced);

        Block longBlock(c.longBlock);
        longBlock.fill(0, c.longBlock);
        a.processHostBlock(longBlock.ptrs.data(), 4, longBlock.ptrs.data(), 4, c.longBlock);

        Block host(c.longBlock);
        host.fill(0, c.longBlock);
        Block working(c.announced);
        std::vector<std::pair<int, int>> loaded, unloaded;
        // For each piece the first callback fills the working buffer, the adapter processes it in
        // place, and the second callback copies the result away. That order matters because the
        // next piece overwrites the same buffer. The arguments 2 and 4 are the input and output
        // channel counts.
        b.processHostBlockInPieces(
            working.ptrs.data(), 2, 4, c.longBlock,
            [&](int offset, int length) {
                loaded.emplace_back(offset, length);
                for (int ch = 0; ch < 4; ++ch)
                    for (int i = 0; i < length; ++i)
                        working.data[static_cast<size_t>(ch)][static_cast<size_t>(i)] =
                            host.data[static_cast<size_t>(ch)][static_cast<size_t>(offset + i)];
            },
            [&](int offset, int length) {
                unloaded.emplace_back(offset, length);
                for (int ch = 0; ch < 4; ++ch)
                    for (int i = 0; i < length; ++i)
                        host.data[static_cast<size_t>(ch)][static_cast<size_t>(offset + i)] =
                            working.data[static_cast<size_t>(ch)][static_cast<size_t>(i)];
            });

        // Both callbacks must see the same pieces in the same order, or results would land at the
        // wrong place in the host's block.
        EXPECT_EQ(loaded, c.pieces) << c.announced << "/" << c.longBlock;
        EXPECT_EQ(unloaded, c.pieces) << c.announced << "/" << c.longBlock;
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(host.data[static_cast<size_t>(ch)], longBlock.data[static_cast<size_t>(ch)])
                << c.announced << "/" << c.longBlock << " channel " << ch;
        EXPECT_EQ(whole.blocks, pieces.blocks);
        EXPECT_EQ(b.getBlockCount(), 1);
    }
}

TEST(BlockSizeAdapter, AnEmptyBlockThroughAWorkingBufferTouchesNothing)
{
    FilterPatch patch;
    QV::BlockSizeAdapter adapter;
    adapter.setBlockProcessor(&patch);
    adapter.prepare(48000.0, 480);
    const int blocks = patch.blocks;
    Block working(480);
    int calls = 0;
    // With nothing to process, neither callback may run; the caller would otherwise copy for a
    // piece that does not exist.
    for (int n : {0, -1})
        adapter.processHostBlockInPieces(
            working.ptrs.data(), 2, 4, n, [&](int, int) { ++calls; }, [&](int, int) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(patch.blocks, blocks);
    EXPECT_EQ(adapter.getBlockCount(), 0);
}

TEST(BlockSizeAdapter, WithoutPatchNothingHappensAndUnpreparedGivesSilence)
{
    Block block(64);
    block.fill(0, 64);
    const auto before = block.data;

    QV::BlockSizeAdapter unlinked;
    unlinked.prepare(48000.0, 64);
    // With no patch linked the block is left alone, so the input stays in the first two channels
    // and the 99s in the others.
    unlinked.processHostBlock(block.ptrs.data(), 4, block.ptrs.data(), 4, 64);
    EXPECT_EQ(block.data, before);

    FilterPatch patch;
    QV::BlockSizeAdapter unprepared;
    unprepared.setBlockProcessor(&patch);
    // Here a patch is linked but prepare() has never run, so there is no block size to call it
    // with. All four channels must be overwritten with zeros rather than keep the input.
    unprepared.processHostBlock(block.ptrs.data(), 4, block.ptrs.data(), 4, 64);
    EXPECT_EQ(patch.blocks, 0);
    for (const auto& channel : block.data)
        for (float s : channel)
            ASSERT_EQ(s, 0.0f);
}

TEST(BlockSizeAdapter, ProcessingAllocatesNothingAfterPrepare)
{
    FilterPatch patch;
    QV::BlockSizeAdapter adapter;
    adapter.setBlockProcessor(&patch);
    adapter.prepare(48000.0, 480);
    Block block(2000);
    block.fill(0, 2000);

    // Counting starts only now, after the patch, the adapter and the block have made their own
    // allocations.
    testsupport::ScopedAllocationCount count;
    for (int i = 0; i < 300; ++i) {
        // Every seventh call is longer than the announced 480 and gets split; the others vary
        // between 1 and 480, such as 38 for i = 1. This drives the direct calls, the partial fills
        // and the splitting in changing order.
        const int n = (i % 7 == 0) ? 1999 : 1 + (i * 37) % 480;
        adapter.processHostBlock(block.ptrs.data(), 4, block.ptrs.data(), 4, n);
    }
    EXPECT_EQ(count.allocations(), 0u);
    // The warm-up accounts for 93 blocks at most, so a count above 100 shows that the loop really
    // reached the patch.
    EXPECT_GT(patch.blocks, 100);
}

TEST(AudioFifo, ResizeKeepsAnEqualSizeAndClearsANewOne)
{
    QV::AudioFifo fifo;
    fifo.resizeFifo(2, 8);
    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    const float* src[2] = {a, b};
    EXPECT_EQ(fifo.writeSamples(src, 2, 0, 4), 4);
    // Asking for the current size again must keep the four samples and the count, so that an
    // unchanged set-up does not interrupt the stream.
    fifo.resizeFifo(2, 8);
    EXPECT_EQ(fifo.getCount(), 4);
    EXPECT_EQ(fifo.getChannels()[1][3], 8.0f);

    fifo.resizeFifo(2, 16);
    // A different capacity starts from nothing: the old samples are gone, and the storage reads as
    // zeros, not as leftovers.
    EXPECT_EQ(fifo.getCount(), 0);
    EXPECT_EQ(fifo.getPosition(), 0);
    EXPECT_EQ(fifo.getCapacity(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(fifo.getChannels()[1][i], 0.0f);
}

TEST(AudioFifo, ReadsNeverWrapAndWritesStopAtTheCapacity)
{
    QV::AudioFifo fifo;
    fifo.resizeFifo(1, 8);
    float data[10];
    for (int i = 0; i < 10; ++i)
        data[i] = static_cast<float>(i + 1);
    const float* src[1] = {data};
    EXPECT_EQ(fifo.writeSamples(src, 1, 0, 10), 8);
    // A full FIFO takes nothing and says so in its return value; it does not overwrite samples
    // that are still unread.
    EXPECT_EQ(fifo.writeSamples(src, 1, 0, 1), 0);

    float out[8] = {};
    float* dst[1] = {out};
    EXPECT_EQ(fifo.readSamples(dst, 1, 6, 0), 6);
    EXPECT_EQ(fifo.getPosition(), 6);
    // Six of eight samples have been read, so the position is 6 and two are left. Raising the
    // count to 8 makes the next read run into the end of the storage.
    fifo.setCount(8);                             // refilled whole, read position kept
    EXPECT_EQ(fifo.readSamples(dst, 1, 8, 0), 2); // stops at the end of the storage
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 8.0f);
    EXPECT_EQ(fifo.getPosition(), 0);
    // Two of the eight are gone, so six remain, and they are placed from out[2] on. A caller that
    // needs everything must read twice, since one read does not go past the end of the storage.
    EXPECT_EQ(fifo.readSamples(dst, 1, 8, 2), 6); // continues from the start
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(fifo.readSamples(dst, 1, 8, 0), 0);
    EXPECT_EQ(fifo.readSamples(dst, 1, 0, 0), 0);
}

} // namespace

} // namespace block_size_adapter_test
