// Every class that owns delay lines keeps their samples through a prepare at
// the same rate and block size, and clears them when the prepare is forced;
// the classes whose filters are cleared with their lines are then silent.
#include "patch/output/CrossFeedDelay.h"
#include "patch/output/ModulatedDiffuser.h"
#include "patch/reverb/BranchDiffuser.h"
#include "patch/reverb/InputDiffuser.h"
#include "patch/reverb/tank/ReverbTank.h"

#include "testsupport/BlockRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace line_owners_prepare_test {

namespace {

struct OwnerCase {
    const char* name;
    std::function<std::unique_ptr<PRT::GeneratedSubpatcher>()> make;
    std::function<void(PRT::GeneratedSubpatcher&)> configure = {}; // after set-up
};

template <typename T>
OwnerCase owner(const char* name)
{
    return {name, [] { return std::make_unique<T>(); }};
}

// "del" with half its cross-feed mixed in, so that its low-passed delays are heard.
OwnerCase mixedCrossFeed()
{
    return {"del, mix 0.5", [] { return std::make_unique<VRB::PRTSubpatcher_660>(); },
            [](PRT::GeneratedSubpatcher& p) { static_cast<VRB::PRTSubpatcher_660&>(p).crossMix_set(0.5); }};
}

constexpr PRT::Index kBlock = 64;
constexpr double kRate = 48000;

// Every sample of every line the class owns, in data-reference order.
std::vector<double> lineSamples(PRT::GeneratedSubpatcher& p)
{
    std::vector<double> all;
    for (PRT::Index index = 0; index < 64; ++index)
        if (PRT::DataRef* ref = p.dataRefAt(index); ref != nullptr && ref->getData() != nullptr) {
            const auto* samples = reinterpret_cast<const double*>(ref->getData());
            all.insert(all.end(), samples, samples + ref->getSize() / sizeof(double));
        }
    return all;
}

bool allZero(const std::vector<double>& v)
{
    for (double x : v)
        if (x != 0)
            return false;
    return true;
}

TEST(LineOwners, PrepareAlikeKeepsTheLinesAndAForcedPrepareClearsThem)
{
    const OwnerCase cases[] = {
        owner<VRB::PRTSubpatcher_703>("input diffuser"), owner<VRB::PRTSubpatcher_696>("branch diffuser A"),
        owner<VRB::PRTSubpatcher_661>("Blur~"),          owner<VRB::PRTSubpatcher_637>("CombL~"),
        owner<VRB::PRTSubpatcher_697>("tank"),
    };
    for (const OwnerCase& c : cases) {
        testsupport::RecordingEngine engine;
        auto p = c.make();
        testsupport::setUpBlock(*p, engine, kRate, kBlock);
        const testsupport::Signals ones(p->totalInputs(), std::vector<double>(4 * kBlock, 1.0));
        testsupport::runBlock(*p, ones, p->totalOutputs(), kBlock);
        const std::vector<double> written = lineSamples(*p);
        ASSERT_FALSE(written.empty()) << c.name;
        ASSERT_FALSE(allZero(written)) << c.name;

        p->prepareToProcess(kRate, kBlock, false);
        EXPECT_EQ(lineSamples(*p), written) << c.name;

        p->prepareToProcess(kRate, kBlock, true);
        EXPECT_TRUE(allZero(lineSamples(*p))) << c.name;
    }
}

TEST(LineOwners, AfterAForcedPrepareSilenceInIsSilenceOut)
{
    const OwnerCase cases[] = {
        owner<VRB::PRTSubpatcher_703>("input diffuser"), owner<VRB::PRTSubpatcher_696>("branch diffuser A"),
        owner<VRB::PRTSubpatcher_661>("Blur~"),          mixedCrossFeed(),
        owner<VRB::PRTSubpatcher_637>("CombL~"),
    };
    for (const OwnerCase& c : cases) {
        testsupport::RecordingEngine engine;
        auto p = c.make();
        testsupport::setUpBlock(*p, engine, kRate, kBlock);
        if (c.configure)
            c.configure(*p);
        // Longer than the cross-feed's 20 ms start delay.
        const testsupport::Signals ones(p->totalInputs(), std::vector<double>(32 * kBlock, 1.0));
        const testsupport::Signals before = testsupport::runBlock(*p, ones, p->totalOutputs(), kBlock);
        ASSERT_FALSE(allZero(before[0])) << c.name;

        p->prepareToProcess(kRate, kBlock, true);
        const testsupport::Signals zeros(p->totalInputs(), std::vector<double>(kBlock, 0.0));
        for (const auto& channel : testsupport::runBlock(*p, zeros, p->totalOutputs(), kBlock))
            EXPECT_TRUE(allZero(channel)) << c.name;
    }
}

} // namespace

} // namespace line_owners_prepare_test
