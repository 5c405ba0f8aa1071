#include "plugin/core/services/DeviceIdentifier.h"

#include <array>
#include <fstream>

namespace QV {

namespace {

constexpr std::size_t maxSourceBytes = 64 * 1024;

// The file's first maxSourceBytes bytes; empty when it is missing, is a
// folder or cannot be read.
std::string readSourceFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::string bytes(maxSourceBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one UTF-8 sequence at bytes[i], advancing i. False for a byte that
// cannot start a sequence (a continuation byte, 0xF8 and above), a sequence
// cut short or broken, or a value above U+10FFFF. Overlong forms and
// surrogates pass, as they do when JUCE takes text as UTF-8.
bool nextUtf8(std::string_view bytes, std::size_t& i, std::uint32_t& c)
{
    const auto lead = static_cast<unsigned char>(bytes[i++]);
    if (lead < 0x80) {
        c = lead;
        return true;
    }
    const int extra = lead >= 0xF8 ? -1 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || bytes.size() - i < static_cast<std::size_t>(extra))
        return false;
    c = lead & (0x3Fu >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i++]);
        if ((next & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (next & 0x3Fu);
    }
    return c <= 0x10FFFF;
}

bool isUtf8UpToNul(std::string_view bytes)
{
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0';)
        if (!nextUtf8(bytes, i, c))
            return false;
    return true;
}

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned ones become U+0007.
constexpr std::array<std::uint16_t, 32> windows1252High = {
    0x20AC, 0x0007, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0007, 0x017D, 0x0007, 0x0007, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0007, 0x017E, 0x0178};

// A file's bytes as text (UTF-8), the way JUCE makes a String of a process's
// output (see deviceIdentifierText).
std::string decodeSourceText(std::string_view bytes)
{
    std::string text;
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };

    if (bytes.size() == 1) {
        if (byteAt(0) != 0)
            appendUtf8(text, byteAt(0));
        return text;
    }

    const bool utf16Big = bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF;
    const bool utf16Little = bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE;
    if (utf16Big || utf16Little) {
        const std::size_t units = bytes.size() / 2 - 1;
        for (std::size_t u = 0; u < units; ++u) {
            const std::uint32_t first = byteAt(2 + 2 * u);
            const std::uint32_t second = byteAt(3 + 2 * u);
            const std::uint32_t c = utf16Big ? (first << 8) | second : (second << 8) | first;
            if (c == 0)
                break;
            appendUtf8(text, c);
        }
        return text;
    }

    if (bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF)
        bytes.remove_prefix(3);

    if (isUtf8UpToNul(bytes))
        return std::string(bytes.substr(0, bytes.find('\0')));

    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b == 0)
            break;
        appendUtf8(text, b >= 0x80 && b < 0xA0 ? windows1252High[b - 0x80] : b);
    }
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The value of the first "key : value" line whose key (white space around it
// ignored) is `key`; empty when there is none.
std::string_view cpuInfoField(std::string_view block, std::string_view key)
{
    while (!block.empty()) {
        const auto end = block.find('\n');
        const auto line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && trimmed(line.substr(0, colon)) == key)
            return trimmed(line.substr(colon + 1));
    }
    return {};
}

} // namespace

std::string deviceIdentifierText(const std::filesystem::path& root)
{
    const auto dmi = root / "sys" / "class" / "dmi" / "id";
    std::string text = decodeSourceText(readSourceFile(dmi / "board_serial"));
    if (text.empty())
        for (const char* name : {"bios_date", "bios_release", "bios_vendor", "bios_version"})
            text += decodeSourceText(readSourceFile(dmi / name));

    // The first processor's block ends at the first empty line.
    std::string cpuInfo = readSourceFile(root / "proc" / "cpuinfo");
    if (const auto blockEnd = cpuInfo.find("\n\n"); blockEnd != std::string::npos)
        cpuInfo.resize(blockEnd + 1);
    const std::string cpu = decodeSourceText(cpuInfo);
    for (const char* key : {"cpu family", "model", "model name", "vendor_id"})
        text += cpuInfoField(cpu, key);
    return text;
}

std::uint64_t deviceIdentifierHash(std::string_view utf8Text)
{
    std::uint64_t hash = 0;
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < utf8Text.size() && utf8Text[i] != '\0';) {
        const std::size_t start = i;
        if (!nextUtf8(utf8Text, i, c)) {
            c = static_cast<unsigned char>(utf8Text[start]);
            i = start + 1;
        }
        hash = hash * 101 + c;
    }
    return hash;
}

std::string readDeviceIdentifier(const std::filesystem::path& root)
{
    return std::to_string(deviceIdentifierHash(deviceIdentifierText(root)));
}

std::string thisMachineDeviceIdentifier()
{
    static const std::string identifier = readDeviceIdentifier("/");
    return identifier;
}

} // namespace QV
