#pragma once

#include <cstdint>
#include <string_view>

namespace PRT {

// A 32-bit tag names every message selector, object id, state key and
// data-reference name. Bytes count as signed values, so texts with bytes
// of 0x80 and above hash differently from an unsigned reading.
using Tag = std::uint32_t;
using MessageTag = Tag;

constexpr Tag tagHash(std::string_view text) noexcept
{
    Tag h = 0;
    for (char c : text) {
        const auto byte = static_cast<std::int32_t>(static_cast<signed char>(c));
        h = h * 65599u + static_cast<Tag>(byte);
    }
    return h;
}

constexpr Tag tagHash(const char* text) noexcept { return text == nullptr ? 0 : tagHash(std::string_view(text)); }

} // namespace PRT
