#include "patch/reverb/tank/CombBank.h"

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
    for (CombFilter& comb : combs_)
        comb.resetSetUp();
}

void CombBank::setUpObjects()
{
    for (CombFilter& comb : combs_)
        comb.init();
}

void CombBank::prepareObjects(bool forced)
{
    for (CombFilter& comb : combs_)
        comb.prepare(forced, engine());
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

void CombBank::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    double* product = signal(kProduct);
    for (PRT::Index i = 0; i < n; ++i)
        product[i] = in[7][i] * in[8][i];
    // Outputs 0, 1, 2: one comb each, then the gain.
    constexpr std::size_t kDirect[] = {0, 1, 3};
    for (std::size_t o = 0; o < 3; ++o) {
        const std::size_t k = kDirect[o];
        runComb(k, in[k], out[o], n, false);
        for (PRT::Index i = 0; i < n; ++i)
            out[o][i] *= kOutputGain;
    }
    // Output 3: the other four summed in table order, inverted, then the gain.
    double* sum = signal(kSum);
    for (std::size_t j = 0; j < 4; ++j) {
        const std::size_t k = table_.sumOrder[j];
        runComb(k, in[k], sum, n, j > 0);
    }
    for (PRT::Index i = 0; i < n; ++i)
        out[3][i] = (-1.0 * sum[i]) * kOutputGain;
}

} // namespace VRB
