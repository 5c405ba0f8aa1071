#include "patch/reverb/ReverbBlocks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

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

void SwitchFader::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const PRT::SampleValue* x = in[0];
    PRT::SampleValue* y = out[0];
    const double v = switchValue_;
    for (PRT::Index i = 0; i < n; ++i) {
        if (v == lastValue_ && increment_ == 0 && (gain_ > 0 ? gain_ <= 1 : std::bit_cast<std::uint64_t>(gain_) == 0)) {
            // A settled gain in [+0, 1] stays as it is to the end of the
            // block: the rest is one product per sample.
            const double gain = gain_;
            for (; i < n; ++i)
                y[i] = x[i] * gain;
            break;
        }
        if (!(v == lastValue_)) {
            if (rampTime_ > 0) {
                const double rampSamples = rampTime_ * currentSampleRate() * 0.001;
                increment_ = (v == 1 ? 1.0 - gain_ : -gain_) / rampSamples;
            } else {
                gain_ = v == 1 ? 1.0 : 0.0;
                increment_ = 0;
            }
            lastValue_ = v;
        }
        y[i] = x[i] * gain_;
        gain_ += increment_;
        if (gain_ < 0) {
            gain_ = 0;
            increment_ = 0;
        } else if (gain_ > 1) {
            gain_ = 1;
            increment_ = 0;
        }
    }
}

void DampingFilter::prepareObjects(bool changed)
{
    if (setUpDue(sectionsSetUp_, changed))
        for (Section& section : sections_)
            section.prepare(currentSampleRate(), maxBlockSize());
}

void DampingFilter::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    // Left over the whole block, then right: an output may be an input too.
    sections_[0].process(in[0], in[2], divisor_, currentSampleRate(), out[0], n);
    sections_[1].process(in[1], in[2], divisor_, currentSampleRate(), out[1], n);
}

PRTSubpatcher_705::Gains PRTSubpatcher_705::gainsFor(double position) noexcept
{
    // NaN stays NaN here, and the window below turns it into two zero gains.
    const double q = position > 1 ? 1.0 : (position < 0 ? 0.0 : position);
    const auto window = [](double x) { return (-1 < x && x < 1) ? std::cos(x * std::numbers::pi / 2) : 0.0; };
    return {window(q), window(q - 1)};
}

void PRTSubpatcher_705::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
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
