/*
 * Converts bytes to padded base64 text and back. Both directions share one alphabet: the encoder
 * indexes it, and the decoder uses a reverse table built from it at compile time. Decoding is
 * strict, so whitespace and line breaks are errors too, and a failure throws without returning
 * partial output.
 */
#include "runtime/Base64.h"

#include <array>

namespace PRT {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> makeDecodeTable()
{
    // Zero is the valid value of "A", so unused slots must be overwritten with kInvalid.
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table)
        v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr auto kDecode = makeDecodeTable();

[[noreturn]] void throwSymbolError(char c)
{
    // Going through unsigned char reports byte 0x80 as 128 rather than a negative number.
    const auto code = static_cast<int>(static_cast<unsigned char>(c));
    std::string text = "parse error: character [" + std::to_string(code);
    if (code >= 0x20 && code < 0x7f) {
        text += " '";
        text += c;
        text += "'";
    }
    text += "] out of bounds";
    throw Base64Error(text);
}

[[noreturn]] void throwPaddingError()
{
    throw Base64Error("parse error: codec expects padded input string but padding was invalid");
}

[[noreturn]] void throwLastBlockError()
{
    throw Base64Error("invalid number of symbols in last base64 block: found 1, expected 2 or 3");
}

} // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t size)
{
    std::string out;
    // The exact output length, rounded up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = size - i;
    if (rest > 0) {
        // The one or two left-over bytes sit at the top of the 24 bits, with zeros filling the
        // rest.
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (rest == 2)
            v |= std::uint32_t{data[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<std::uint8_t> base64Decode(std::string_view text)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    std::size_t symbols = 0; // symbols in the current group
    std::size_t pos = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '=')
            break;
        const std::uint8_t v = kDecode[static_cast<unsigned char>(c)];
        if (v == kInvalid)
            throwSymbolError(c);
        group = (group << 6) | v;
        if (++symbols == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            symbols = 0;
        }
    }
    if (symbols == 0) {
        // Whole groups only: padding here would be misplaced.
        if (pos != text.size())
            throwPaddingError();
        return out;
    }
    // A single symbol carries only 6 bits, too few for a byte, whatever padding follows.
    if (symbols == 1)
        throwLastBlockError();
    // The last group needs exactly 4 - symbols "=" and nothing after them.
    std::size_t padding = 0;
    // Once padding has begun, a further alphabet character is a padding error, while a foreign one
    // is still reported as a bad character.
    for (; pos < text.size(); ++pos) {
        if (text[pos] != '=') {
            if (kDecode[static_cast<unsigned char>(text[pos])] == kInvalid)
                throwSymbolError(text[pos]);
            throwPaddingError();
        }
        ++padding;
    }
    if (symbols + padding != 4)
        throwPaddingError();
    if (symbols == 2) {
        // Two symbols hold 12 bits, of which the low 4 are dropped unchecked: "TQ==" gives 19 * 64
        // + 16 = 1232, and 1232 >> 4 = 77, the letter "M".
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else {
        // Three symbols hold 18 bits: the top 16 are two bytes and the low 2 are dropped.
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

} // namespace PRT
