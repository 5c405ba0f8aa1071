#include "patch/reverb/Matrix.h"

#include <algorithm>

namespace VRB {

void Matrix::set_cell_list(const PRT::list& group) noexcept
{
    const double in = group.size() > 0 ? group[0] : -1.0;
    const double out = group.size() > 1 ? group[1] : -1.0;
    const double gain = group.size() > 2 ? group[2] : 0.0;
    if (!(in >= 0 && out >= 0))
        return;
    const auto k = static_cast<std::size_t>(std::min(in, 7.0));
    const auto j = static_cast<std::size_t>(std::min(out, 1.0));
    Cell& cell = cells_[2 * k + j];
    cell.target = std::max(0.0, gain);
    cell.increment = rampLength_ != 0 ? (cell.target - cell.gain) / rampLength_ : 0.0;
}

void Matrix::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const bool ramping = std::any_of(cells_.begin(), cells_.end(), [](const Cell& c) { return c.increment != 0; });
    if (!ramping) {
        // Every cell lands on its target at its first update and stays there.
        for (Cell& c : cells_)
            c.gain = c.target;
        // Each sample's sums run over inputs 0..7 in order, as above; a chunk
        // of samples is summed at once and written after all its inputs were
        // read, so an output may be an input too.
        constexpr PRT::Index kChunk = 64;
        double y0[kChunk];
        double y1[kChunk];
        for (PRT::Index start = 0; start < n; start += kChunk) {
            const PRT::Index m = std::min(kChunk, n - start);
            std::fill_n(y0, m, 0.0);
            std::fill_n(y1, m, 0.0);
            for (std::size_t k = 0; k < 8; ++k) {
                const PRT::SampleValue* x = in[k] + start;
                const double g0 = cells_[2 * k].gain;
                const double g1 = cells_[2 * k + 1].gain;
                for (PRT::Index i = 0; i < m; ++i) {
                    y0[i] = g0 * x[i] + y0[i];
                    y1[i] = g1 * x[i] + y1[i];
                }
            }
            std::copy_n(y0, m, out[0] + start);
            std::copy_n(y1, m, out[1] + start);
        }
        return;
    }
    for (PRT::Index i = 0; i < n; ++i) {
        double y[2] = {0, 0};
        for (std::size_t j = 0; j < 2; ++j) {
            for (std::size_t k = 0; k < 8; ++k) {
                Cell& c = cells_[2 * k + j];
                c.gain += c.increment;
                if ((c.increment > 0 && c.gain >= c.target) || (c.increment < 0 && c.gain <= c.target) ||
                    c.increment == 0) {
                    c.gain = c.target;
                    c.increment = 0;
                }
                y[j] = c.gain * in[k][i] + y[j];
            }
        }
        out[0][i] = y[0];
        out[1][i] = y[1];
    }
}

} // namespace VRB
