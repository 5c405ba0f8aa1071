#include "patch/reverb/tank/CombBank.h"

#include <algorithm>

namespace VRB {

CombBank::CombBank(const CombBankTable& table) noexcept
    : DelayOwner(tank_shapes::kCombTaps, table.names, kFirstDataRef),
      table_(table), combs_{CombFilter(line(0), line(1)),  CombFilter(line(2), line(3)), CombFilter(line(4), line(5)),
                            CombFilter(line(6), line(7)),  CombFilter(line(8), line(9)), CombFilter(line(10), line(11)),
                            CombFilter(line(12), line(13))}
{}

void CombBank::initialize()
{
    DelayOwner::initialize();
    combsSetUp_ = false;
}

void CombBank::setUpObjects()
{
    for (CombFilter& comb : combs_)
        comb.requestSize();
}

void CombBank::prepareObjects(bool forced)
{
    if (setUpDue(combsSetUp_, forced))
        for (CombFilter& comb : combs_)
            comb.prepare(currentSampleRate(), maxBlockSize());
}

void CombBank::runComb(std::size_t k, const double* x, double* y, PRT::Index n, bool accumulate) noexcept
{
    CombFilter& comb = combs_[k];
    const double c = table_.constants[k];
    const double* p = signal(kProduct);
    const double sr = currentSampleRate();
    if (accumulate) {
        for (PRT::Index i = 0; i < n; ++i)
            y[i] += comb.tick(x[i], p[i] * c, sr);
    } else {
        for (PRT::Index i = 0; i < n; ++i)
            y[i] = comb.tick(x[i], p[i] * c, sr);
    }
}

void CombBank::runSteadyComb(std::size_t k, double product, const double* x, double* y, double* scratch, PRT::Index n,
                             bool accumulate) noexcept
{
    const double d = CombFilter::delayFor(product * table_.constants[k], currentSampleRate());
    const int count = static_cast<int>(n);
    if (!accumulate) {
        combs_[k].process(x, y, count, d);
        return;
    }
    combs_[k].process(x, scratch, count, d);
    for (PRT::Index i = 0; i < n; ++i)
        y[i] += scratch[i];
}

void CombBank::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    double* product = signal(kProduct);
    for (PRT::Index i = 0; i < n; ++i)
        product[i] = in[7][i] * in[8][i];
    // A product that holds one value over the block (a NaN never does) gives
    // every comb one delay for the block; the product block is then free to
    // take a comb's output.
    const double first = n > 0 ? product[0] : 0.0;
    const bool steady = n > 0 && std::all_of(product, product + n, [first](double p) { return p == first; });
    const auto comb = [&](std::size_t k, double* y, bool accumulate) {
        if (steady)
            runSteadyComb(k, first, in[k], y, product, n, accumulate);
        else
            runComb(k, in[k], y, n, accumulate);
    };
    // Outputs 0, 1, 2: one comb each, then the gain.
    constexpr std::size_t kDirect[] = {0, 1, 3};
    for (std::size_t o = 0; o < 3; ++o) {
        comb(kDirect[o], out[o], false);
        for (PRT::Index i = 0; i < n; ++i)
            out[o][i] *= kOutputGain;
    }
    // Output 3: the other four summed in table order, inverted, then the gain.
    double* sum = signal(kSum);
    for (std::size_t j = 0; j < 4; ++j)
        comb(table_.sumOrder[j], sum, j > 0);
    for (PRT::Index i = 0; i < n; ++i)
        out[3][i] = (-1.0 * sum[i]) * kOutputGain;
}

} // namespace VRB
