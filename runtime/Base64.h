#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace PRT {

// Failure to decode base64 text; what() says why.
class Base64Error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "="
// padding to whole groups of four characters.
std::string base64Encode(const std::uint8_t* data, std::size_t size);

// Decodes padded base64. Throws Base64Error:
// - "parse error: character [<code> '<c>'] out of bounds" for a character
//   outside the alphabet;
// - "parse error: codec expects padded input string but padding was invalid"
//   for a missing or misplaced "=";
// - "invalid number of symbols in last base64 block: found 1, expected 2 or 3"
//   for a final group of one character.
std::vector<std::uint8_t> base64Decode(std::string_view text);

} // namespace PRT
