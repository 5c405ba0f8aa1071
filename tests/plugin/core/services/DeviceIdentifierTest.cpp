/*
 * Checks how QV builds a machine's identifier from firmware and processor files: the files become
 * one text, the text becomes a 64-bit hash, and the hash is written in decimal. Most tests write
 * small files under a temporary folder and pass it as the root, so the outcome does not depend on
 * the machine; the last one reads the real root. Text, hash and final identifier are tested
 * separately, so a failure shows which step changed.
 */
#include "plugin/core/services/DeviceIdentifier.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace device_identifier_test {

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// These paths have no leading slash on purpose: appending an absolute path with the / operator of
// std::filesystem would discard the temporary root.
const char* const boardSerial = "sys/class/dmi/id/board_serial";
const char* const biosDate = "sys/class/dmi/id/bios_date";
const char* const biosRelease = "sys/class/dmi/id/bios_release";
const char* const biosVendor = "sys/class/dmi/id/bios_vendor";
const char* const biosVersion = "sys/class/dmi/id/bios_version";
const char* const cpuInfo = "proc/cpuinfo";

// Two processors; only the first one's fields count.
const std::string twoProcessors = "processor\t: 0\n"
                                  "vendor_id\t: GenuineIntel\n"
                                  "cpu family\t: 6\n"
                                  "model\t\t: 85\n"
                                  "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\n"
                                  "stepping\t: 4\n"
                                  "flags\t\t: fpu vme de\n"
                                  "\n"
                                  "processor\t: 1\n"
                                  "vendor_id\t: OtherVendor\n"
                                  "cpu family\t: 7\n"
                                  "model\t\t: 99\n"
                                  "model name\t: Second\n"
                                  "\n";
// Family 6, model 85, the model name and the vendor, joined without separators and in an order
// other than the file's. Stepping and flags are left out.
const std::string firstProcessorText = "685Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHzGenuineIntel";

const std::map<std::string, std::string> biosFiles = {
    {biosDate, "03/14/2023\n"}, {biosRelease, "1.12\n"}, {biosVendor, "Dell Inc.\n"}, {biosVersion, "1.12.1\n"}};
// Date, release, vendor and version, each with its line end kept.
const std::string biosText = "03/14/2023\n1.12\nDell Inc.\n1.12.1\n";

struct TextCase
{
    const char* name;
    std::map<std::string, std::string> files; // relative path -> bytes
    std::string expected;
};

// Takes files by value, so the shared map stays unchanged. insert does not overwrite: if both maps
// hold a path, the entry in files stays.
std::map<std::string, std::string> with(std::map<std::string, std::string> files,
                                        const std::map<std::string, std::string>& more)
{
    files.insert(more.begin(), more.end());
    return files;
}

