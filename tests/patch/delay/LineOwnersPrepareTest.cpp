// Every class that owns delay lines keeps their samples through a prepare at
// the same rate and block size, and clears them when the prepare is forced;
// the classes whose filters are cleared with their lines are then silent. A
// set-up clears the lines but keeps their write positions below the maximum.
#include "patch/output/CrossFeedDelay.h"
#include "patch/output/ModulatedDiffuser.h"
#include "patch/output/PeakLimiter.h"
#include "patch/reverb/BranchDiffuser.h"
#include "patch/reverb/Crosstalk.h"
#include "patch/reverb/InputDiffuser.h"
#include "patch/reverb/tank/ReverbTank.h"

#include "testsupport/BlockRunner.h"
#include "testsupport/KernelPeers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace line_owners_prepare_test {

namespace {

using Positions = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The write position and the position of the last write of every line the
// class owns, in data-reference order.
template <std::size_t N>
Positions writePositions(const VRB::DelayOwner<N>& owner)
{
    Positions all;
    for (std::size_t k = 0; k < N; ++k) {
        const VRB::DelayLine& line = PRT::TestPeer<VRB::DelayOwner<N>>::line(owner, k);
        all.emplace_back(testsupport::DelayLinePeer::writeIndex(line),
                         testsupport::DelayLinePeer::lastWriteIndex(line));
    }
    return all;
}

struct OwnerCase {
    const char* name;
    std::function<std::unique_ptr<PRT::GeneratedSubpatcher>()> make;
    std::function<void(PRT::GeneratedSubpatcher&)> configure = {}; // after set-up
    std::function<Positions(const PRT::GeneratedSubpatcher&)> positions = {};
};

template <typename T>
OwnerCase owner(const char* name)
{
    return {name,
            [] { return std::make_unique<T>(); },
            {},
            [](const PRT::GeneratedSubpatcher& p) { return writePositions(static_cast<const T&>(p)); }};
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

// A line's set-up clears it but keeps its write positions where they lie
// below its maximum (they restart at 0 only at or beyond it): every owner
// sets its lines up that way again when a forced prepare, a new rate or a
// new block size makes them due, whatever else its objects keep or clear.
// 90 samples stay below every maximum (the tank's 96-sample feedback lines,
// the crosstalk's 192 samples, the limiter's and the cross-feed delay's at
// 44.1 kHz among them).
TEST(LineOwners, ASetUpClearsTheLinesAndKeepsTheirWritePositions)
{
    const OwnerCase cases[] = {
        owner<VRB::PRTSubpatcher_703>("input diffuser"),
        owner<VRB::PRTSubpatcher_696>("branch diffuser A"),
        owner<VRB::PRTSubpatcher_661>("Blur~"),
        owner<VRB::PRTSubpatcher_637>("CombL~"),
        owner<VRB::PRTSubpatcher_697>("tank"),
        owner<VRB::PRTSubpatcher_660>("del"),
        owner<VRB::PRTSubpatcher_644>("lim"),
        owner<VRB::PRTSubpatcher_642>("crosstalk kernel~ A"),
    };
    constexpr std::size_t kSamples = 90;
    for (const OwnerCase& c : cases) {
        testsupport::RecordingEngine engine;
        auto p = c.make();
        testsupport::setUpBlock(*p, engine, kRate, kBlock);
        const testsupport::Signals ones(p->totalInputs(), std::vector<double>(kSamples, 1.0));
        testsupport::runBlock(*p, ones, p->totalOutputs(), kBlock);
        const Positions written = c.positions(*p);
        ASSERT_EQ(written.front(), (std::pair<std::int64_t, std::int64_t>{kSamples, kSamples - 1})) << c.name;

        p->prepareToProcess(kRate, kBlock, true);
        EXPECT_EQ(c.positions(*p), written) << c.name << ", forced";
        p->prepareToProcess(kRate, 2 * kBlock, false);
        EXPECT_EQ(c.positions(*p), written) << c.name << ", a new block size";
        p->prepareToProcess(44100, 2 * kBlock, false);
        EXPECT_EQ(c.positions(*p), written) << c.name << ", a new rate";
    }
}

} // namespace

} // namespace line_owners_prepare_test
