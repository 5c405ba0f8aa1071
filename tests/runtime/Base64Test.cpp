/*
 * Checks the base64 encoder and decoder against fixed pairs of bytes and text, then against each
 * other over generated input. Malformed text goes through a helper that turns the thrown error
 * into its message, so the failure table compares exact wording. Each table row carries its text
 * as the trace, which names the failing case.
 */
#include "runtime/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base64_test {

using namespace PRT;

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Returns the message of a Base64Error, or a fixed text if decoding succeeds, so wrongly accepted
// input shows up as a mismatch. Other exception types pass through and fail the test.
std::string decodeError(std::string_view text)
{
    try {
        base64Decode(text);
    } catch (const Base64Error& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(Base64, RoundTripTable)
{
    // RFC 4648 test vectors plus bytes from the far end of the alphabet.
    const struct {
        std::vector<std::uint8_t> raw;
        const char* text;
    } cases[] = {
        {bytes(""), ""},
        {bytes("f"), "Zg=="},
        {bytes("fo"), "Zm8="},
        {bytes("foo"), "Zm9v"},
        {bytes("foob"), "Zm9vYg=="},
        {bytes("fooba"), "Zm9vYmE="},
        {bytes("foobar"), "Zm9vYmFy"},
        {{0, 0, 0}, "AAAA"},
        {{0xfb, 0xff, 0xbf}, "+/+/"},
        {{0xff, 0xff}, "//8="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Encode(c.raw.data(), c.raw.size()), c.text);
        EXPECT_EQ(base64Decode(c.text), c.raw);
    }
}

// Some inputs break more than one rule, and the table fixes which one is reported. "AAAAA===" has
// a multiple of four characters, but its second block holds one symbol, so the symbol count is
// reported instead of the padding. In "AA=*" the foreign character wins over the bad padding.
TEST(Base64, DecodeErrorTable)
{
    const std::string padding = "parse error: codec expects padded input string but padding was invalid";
    const std::string lastBlock = "invalid number of symbols in last base64 block: found 1, expected 2 or 3";
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"AAA", padding}, // three characters without "="
        {"AA", padding},
        {"AA=", padding},      // one "=" short
        {"AAA==", padding},    // one "=" too many
        {"AA==AAAA", padding}, // data after the padding
        {"=", padding},
        {"AAAA=", padding},
        {"A", lastBlock},
        {"AAAAA===", lastBlock},
        {"AA-A", "parse error: character [45 '-'] out of bounds"},
        {"AA A", "parse error: character [32 ' '] out of bounds"},
        {"AA\nA", "parse error: character [10] out of bounds"},
        {"AA=*", "parse error: character [42 '*'] out of bounds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeError(c.text), c.error);
    }
}

// Lengths 0 to 6 cover each remainder modulo 3, with and without full groups before it.
TEST(Base64, EveryByteValueRoundTrips)
{
    for (std::size_t length = 0; length < 7; ++length) {
        std::vector<std::uint8_t> raw;
        for (int v = 0; v < 256; ++v) {
            raw.assign(length, static_cast<std::uint8_t>(v));
            // The first byte differs from the rest, so a mix-up of byte order shows. Length zero
            // has no first byte to set.
            if (length > 0)
                raw[0] = static_cast<std::uint8_t>(255 - v);
            const std::string text = base64Encode(raw.data(), raw.size());
            EXPECT_EQ(text.size() % 4, 0u);
            EXPECT_EQ(base64Decode(text), raw);
        }
    }
}

} // namespace base64_test
