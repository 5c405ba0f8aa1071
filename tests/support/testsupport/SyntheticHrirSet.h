#pragma once

// Small synthetic HRIR sets for tests: eight directions and T = 8 taps by
// default (both sizes whose scrambling permutations are neither the identity
// nor their own inverse), the full direction table (nearest measurement per 1-degree cell,
// each measurement's own cell pointing at itself), written as ".bino" bytes
// plain or scrambled. Link hrir_bino.

#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

#include "ferrix/hrirtools"
#include "hrirconvert/BinoWriter.h"
#include "hrirconvert/DirectionTable.h"

namespace testsupport {

// (azimuth, elevation) in degrees; positive azimuth is the listener's left.
using DirectionDegrees = std::pair<float, float>;

inline std::vector<DirectionDegrees> syntheticDirections()
{
    return {{0.0f, 0.0f},   {30.0f, 0.0f},  {90.0f, 0.0f},  {180.0f, 0.0f},
            {270.0f, 0.0f}, {45.0f, 40.0f}, {0.0f, -40.0f}, {135.0f, -20.0f}};
}

// A plain set (scrambled 0, not normalised) whose samples all differ: left
// sample t of measurement d is (d + 1) + (t + 1) / 16, right the negated
// value times 0.5, except that tap 0 of measurement 0 holds the largest
// magnitude of each ear (left 20, right -10).
inline ferrix::hrirtools<float>
syntheticHrirSet(int sampleRate = 44100, std::size_t taps = 8,
                 const std::vector<DirectionDegrees>& directions = syntheticDirections())
{
    const std::size_t d = directions.size();
    ferrix::hrirtools<float> set;
    set.name.clear();
    set.frequency = sampleRate;
    set.azimuth = ferrix::matrix<float>(1, d);
    set.elevation = ferrix::matrix<float>(1, d);
    for (std::size_t m = 0; m < d; ++m) {
        set.azimuth(m) = float(double(directions[m].first) * std::numbers::pi / 180.0);
        set.elevation(m) = float(double(directions[m].second) * std::numbers::pi / 180.0);
    }
    set.left = ferrix::matrix<float>(d, taps);
    set.right = ferrix::matrix<float>(d, taps);
    for (std::size_t m = 0; m < d; ++m) {
        for (std::size_t t = 0; t < taps; ++t) {
            set.left(m, t) = float(m + 1) + float(t + 1) / 16.0f;
            set.right(m, t) = -0.5f * set.left(m, t);
        }
    }
    set.left(0, 0) = 20.0f;
    set.right(0, 0) = -10.0f;
    set.table = hrirconvert::nearestDirectionTable(set.azimuth, set.elevation);
    set.scrambled = 0;
    return set;
}

enum class Stored { plain, scrambled };

// The ".bino" bytes of set, scrambled with crypto first when asked.
inline std::vector<char> binoStream(ferrix::hrirtools<float> set, Stored stored = Stored::plain,
                                    hrirconvert::ScrambleFlag flag = hrirconvert::ScrambleFlag::written)
{
    if (stored == Stored::scrambled)
        set.crypto();
    return hrirconvert::binoBytes(set, flag);
}

} // namespace testsupport
