#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace testsupport {

// One row of the top level's parameter table, written out by hand as the
// expected values for every place that carries it (the patcher description,
// the patcher's own parameter records), so either side's transcription errors
// show up against it.
struct ExpectedParameter {
    std::uint64_t index;
    std::string_view id; // also the parameter's name
    std::string_view displayName;
    double minimum;
    double maximum;
    double initialValue;
    double exponent;
    int steps;                                // 0 continuous
    std::vector<std::string_view> enumValues; // empty when not an enumeration
    std::string_view unit;
    int controller; // MIDI controller number; -1 for none
};

inline constexpr std::size_t kParameterCount = 28;

inline const std::array<ExpectedParameter, kParameterCount>& expectedParameters()
{
    static const std::array<ExpectedParameter, kParameterCount> table{{
        {0, "Sphere_Std", "Sphere", 0, 3, 1, 1, 4, {"1", "2", "3", "4"}, "", 1},
        {1, "Sphere_Lite", "Sphere", 0, 1, 0, 1, 2, {"2", "3"}, "", 1},
        {2, "Contour_Std", "Contour", 0, 3, 1, 1, 4, {"0", "1", "2", "3"}, "", 2},
        {3, "Decay", "Decay", 0, 100, 50, 1, 0, {}, "%", 4},
        {4, "Style_Std", "Style", -50, 50, 0, 1, 0, {}, "", 5},
        {5, "Size_Std", "Size", 0, 100, 50, 1, 0, {}, "%", 3},
        {6, "Predelay_Std", "Predelay", 0, 500, 0, 2, 0, {}, "ms", 6},
        {7, "Amount", "Amount", 0, 100, 100, 1, 0, {}, "%", 7},
        {8, "Azimuth", "Orientation", -180, 180, 0, 1, 0, {}, "&deg;", 9},
        {9, "Elevation", "Elevation", -90, 90, 0, 1, 0, {}, "&deg;", 10},
        {10, "Width", "Width", 0, 100, 100, 1, 0, {}, "%", 11},
        {11, "Volume", "Volume", -18, 18, 0, 1, 0, {}, "dB", 8},
        {12, "Mod_Std", "", 0, 1, 1, 1, 2, {"OFF", "ON"}, "", -1},
        {13, "Lowcut_Std", "\"Low cut\"", 20, 1000, 20, 2, 0, {}, "Hz", 12},
        {14, "Highcut_Std", "\"High cut\"", 500, 20000, 20000, 2, 0, {}, "Hz", 13},
        {15, "Mid-freq_Std", "\"Freq\"", 100, 10000, 2550, 2, 0, {}, "Hz", 14},
        {16, "Mid-gain_Std", "\"Mid gain\"", -18, 18, 0, 1, 0, {}, "dB", 15},
        {17, "D-room1_debug", "", 0, 1, 1, 1, 2, {"OFF", "ON"}, "", -1},
        {18, "D-room1to2_debug", "", 0, 1, 1, 1, 2, {"OFF", "ON"}, "", -1},
        {19, "D-room2_debug", "", 0, 1, 1, 1, 2, {"OFF", "ON"}, "", -1},
        {20, "D-RILK-A_debug", "", 0, 1, 1, 1, 2, {"off", "ON"}, "", -1},
        {21, "D-RILK-B_debug", "", 0, 1, 1, 1, 2, {"off", "ON"}, "", -1},
        {22, "D-RILK-C_debug", "", 0, 1, 1, 1, 2, {"off", "ON"}, "", -1},
        {23, "D-countour_debug", "", 0, 1, 0, 1, 2, {"ON", "BYPASS"}, "", -1},
        {24, "D-RILK_debug", "", 0, 1, 0, 1, 2, {"ON", "BYPASS"}, "", -1},
        {25, "D-Crosstalk_debug", "", 0, 1, 0, 1, 2, {"ON", "BYPASS"}, "", -1},
        {26, "D-Sphere_debug", "", 0, 1, 0, 1, 2, {"Pro", "Lite"}, "", -1},
        {27, "Bypass", "", 0, 1, 0, 1, 1, {}, "", 3},
    }};
    return table;
}

// The row for `id`, or null.
inline const ExpectedParameter* findExpectedParameter(std::string_view id)
{
    for (const ExpectedParameter& row : expectedParameters())
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace testsupport
