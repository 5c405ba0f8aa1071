#pragma once

#include <cmath>

namespace VRB {

// x^p, with a result that is not finite or is at least 2^1023 in magnitude
// (NaN included) replaced by 0.
inline double boundedPower(double x, double p) noexcept
{
    const double r = std::pow(x, p);
    return std::abs(r) < 0x1p1023 ? r : 0.0; // false for NaN and infinities
}

// t^p for t > 0, −((−t)^p) otherwise: the sign of t survives any exponent.
// A bounded-out power becomes 0 before the sign, so the negative side gives −0.
inline double signedPower(double t, double p) noexcept { return t > 0 ? boundedPower(t, p) : -boundedPower(-t, p); }

// A range scaler: maps [inLow, inHigh] linearly (or, with an exponent other
// than 1, along a power curve) onto [outLow, outHigh]. Values outside the
// input range are not clamped; equal input bounds map everything to outLow.
struct RangeScaler {
    double inLow = 0;
    double inHigh = 1;
    double outLow = 0;
    double outHigh = 1;
    double exponent = 1;

    double operator()(double v) const noexcept
    {
        const double span = inHigh - inLow;
        const double s = span == 0 ? 0.0 : 1.0 / span;
        double t = (v - inLow) * s;
        if (exponent != 1)
            t = signedPower(t, exponent);
        return (outHigh - outLow) * t + outLow;
    }
};

} // namespace VRB
