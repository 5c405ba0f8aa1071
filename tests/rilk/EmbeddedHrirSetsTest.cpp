// The five HRIR sets made at build time from the MIT KEMAR measurements and
// embedded in the plug-in: found by name, stored as the format says, and read
// back into sets that sound alike at every rate.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ferrix/hrirtools"
#include "VRBResources.h"

namespace embedded_hrir_sets_test {

namespace {

using ferrix::hrirtools;

// One row per set: the resource name asked for, the generated file it must equal byte for byte,
// and the rate and tap count its header must hold. The resource name is the file name with its dot
// turned into an underscore.
struct EmbeddedSet {
    const char* name;
    const char* file;
    std::int32_t rate;
    std::int32_t taps;
};

// T = ceil(128 * rate / 44100).
const EmbeddedSet kSets[] = {
    {"hrtf_music_hd_44100_bino", "hrtf_music_hd_44100.bino", 44100, 128},
    {"hrtf_music_hd_48000_bino", "hrtf_music_hd_48000.bino", 48000, 140},
    {"hrtf_music_hd_88200_bino", "hrtf_music_hd_88200.bino", 88200, 256},
    {"hrtf_music_hd_96000_bino", "hrtf_music_hd_96000.bino", 96000, 279},
    {"hrtf_music_hd_192000_bino", "hrtf_music_hd_192000.bino", 192000, 558},
};

constexpr std::int32_t kDirections = 710;
// 65160 = 181 elevations x 360 azimuths, one entry per whole degree. Each entry names a
// measurement, so it must lie in 0 .. kDirections - 1.
constexpr std::int32_t kTableEntries = 65160;

// Views the resource in place, without a copy. A name that is not found gives an empty span, which
// then fails the callers' size or status check.
std::span<const char> embedded(const EmbeddedSet& set)
{
    int size = 0;
    const char* bytes = BinaryData::getNamedResource(set.name, size);
    return {bytes, bytes == nullptr ? 0 : std::size_t(size)};
}

// Nothing checks the range here: the caller must know that at + 4 bytes exist. The copy through
// memcpy lets the offset be unaligned, and the value is read in the machine's own byte order.
std::int32_t intAt(std::span<const char> bytes, std::size_t at)
{
    std::int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST(EmbeddedHrirSets, EachNameGivesItsGeneratedFile)
{
    for (const EmbeddedSet& set : kSets) {
        SCOPED_TRACE(set.name);
        // Binary mode matters: a text stream may translate line ends on some platforms and so
        // change the bytes compared below.
        std::ifstream in(std::string(VRB_HRTF_DIR) + "/" + set.file, std::ios::binary);
        ASSERT_TRUE(in.good());
        const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Starts at a value no file size can match, so a call that leaves it untouched fails the
        // size check.
        int size = -1;
        const char* bytes = BinaryData::getNamedResource(set.name, size);
        ASSERT_NE(bytes, nullptr);
        // A plain char array promises no alignment of its own, so the 16-byte boundary is checked
        // explicitly.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % 16, 0u);
        // Must stop the test on a mismatch, because memcmp below would read past the shorter
        // block.
        ASSERT_EQ(std::size_t(size), file.size());
        EXPECT_EQ(std::memcmp(bytes, file.data(), file.size()), 0);
    }
}

TEST(EmbeddedHrirSets, UnknownEmptyAndNullNamesGiveNothing)
{
    // Only a whole name may match: the list has an absent rate, the file name with its dot, one
    // letter too few and one too many. The cast gives the null the same type as the other names,
    // without which the list's type could not be deduced.
    for (const char* name : {"hrtf_music_hd_32000_bino", "", static_cast<const char*>(nullptr),
                             "hrtf_music_hd_44100.bino", "hrtf_music_hd_44100_bin", "hrtf_music_hd_44100_binoo"}) {
        SCOPED_TRACE(name == nullptr ? "null" : name);
        // A nonzero start proves that a failed lookup writes the 0 itself.
        int size = 123;
        EXPECT_EQ(BinaryData::getNamedResource(name, size), nullptr);
        EXPECT_EQ(size, 0);
    }
}

TEST(EmbeddedHrirSets, HeaderSizeAndFlagFollowTheFormat)
{
    for (const EmbeddedSet& set : kSets) {
        SCOPED_TRACE(set.name);
        const std::span<const char> bytes = embedded(set);
        const std::size_t d = kDirections;
        const std::size_t t = std::size_t(set.taps);
        // A 16-byte header, 8 bytes per direction, 8 per direction and tap, 4 per table entry and
        // a closing 4-byte flag. For 128 taps: 16 + 5680 + 727040 + 260640 + 4 = 993380. The reads
        // below rely on this size, since intAt checks no bounds.
        ASSERT_EQ(bytes.size(), 16 + 8 * d + 8 * d * t + 4 * std::size_t(kTableEntries) + 4);
        EXPECT_EQ(intAt(bytes, 0), set.rate);
        EXPECT_EQ(intAt(bytes, 4), kDirections);
        EXPECT_EQ(intAt(bytes, 8), set.taps);
        EXPECT_EQ(intAt(bytes, 12), kTableEntries);
        EXPECT_EQ(intAt(bytes, bytes.size() - 4), 1);
    }
    // Literal totals catch a wrong constant that the formula above would repeat on both sides.
    EXPECT_EQ(embedded(kSets[0]).size(), 993380u);
    EXPECT_EQ(embedded(kSets[4]).size(), 3435780u);
}

// Gives 0 for an empty matrix. A NaN is passed over, because std::max keeps its first argument
// when the comparison fails.
float largestMagnitude(const ferrix::matrix<float>& values)
{
    float largest = 0;
    for (const float v : values)
        largest = std::max(largest, std::abs(v));
    return largest;
}

// The measurement at (azimuth, elevation) in degrees, found in the set.
std::size_t measurementAt(const hrirtools<float>& set, double azimuthDegrees, double elevationDegrees)
{
    // The angles are stored as float radians, so they are compared in degrees with a tolerance far
    // above their rounding error. The first match wins.
    for (std::size_t m = 0; m < set.azimuth.numel(); ++m) {
        if (std::abs(double(set.azimuth(m)) * 180.0 / std::numbers::pi - azimuthDegrees) < 1e-3 &&
            std::abs(double(set.elevation(m)) * 180.0 / std::numbers::pi - elevationDegrees) < 1e-3)
            return m;
    }
    // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
    // and row 0 returned, so the caller goes on with a valid index.
    ADD_FAILURE() << "no measurement at (" << azimuthDegrees << ", " << elevationDegrees << ")";
    return 0;
}

double energy(const ferrix::matrix<float>& ear, std::size_t m)
{
    double sum = 0;
    for (std::size_t t = 0; t < ear.cols(); ++t)
        sum += double(ear(m, t)) * double(ear(m, t));
    return sum;
}

// Level in dB of a 1 kHz tone through one response, scaled by 44100 / rate
// as the renderer scales its output.
double toneLevelDb(const ferrix::matrix<float>& ear, std::size_t m, double rate)
{
    // One bin of a Fourier transform: tap t comes t / rate seconds late and turns the phase by
    // 1000 x t / rate cycles, a full turn every 48 taps at 48 kHz.
    std::complex<double> response = 0;
    for (std::size_t t = 0; t < ear.cols(); ++t)
        response += double(ear(m, t)) * std::polar(1.0, -2.0 * std::numbers::pi * 1000.0 * double(t) / rate);
    // At 88200 Hz twice as many taps cover the same time and the sum doubles, so the factor 0.5
    // brings it back to the 44100 Hz level.
    return 20.0 * std::log10(std::abs(response) * 44100.0 / rate);
}

TEST(EmbeddedHrirSets, EachSetReadsChecksAndSoundsLikeTheOthers)
{
    // Filled on the first pass, so the 44100 Hz set must stay first in kSets; a set placed before
    // it would be compared with 0 dB.
    double leftAt44100 = 0;
    double rightAt44100 = 0;
    for (const EmbeddedSet& embeddedSet : kSets) {
        SCOPED_TRACE(embeddedSet.name);
        const hrirtools<float> set{embedded(embeddedSet)};
        ASSERT_TRUE(set.status);
        EXPECT_EQ(set.scrambled, 0);
        EXPECT_EQ(set.frequency, embeddedSet.rate);
        EXPECT_EQ(set.left.rows(), std::size_t(kDirections));
        EXPECT_EQ(set.left.cols(), std::size_t(embeddedSet.taps));
        // Each ear reaches the 0.9 peak by itself, so the two are checked apart.
        EXPECT_FLOAT_EQ(largestMagnitude(set.left), 0.9f);
        EXPECT_FLOAT_EQ(largestMagnitude(set.right), 0.9f);
        EXPECT_NO_THROW(set.checkdata());
        for (const int entry : set.table)
            ASSERT_TRUE(entry >= 0 && entry < kDirections) << entry;

        // Positive azimuth is the listener's left: (+90, 0) is at least
        // 6 dB louder in the left ear.
        const std::size_t side = measurementAt(set, 90.0, 0.0);
        // 6 dB of energy is a ratio of about 4.
        EXPECT_GE(10.0 * std::log10(energy(set.left, side) / energy(set.right, side)), 6.0);

        const std::size_t front = measurementAt(set, 30.0, 0.0);
        const double left = toneLevelDb(set.left, front, embeddedSet.rate);
        const double right = toneLevelDb(set.right, front, embeddedSet.rate);
        if (embeddedSet.rate == 44100) {
            leftAt44100 = left;
            rightAt44100 = right;
        }
        EXPECT_NEAR(left, leftAt44100, 1.0);
        EXPECT_NEAR(right, rightAt44100, 1.0);
    }
}

} // namespace

} // namespace embedded_hrir_sets_test
