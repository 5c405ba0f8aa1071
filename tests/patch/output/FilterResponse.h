#pragma once

// Magnitude responses of second-order sections for the output stage's tests.
#include "patch/filters/Biquad.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace testsupport {

// |H| in dB of y = a0·x + a1·x1 + a2·x2 − b1·y1 − b2·y2 at `hz`.
inline double responseDb(const VRB::BiquadCoefficients& k, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (k.a0 + k.a1 * z1 + k.a2 * z2) / (1.0 + k.b1 * z1 + k.b2 * z2);
    return 20 * std::log10(std::abs(h));
}

} // namespace testsupport
