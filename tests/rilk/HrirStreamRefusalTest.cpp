// Corrupted ".bino" streams are outside input: each is refused with its
// reason through the reporter, the set's status stays false, and nothing
// large is allocated on the way.

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ferrix/hrirtools"
#include "ReportCapture.h"
#include "testsupport/AllocationCounter.h"
#include "testsupport/SyntheticHrirSet.h"

namespace hrir_stream_refusal_test {

namespace {

using ferrix::hrirtools;

// The synthetic set: D = 8 directions of T = 8 taps, M = 65160.
constexpr std::size_t D = 8;
constexpr std::size_t T = 8;
// The table is a grid of 181 elevations by 360 azimuths, one cell per degree: 181 * 360 = 65160.
constexpr std::size_t M = 65160;
// Byte offsets of the blocks, each starting where the previous one ends. Four 4-byte header words
// come first, then D azimuths, D elevations, D * T samples per ear and M table entries: 16, 48,
// 80, 336, 592, with the flag at 261232.
constexpr std::size_t azimuthsAt = 16;
constexpr std::size_t elevationsAt = azimuthsAt + 4 * D;
constexpr std::size_t leftAt = elevationsAt + 4 * D;
constexpr std::size_t rightAt = leftAt + 4 * D * T;
constexpr std::size_t tableAt = rightAt + 4 * D * T;
// A stream cut exactly here lacks the whole flag and reads as a plain set, so the refusal cases
// cut one byte before it or inside it, never at it.
constexpr std::size_t flagAt = tableAt + 4 * M;

const std::string kShort = "The stream is shorter than its header promises.";
const std::string kHeader = "The stream ends inside its header.";
const std::string kFlag = "The stream ends inside its scramble flag.";
const std::string kDirections = "The number of measured directions must be positive.";
const std::string kTaps = "The number of taps must be positive.";
const std::string kEntries = "The direction table must have 65160 entries.";
// The upper bound in this text is D - 1, so it has to change together with D.
const std::string kTableRange = "The direction table entries must lie between 0 and 7.";
const std::string kNonFiniteDirection = "The measured directions must be finite.";
const std::string kNonFiniteSample = "The impulse responses must be finite.";
const std::string kSilentRight = "The right impulse responses are all zero or too small to be normalised.";

// Stores the word low byte first. The four bytes from at onwards must already exist, as nothing
// here grows the vector.
void putWord(std::vector<char>& bytes, std::size_t at, std::uint32_t word)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = char(static_cast<unsigned char>(word >> (8 * i)));
}

// The conversion to unsigned is modulo 2^32, so -1 is stored as ff ff ff ff.
void putInt(std::vector<char>& bytes, std::size_t at, std::int32_t v) { putWord(bytes, at, std::uint32_t(v)); }

// Copies the bit pattern instead of converting the value, which lets NaN and infinity reach the
// stream.
void putFloat(std::vector<char>& bytes, std::size_t at, float v)
{
    putWord(bytes, at, std::bit_cast<std::uint32_t>(v));
}

// Scrambling only moves samples within an ear and leaves directions and table alone, so the
// offsets above hold here too, and a bad sample written into either ear is still there after
// unscrambling.
std::vector<char> validStream()
{
    return testsupport::binoStream(testsupport::syntheticHrirSet(), testsupport::Stored::scrambled);
}

// Keeps the first length bytes; a length beyond 261236 would pad with zeros instead of cutting.
std::vector<char> cutAt(std::size_t length)
{
    std::vector<char> bytes = validStream();
    bytes.resize(length);
    return bytes;
}

// A header claiming the given dimensions over 100 bytes of zeros.
std::vector<char> tinyStream(std::int32_t d, std::int32_t t, std::int32_t m)
{
    // 16 header bytes plus 100 of body, far less than the table alone needs.
    std::vector<char> bytes(116, 0);
    putInt(bytes, 0, 44100);
    putInt(bytes, 4, d);
    putInt(bytes, 8, t);
    putInt(bytes, 12, m);
    return bytes;
}

// The body keeps its original size, so only the changed header word is at odds with it. Offsets 4,
// 8 and 12 hold D, T and M.
std::vector<char> withHeaderField(std::size_t at, std::int32_t value)
{
    std::vector<char> bytes = validStream();
    putInt(bytes, at, value);
    return bytes;
}

std::vector<char> withTableEntry(std::int32_t value)
{
    std::vector<char> bytes = validStream();
    // Entry 32400 = 90 * 360 is the cell of elevation 0, azimuth 0, well inside the table.
    putInt(bytes, tableAt + 4 * 32400, value);
    return bytes;
}

std::vector<char> withFloat(std::size_t at, float value)
{
    std::vector<char> bytes = validStream();
    putFloat(bytes, at, value);
    return bytes;
}

std::vector<char> withSilentRightEar()
{
    std::vector<char> bytes = validStream();
    // The left ear keeps its samples, so the refusal has to name the right one.
    for (std::size_t k = 0; k < D * T; ++k)
        putFloat(bytes, rightAt + 4 * k, 0.0f);
    return bytes;
}

struct RefusalCase {
    const char* label;
    std::vector<char> stream;
    // A reference, so it must name a string that outlives the case; the constants above do.
    const std::string& message;
};

std::vector<RefusalCase> refusalCases()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases follow the layout of the stream, then turn to bad values. The huge dimensions also
    // probe the size arithmetic: 4 * 2^30 bytes of azimuths wrap to 0 in 32 bits, and two ears of
    // 4 * (2^31 - 1)^2 bytes exceed 64 bits. A wrapped size could pass the length check.
    return {
        {"empty stream", cutAt(0), kHeader},
        {"cut inside the header", cutAt(10), kHeader},
        {"cut after the header", cutAt(azimuthsAt), kShort},
        {"cut inside the azimuths", cutAt(azimuthsAt + 6), kShort},
        {"cut after the azimuths", cutAt(elevationsAt), kShort},
        {"cut inside the elevations", cutAt(elevationsAt + 4), kShort},
        {"cut after the elevations", cutAt(leftAt), kShort},
        {"cut inside the left responses", cutAt(leftAt + 4 * D * T / 2), kShort},
        {"cut after the left responses", cutAt(rightAt), kShort},
        {"cut inside the right responses", cutAt(rightAt + 3), kShort},
        {"cut after the right responses", cutAt(tableAt), kShort},
        {"cut inside the table", cutAt(tableAt + 4 * M / 2), kShort},
        {"cut one table byte short", cutAt(flagAt - 1), kShort},
        {"cut after one flag byte", cutAt(flagAt + 1), kFlag},
        {"cut after three flag bytes", cutAt(flagAt + 3), kFlag},
        {"D = 0", tinyStream(0, 8, 65160), kDirections},
        {"D = -1", tinyStream(-1, 8, 65160), kDirections},
        {"D = 2^30", tinyStream(1 << 30, 8, 65160), kShort},
        {"D = 2^31 - 1, T = 2^31 - 1",
         tinyStream(std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(), 65160), kShort},
        {"T = 0", withHeaderField(8, 0), kTaps},
        {"M = 65159", withHeaderField(12, 65159), kEntries},
        {"a table entry of -1", withTableEntry(-1), kTableRange},
        {"a table entry of D", withTableEntry(std::int32_t(D)), kTableRange},
        {"a NaN sample", withFloat(leftAt + 4 * 9, nan), kNonFiniteSample},
        {"an infinite right sample", withFloat(rightAt + 4 * 3, std::numeric_limits<float>::infinity()),
         kNonFiniteSample},
        {"a NaN azimuth", withFloat(azimuthsAt + 4 * 2, nan), kNonFiniteDirection},
        {"a NaN elevation", withFloat(elevationsAt, nan), kNonFiniteDirection},
        {"an all-zero right ear", withSilentRightEar(), kSilentRight},
    };
}