TEST(DeviceIdentifierText, IsBuiltFromTheFirmwareTablesAndTheFirstProcessor)
{
    // Literals with an embedded NUL need the s suffix, or they would stop there. Some are split
    // after a hex escape because a following C, D or A would be read as more hex digits. The bytes
    // C1 81 and C0 80 are overlong forms of A and NUL and must survive unchanged. In the
    // Windows-1252 case 80 becomes the euro sign and 81, which has no character there, becomes 07;
    // a lone 80 instead becomes U+0080.
    const std::vector<TextCase> cases = {
        {"board serial wins over the BIOS files",
         with(biosFiles, {{boardSerial, "PF2XK3L9\n"}, {cpuInfo, twoProcessors}}), "PF2XK3L9\n" + firstProcessorText},
        {"no board serial: the four BIOS files in order", with(biosFiles, {{cpuInfo, twoProcessors}}),
         biosText + firstProcessorText},
        {"an empty board serial falls back to the BIOS files", with(biosFiles, {{boardSerial, ""}}), biosText},
        {"a board serial of only a line end is still used", with(biosFiles, {{boardSerial, "\n"}}), "\n"},
        {"a board serial starting with NUL gives no text", with(biosFiles, {{boardSerial, "\0XYZ"s}}), biosText},
        {"a file's text ends at its first NUL", {{boardSerial, "AB\0CD"s}, {cpuInfo, "model\t: 7\n"}}, "AB7"},
        {"UTF-8 keeps its overlong forms",
         {{boardSerial, "\xC1\x81\xC0\x80"
                        "CD"}},
         "\xC1\x81\xC0\x80"
         "CD"},
        {"missing BIOS files add nothing", {{biosRelease, "2.3\n"}, {biosVersion, "V9\n"}}, "2.3\nV9\n"},
        {"nothing readable gives an empty text", {}, ""},
        {"only the processor", {{cpuInfo, twoProcessors}}, firstProcessorText},
        {"keys match whole and values lose the white space around them",
         {{cpuInfo, "model name\t:   Spaced  Name \t\nmodel\t\t: 2\nvendor_id :V\n"}},
         "2Spaced  NameV"},
        {"a processor block without a trailing empty line", {{cpuInfo, "cpu family\t: 25\nmodel\t\t: 1"}}, "251"},
        {"valid UTF-8 stays as it is", {{boardSerial, "Caf\xC3\xA9\n"}}, "Caf\xC3\xA9\n"},
        {"the UTF-8 byte-order mark is dropped",
         {{boardSerial, "\xEF\xBB\xBF"
                        "ABC\n"}},
         "ABC\n"},
        {"bytes that are not UTF-8 are Windows-1252",
         {{boardSerial, "S\xE9rie \x80\x81\n"}},
         "S\xC3\xA9rie \xE2\x82\xAC\x07\n"},
        {"a single byte is the character of its number", {{boardSerial, "\x80"}}, "\xC2\x80"},
        {"UTF-16 little-endian with its byte-order mark",
         {{boardSerial, "\xFF\xFE"
                        "A\0\xE9\0"s}},
         "A\xC3\xA9"},
        {"UTF-16 big-endian with its byte-order mark", {{boardSerial, "\xFE\xFF\0A\x20\xAC"s}}, "A\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        // A new root for each case keeps files of an earlier one from being picked up.
        testsupport::TempFolder root;
        for (const auto& [path, bytes] : c.files)
            testsupport::writeTextFile(root.path() / path, bytes);
        EXPECT_EQ(QV::deviceIdentifierText(root.path()), c.expected) << c.name;
    }
}

TEST(DeviceIdentifierText, ABoardSerialThatCannotBeReadFallsBackToTheBiosFiles)
{
    testsupport::TempFolder root;
    for (const auto& [path, bytes] : biosFiles)
        testsupport::writeTextFile(root.path() / path, bytes);
    fs::create_directories(root.path() / boardSerial); // a folder reads as nothing
    EXPECT_EQ(QV::deviceIdentifierText(root.path()), biosText);
}

TEST(DeviceIdentifierHash, IsTheCodePointHashWithMultiplier101)
{
    // Starting from 0, each character gives hash = hash * 101 + code point, so "AB" is 65 * 101 +
    // 66 = 6631. A raw NUL ends the text, but an overlong one counts as a character of value 0 and
    // still multiplies: 6565 * 101 + 66 = 663131.
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"", 0u},
        {"A", 65u},
        {"AB", 65u * 101u + 66u},
        {"A\xC3\xA9", 65u * 101u + 0xE9u}, // a code point, not its two bytes
        {"\xE2\x82\xAC", 0x20ACu},         // the euro sign
        {"\xF0\x9F\x8E\xB5", 0x1F3B5u},    // four bytes
        {"AB\0CD"s, 65u * 101u + 66u},     // ends at NUL
        {"\xC1\x81\xC0\x80"
         "B",
         (65u * 101u + 0u) * 101u + 66u},                // overlong "A" and NUL: characters 65 and 0
        {"zzzzzzzzzzzzzzzzzzzz", 16804993230100944184u}, // wraps modulo 2^64
    };
    for (const auto& [text, hash] : cases)
        EXPECT_EQ(QV::deviceIdentifierHash(text), hash) << text;
}

TEST(DeviceIdentifier, IsTheHashOfTheTextInDecimal)
{
    testsupport::TempFolder root;
    testsupport::writeTextFile(root.path() / boardSerial, "PF2XK3L9\n");
    testsupport::writeTextFile(root.path() / cpuInfo, twoProcessors);
    // The hashed text is the serial with its line end, followed directly by the first processor's
    // text; changing either part changes this number.
    EXPECT_EQ(QV::readDeviceIdentifier(root.path()), "6957931661111578953");

    testsupport::TempFolder empty;
    // With no files the text is empty, its hash is 0, and the identifier is "0", not an empty
    // string.
    EXPECT_EQ(QV::readDeviceIdentifier(empty.path()), "0");
}

TEST(DeviceIdentifier, TheMachinesIdentifierIsReadOnceAndKept)
{
    const auto first = QV::thisMachineDeviceIdentifier();
    // Compared with a fresh reading of the real root, so the test needs no fixed value and holds
    // whatever files this machine offers.
    EXPECT_EQ(first, QV::readDeviceIdentifier("/"));
    EXPECT_EQ(QV::thisMachineDeviceIdentifier(), first);
}

} // namespace

} // namespace device_identifier_test
