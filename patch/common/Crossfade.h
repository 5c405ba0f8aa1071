#pragma once

namespace VRB {

// The final dry crossfade: control 0 gives wet, 1 gives dry.
inline double crossfade(double control, double wet, double dry) noexcept
{
    const double c = control < 0 ? 0 : (control > 1 ? 1 : control);
    const double wetWeight = (c > -1 && c < 1) ? 1 - (c < 0 ? -c : c) : 0;
    const double d = c - 1;
    const double dryWeight = (d > -1 && d < 1) ? 1 - (d < 0 ? -d : d) : 0;
    return wetWeight * wet + dryWeight * dry;
}

} // namespace VRB