TEST(HrirStreamRefusal, EachCorruptedStreamIsRefusedWithItsReason)
{
    for (const RefusalCase& c : refusalCases()) {
        SCOPED_TRACE(c.label);
        hrirtools<float> set;
        std::size_t allocated = 0;
        const ferrixtest::Report report = ferrixtest::captureReport([&] {
            // Counting starts inside the lambda, so neither building the streams nor setting up
            // the capture is included.
            testsupport::ScopedAllocationCount count;
            try {
                set.readbin(c.stream);
            } catch (...) {
                // The count must be read here, because rethrowing ends the scope of the counter.
                // The bare throw then hands the same exception on to captureReport.
                allocated = count.bytes();
                throw;
            }
        });
        // Must be an ASSERT, since the next lines dereference the failure. It also shows that the
        // catch block ran and allocated was set.
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_EQ(report.failure->message(), c.message);
        EXPECT_EQ(report.failure->function(), "ferrix::hrirtools::readbin");
        EXPECT_NE(report.printed.find("with function 'ferrix::hrirtools::readbin':\n" + c.message), std::string::npos);
        EXPECT_FALSE(set.status);
        // What a refusal allocates is bounded by the stream's own size (its
        // tables are read before their values are checked), never by D or T.
        EXPECT_LE(allocated, 2 * c.stream.size() + 16384);
    }
}

// The first read sets the status to true, so this fails if a refused read merely leaves the status
// as it was.
TEST(HrirStreamRefusal, ARefusedStreamLeavesAReadSetUnusable)
{
    hrirtools<float> set;
    set.readbin(validStream());
    ASSERT_TRUE(set.status);
    const ferrixtest::Report report = ferrixtest::captureReport([&] { set.readbin(cutAt(rightAt)); });
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_FALSE(set.status);
}

TEST(HrirStreamRefusal, ABodyRefusedBeforeAllocationLeavesTheTablesEmpty)
{
    // All three can be refused from the header and the stream length alone: too many directions,
    // no taps, and a body that ends before its table.
    for (std::vector<char> stream : {tinyStream(1 << 30, 8, 65160), tinyStream(8, 0, 65160), cutAt(tableAt)}) {
        hrirtools<float> set;
        const ferrixtest::Report report = ferrixtest::captureReport([&] { set.readbin(stream); });
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_TRUE(set.azimuth.empty() && set.left.empty() && set.right.empty() && set.table.empty());
    }
}

} // namespace

} // namespace hrir_stream_refusal_test
