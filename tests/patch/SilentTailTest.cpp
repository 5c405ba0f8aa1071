// A tail left to die away in silence, through the core object as the
// processor calls it, with nothing set up by the test: the core object runs
// every block with subnormal numbers flushed to zero, so the tail reaches 0
// instead of lingering in subnormal numbers (left to itself the wet signal of
// this run turns subnormal after about 28 s of silence and stays so).
#include "patch/prtmain.h"

#include "runtime/CoreObject.h"
#include "testsupport/RecordingHandler.h"
#include "testsupport/TopLevelPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace silent_tail_test {

namespace {

TEST(SilentTail, ThirtyFiveSecondsOfSilenceAtTheShortestDecayNeverTurnSubnormal)
{
    constexpr PRT::Index kFrames = 512;
    constexpr double kRate = 48000, kNoiseSeconds = 2, kSilenceSeconds = 35;
    testsupport::RecordingHandler handler;
    auto owned = std::make_unique<VRB::prtmain>();
    const VRB::prtmain& top = *owned;
    PRT::CoreObject core(&handler, std::move(owned));
    core.prepareToProcess(kRate, kFrames);
    core.setParameterValue(VRB::prtmain::Decay, 0);

    std::vector<double> left(kFrames), right(kFrames);
    std::vector<std::vector<double>> outs(4, std::vector<double>(kFrames));
    const double* ins[] = {left.data(), right.data()};
    double* o[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> fullScale(-1.0, 1.0);
    const auto blocks = static_cast<int>((kNoiseSeconds + kSilenceSeconds) * kRate / kFrames);
    const auto noiseBlocks = static_cast<int>(kNoiseSeconds * kRate / kFrames);
    double lastWetPeak = 1;
    for (int block = 0; block < blocks; ++block) {
        for (PRT::Index i = 0; i < kFrames; ++i) {
            left[i] = block < noiseBlocks ? fullScale(random) : 0.0;
            right[i] = block < noiseBlocks ? fullScale(random) : 0.0;
        }
        core.process(ins, 2, o, 4, kFrames);
        lastWetPeak = 0;
        for (const PRT::SampleValue* channel : testsupport::TopLevelPeer::wet(top))
            for (PRT::Index i = 0; i < kFrames; ++i) {
                ASSERT_NE(std::fpclassify(channel[i]), FP_SUBNORMAL) << "wet, block " << block;
                lastWetPeak = std::max(lastWetPeak, std::fabs(channel[i]));
            }
        for (const auto& channel : outs)
            for (double v : channel)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "output, block " << block;
    }
    EXPECT_EQ(lastWetPeak, 0.0); // died away to zero
}

} // namespace

} // namespace silent_tail_test
