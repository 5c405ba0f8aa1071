#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace VRB {

// The hash that selects an embedded resource: h starts at 0 and takes
// h * 31 + b for each byte b of the name, b read as a signed 8-bit value
// (bytes from 0x80 up count negative), wrapping at 32 bits. The empty name
// hashes to 0, which no resource in a table may have.
constexpr std::uint32_t resourceNameHash(std::string_view name) noexcept
{
    std::uint32_t h = 0;
    for (const char c : name)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
    return h;
}

// The resource name of a file name: every "." becomes "_" and every "-" is
// dropped ("main-lite.js" gives "mainlite_js"). Folders play no part, so the
// caller passes the file name alone. Allocates the result.
std::string resourceNameFor(std::string_view fileName);

// Whether a file name may go into a resource table: it matches
// ^[A-Za-z_][A-Za-z0-9._-]*$ (so it is never empty and holds no folder).
bool isValidResourceFileName(std::string_view fileName) noexcept;

} // namespace VRB
