// Two channels through their cascades in one pass give exactly the numbers
// of each section run over the block one after another.
#include "testsupport/KernelPeers.h"
#include "patch/filters/Biquad.h"

#include "testsupport/LcgNoise.h"
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace biquad_cascade_pair_test {

namespace {

using VRB::BiquadCoefficients;
using VRB::BiquadSection;
using VRB::BiquadStage;
using VRB::filtercoeff;

// Noise blocks go through VRB::runCascadePair and, as the reference, through
// BiquadSection::process one section at a time, and the two results must be equal to the last bit.
// The test bodies build coefficient sets with the design helper and hand them to
// expectSameAsSectionsInTurn, once with separate output arrays and once in place. That helper
// keeps two sets of sections alive across the blocks, so filter memory carries over in both forms
// and is compared at the end.
BiquadCoefficients design(std::int64_t type, double hz, double gain, double q)
{
    filtercoeff f;
    f.setType(type);
    f.setGain(gain);
    f.setQ(q);
    return f.frequency_set(hz, 48000);
}

std::vector<double> noise(std::size_t n, std::uint32_t seed) { return testsupport::lcgNoise(n, seed); }

// Runs `blocks` of `n` samples through both forms, with a design change at
// the third block, and compares every output sample and the carried state.
template <std::size_t Stages>
void expectSameAsSectionsInTurn(const std::array<BiquadCoefficients, Stages>& leftDesign,
                                const std::array<BiquadCoefficients, Stages>& rightDesign, bool inPlace)
{
    // 97 is prime, so a block never splits evenly into groups of 2, 4 or 8 samples and a remainder
    // has to be handled too.
    constexpr std::size_t n = 97;
    constexpr int blocks = 5;
    constexpr auto length = static_cast<std::ptrdiff_t>(n);
    std::array<BiquadSection, Stages> refL{}, refR{}, pairL{}, pairR{};
    // Different seeds keep the channels distinct, so an exchange of left and right would show in
    // the output.
    const std::vector<double> inL = noise(n * blocks, 1), inR = noise(n * blocks, 2);
    for (int b = 0; b < blocks; ++b) {
        std::array<BiquadCoefficients, Stages> cl = leftDesign, cr = rightDesign;
        // Blocks 0 and 1 use the designs as given, blocks 2 to 4 the exchanged ones. The sections
        // keep their state, so new coefficients meet old memory.
        if (b >= 2)
            std::swap(cl, cr);
        std::vector<double> refOutL(inL.begin() + b * length, inL.begin() + (b + 1) * length);
        std::vector<double> refOutR(inR.begin() + b * length, inR.begin() + (b + 1) * length);
        for (std::size_t k = 0; k < Stages; ++k) {
            refL[k].process(refOutL.data(), refOutL.data(), n, cl[k]);
            refR[k].process(refOutR.data(), refOutR.data(), n, cr[k]);
        }
        std::array<BiquadStage, Stages> sl{}, sr{};
        for (std::size_t k = 0; k < Stages; ++k) {
            // Each stage points at a section declared outside the block loop; a section made anew
            // here would lose its state between blocks.
            sl[k] = {&pairL[k], cl[k]};
            sr[k] = {&pairR[k], cr[k]};
        }
        std::vector<double> outL(inL.begin() + b * length, inL.begin() + (b + 1) * length);
        std::vector<double> outR(inR.begin() + b * length, inR.begin() + (b + 1) * length);
        if (inPlace) {
            VRB::runCascadePair<Stages>(sl, sr, outL.data(), outR.data(), outL.data(), outR.data(), n);
        } else {
            // outL and outR still hold the input here, so copying them first gives sources that do
            // not overlap the outputs.
            const std::vector<double> srcL = outL, srcR = outR;
            VRB::runCascadePair<Stages>(sl, sr, srcL.data(), srcR.data(), outL.data(), outR.data(), n);
        }
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(outL[i], refOutL[i]) << "block " << b << " sample " << i;
            ASSERT_EQ(outR[i], refOutR[i]) << "block " << b << " sample " << i;
        }
    }
    // State left behind by the last block has no later output to show it, so it is compared
    // directly.
    for (std::size_t k = 0; k < Stages; ++k)
        for (const auto& [a, r] : {std::pair{pairL[k], refL[k]}, std::pair{pairR[k], refR[k]}}) {
            EXPECT_EQ(testsupport::BiquadSectionPeer::x1(a), testsupport::BiquadSectionPeer::x1(r));
            EXPECT_EQ(testsupport::BiquadSectionPeer::x2(a), testsupport::BiquadSectionPeer::x2(r));
            EXPECT_EQ(testsupport::BiquadSectionPeer::y1(a), testsupport::BiquadSectionPeer::y1(r));
            EXPECT_EQ(testsupport::BiquadSectionPeer::y2(a), testsupport::BiquadSectionPeer::y2(r));
        }
}

TEST(BiquadCascadePair, OneStagePerChannelMatchesTheSectionsBitForBit)
{
    for (bool inPlace : {false, true})
        expectSameAsSectionsInTurn<1>({design(5, 1000, 2, 0.7)}, {design(6, 8000, 0.5, 1)}, inPlace);
}

TEST(BiquadCascadePair, ThreeStagesPerChannelMatchTheSectionsInTurnBitForBit)
{
    const std::array<BiquadCoefficients, 3> a{design(1, 20, 1, 0.7), design(0, 20000, 1, 0.7), design(4, 800, 1.4, 3)};
    const std::array<BiquadCoefficients, 3> b{design(1, 40, 1, 0.5), design(0, 12000, 1, 1), design(4, 300, 0.7, 2)};
    for (bool inPlace : {false, true})
        expectSameAsSectionsInTurn<3>(a, b, inPlace);
}

} // namespace

} // namespace biquad_cascade_pair_test
