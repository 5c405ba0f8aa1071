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
    // Each comb~'s set-up clears its lines and keeps their write positions.
    prepareWhenDue(combsSetUp_, forced, [this] {
        for (CombFilter& comb : combs_)
            comb.resizeLines();
    });
}

void CombBank::runComb(std::size_t k, bool steady, double product, const double* x, double* y, double* scratch,
                       PRT::Index n, bool accumulate) noexcept
{
    CombFilter& comb = combs_[k];
    const double c = table_.constants[k];
    const double sr = currentSampleRate();
    const int count = static_cast<int>(n);
    double* target = accumulate ? scratch : y;
    if (steady) {
        comb.process(x, target, count, CombFilter::delayFor(product * c, sr));
    } else {
        const double* p = signal(kProduct);
        comb.process(x, target, count, [p, c, sr](int i) { return CombFilter::delayFor(p[i] * c, sr); });
    }
    if (accumulate)
        for (PRT::Index i = 0; i < n; ++i)
            y[i] += scratch[i];
}

void CombBank::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    double* product = signal(kProduct);
    for (PRT::Index i = 0; i < n; ++i)
        product[i] = in[7][i] * in[8][i];
    // A product that holds one value over the block (a NaN never does) gives
    // every comb one delay for the block.
    const double first = n > 0 ? product[0] : 0.0;
    const bool steady = n > 0 && std::all_of(product, product + n, [first](double p) { return p == first; });
    double* scratch = signal(kCombOut);
    const auto comb = [&](std::size_t k, double* y, bool accumulate) {
        runComb(k, steady, first, in[k], y, scratch, n, accumulate);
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
