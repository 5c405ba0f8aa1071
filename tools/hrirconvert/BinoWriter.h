#pragma once

// Writes an HRIR set as a ".bino" stream: little-endian, no padding, every
// value 4 bytes (the layout that ferrix::hrirtools::readbin reads). The set
// is written as it stands: scramble it first with crypto to store it
// scrambled, as the embedded sets are.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ferrix/hrirtools"

namespace hrirconvert {

enum class ScrambleFlag { written, left_out };

inline std::vector<char> binoBytes(const ferrix::hrirtools<float>& set, ScrambleFlag flag = ScrambleFlag::written)
{
    std::vector<char> bytes;
    const auto word = [&bytes](std::uint32_t w) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(char(static_cast<unsigned char>(w >> shift)));
    };
    const auto integer = [&word](std::int64_t v) { word(std::uint32_t(std::int32_t(v))); };
    const auto floats = [&word](const ferrix::matrix<float>& values) {
        for (const float v : values)
            word(std::bit_cast<std::uint32_t>(v));
    };

    bytes.reserve(
        16 +
        4 * (set.azimuth.numel() + set.elevation.numel() + set.left.numel() + set.right.numel() + set.table.numel()) +
        4);
    integer(set.frequency);
    integer(std::int64_t(set.azimuth.numel()));
    integer(std::int64_t(set.left.cols()));
    integer(std::int64_t(set.table.numel()));
    floats(set.azimuth);
    floats(set.elevation);
    floats(set.left);
    floats(set.right);
    for (const int entry : set.table)
        integer(entry);
    if (flag == ScrambleFlag::written)
        integer(set.scrambled);
    return bytes;
}

} // namespace hrirconvert
