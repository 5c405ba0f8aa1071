#pragma once

// The direction table of an HRIR set: for every cell of the 1-degree grid
// (sph2idx), the measurement to use.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "ferrix/matrix"

namespace hrirconvert {

// Cells of the 1-degree grid: 181 elevations (-90 ... 90) by 360 azimuths.
inline constexpr std::size_t gridCells = 65160;

// Each cell gets the measurement nearest to its centre on the unit sphere
// (the lowest index among equally near ones); then each measurement's own
// sph2idx cell gets that measurement, so the table sends every measured
// direction to itself. azimuth and elevation are 1 x D (radians). Throws
// std::runtime_error when two measurements fall into one cell, since one of
// them could then never be found.
inline ferrix::matrix<int> nearestDirectionTable(const ferrix::matrix<float>& azimuth,
                                                 const ferrix::matrix<float>& elevation)
{
    const std::size_t d = azimuth.numel();
    struct Unit {
        double x, y, z;
    };
    const auto unit = [](double az, double el) {
        return Unit{std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
    };
    std::vector<Unit> measured(d);
    for (std::size_t m = 0; m < d; ++m)
        measured[m] = unit(double(azimuth(m)), double(elevation(m)));

    constexpr double radiansPerDegree = std::numbers::pi / 180.0;
    ferrix::matrix<int> table(1, gridCells, 0);
    for (std::size_t k = 0; k < gridCells; ++k) {
        const Unit cell = unit(double(k % 360) * radiansPerDegree, (double(k / 360) - 90.0) * radiansPerDegree);
        double best = -2.0;
        for (std::size_t m = 0; m < d; ++m) {
            const double closeness = cell.x * measured[m].x + cell.y * measured[m].y + cell.z * measured[m].z;
            if (closeness > best) {
                best = closeness;
                table(k) = int(m);
            }
        }
    }

    const ferrix::matrix<std::size_t> own = ferrix::sph2idx(azimuth, elevation);
    std::vector<int> claimedBy(gridCells, -1);
    for (std::size_t m = 0; m < d; ++m) {
        const std::size_t k = own(m);
        if (claimedBy[k] >= 0)
            throw std::runtime_error("measurements " + std::to_string(claimedBy[k]) + " and " + std::to_string(m) +
                                     " share the grid cell " + std::to_string(k));
        claimedBy[k] = int(m);
        table(k) = int(m);
    }
    return table;
}

} // namespace hrirconvert
