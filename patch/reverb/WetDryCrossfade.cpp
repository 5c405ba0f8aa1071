#include "patch/reverb/WetDryCrossfade.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace VRB {

WetDryCrossfade::Gains WetDryCrossfade::gainsFor(double position) noexcept
{
    // NaN stays NaN here, and the window below turns it into two zero gains.
    const double q = position > 1 ? 1.0 : (position < 0 ? 0.0 : position);
    const auto window = [](double x) { return (-1 < x && x < 1) ? std::cos(x * std::numbers::pi / 2) : 0.0; };
    return {window(q), window(q - 1)};
}

void WetDryCrossfade::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const PRT::SampleValue* p = in[4];
    // Right over the whole block, then left: an output may be an input too.
    // The position mostly holds still, so each pass keeps the gains of the
    // last position it saw.
    const auto pass = [p, n](const PRT::SampleValue* a, const PRT::SampleValue* b, PRT::SampleValue* y) {
        std::uint64_t position = 0;
        Gains g{};
        bool known = false;
        for (PRT::Index i = 0; i < n; ++i) {
            const auto bits = std::bit_cast<std::uint64_t>(p[i]);
            if (!known || bits != position) {
                g = gainsFor(p[i]);
                position = bits;
                known = true;
            }
            y[i] = g.a * a[i] + g.b * b[i];
        }
    };
    pass(in[1], in[3], out[1]);
    pass(in[0], in[2], out[0]);
}

} // namespace VRB
