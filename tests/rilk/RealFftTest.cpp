// The real-input FFT under the FFT stage: both directions against a plain
// DFT written here in double precision and against kissfft, at every size
// the renderer can plan (the one-lane sizes below 32 and the SSE2 sizes,
// even and odd powers of two), within the rounding error of a float FFT.
//
// The bound: for a Cooley-Tukey FFT of size N in arithmetic of unit
// roundoff u, with twiddle factors within mu of the exact ones, the computed
// result y' of y = F x satisfies ||y' - y||_2 <= log2(N) eta ||y||_2 to
// first order, eta = mu + gamma_4 (sqrt 2 + mu), gamma_4 = 4u / (1 - 4u)
// (Higham, Accuracy and Stability of Numerical Algorithms, 2nd ed., thm.
// 24.2). A radix-4 or radix-8 stage does the arithmetic of two or three
// radix-2 levels (its products by -i are exact), and the real packing adds
// one more level of butterflies with a twiddle factor; the factors are
// rounded once from double, so mu <= u. Hence
//     ||y' - y||_2 <= (log2(N) + 1) * 7u * ||y||_2,   u = 2^-24,
// with ||y||_2 the norm of the exact result over all N bins (Parseval:
// sqrt(N) ||x||_2 for the forward transform). Two transforms each within
// the bound differ by at most twice it.

#include "ferrix/realfft"

#include "testsupport/AllocationCounter.h"
#include "testsupport/LcgNoise.h"

#include <gtest/gtest.h>
#include <kiss_fftr.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace real_fft_test {

namespace {

using Bins = std::vector<std::complex<float>>;

// The sizes: 2 to 8192.
std::vector<std::size_t> sizes()
{
    std::vector<std::size_t> all;
    for (std::size_t n = 2; n <= 8192; n *= 2)
        all.push_back(n);
    return all;
}

double relativeBound(std::size_t n)
{
    const double u = std::ldexp(1.0, -24);
    return (std::log2(static_cast<double>(n)) + 1.0) * 7.0 * u;
}

// A repeatable signal in [-1, 1) (its values are exact in float).
std::vector<float> noise(std::size_t length, std::uint32_t seed)
{
    const std::vector<double> values = testsupport::lcgNoise(length, seed);
    return {values.begin(), values.end()};
}

// e^(-2 pi i k / N) for k < N, in double.
std::vector<std::complex<double>> roots(std::size_t n)
{
    std::vector<std::complex<double>> table(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        table[k] = {std::cos(angle), std::sin(angle)};
    }
    return table;
}

// X[b] = sum_t x[t] e^(-2 pi i b t / N), b = 0 .. N/2, in double (the
// exponent reduced exactly, b t mod N).
std::vector<std::complex<double>> plainForward(const std::vector<float>& x)
{
    const std::size_t n = x.size();
    const std::vector<std::complex<double>> w = roots(n);
    std::vector<std::complex<double>> bins(n / 2 + 1);
    for (std::size_t b = 0; b <= n / 2; ++b)
        for (std::size_t t = 0; t < n; ++t)
            bins[b] += static_cast<double>(x[t]) * w[(b * t) % n];
    return bins;
}

// y[t] = sum over the full spectrum (X[N-b] = conj X[b]) of X[b] e^(+2 pi i b t / N),
// bins 0 and N/2 taken as real.
std::vector<double> plainInverse(const Bins& bins, std::size_t n)
{
    const std::vector<std::complex<double>> w = roots(n);
    std::vector<double> y(n);
    for (std::size_t t = 0; t < n; ++t) {
        double sum = static_cast<double>(bins[0].real());
        sum += static_cast<double>(bins[n / 2].real()) * ((t % 2 == 0) ? 1.0 : -1.0);
        for (std::size_t b = 1; b < n / 2; ++b)
            sum += 2.0 * (std::complex<double>(bins[b]) * std::conj(w[(b * t) % n])).real();
        y[t] = sum;
    }
    return y;
}

// The norm over all N bins of a half spectrum (bins 1 .. N/2-1 count twice).
double fullNorm(const std::vector<std::complex<double>>& bins)
{
    const std::size_t half = bins.size() - 1;
    double sum = std::norm(bins[0]) + std::norm(bins[half]);
    for (std::size_t b = 1; b < half; ++b)
        sum += 2.0 * std::norm(bins[b]);
    return std::sqrt(sum);
}

double distance(const Bins& actual, const std::vector<std::complex<double>>& expected)
{
    double sum = 0;
    for (std::size_t b = 0; b < expected.size(); ++b)
        sum += std::norm(std::complex<double>(actual[b]) - expected[b]);
    return std::sqrt(sum);
}

// A spectrum with noise in every part, bins 0 and N/2 real.
Bins hermitianNoise(std::size_t n, std::uint32_t seed)
{
    const std::vector<float> parts = noise(n + 2, seed);
    Bins bins(n / 2 + 1);
    for (std::size_t b = 0; b <= n / 2; ++b)
        bins[b] = {parts[2 * b], parts[2 * b + 1]};
    bins[0].imag(0.0f);
    bins[n / 2].imag(0.0f);
    return bins;
}

TEST(FerrixRealFft, ForwardMatchesThePlainDftWithinFloatRounding)
{
    for (const std::size_t n : sizes()) {
        SCOPED_TRACE(n);
        ferrix::realfft plan;
        plan.init(n);
        for (std::uint32_t seed : {1u, 2u}) {
            const std::vector<float> x = noise(n, seed);
            Bins bins(n / 2 + 1);
            plan.forward(x.data(), bins.data());
            const std::vector<std::complex<double>> expected = plainForward(x);
            EXPECT_LE(distance(bins, expected), relativeBound(n) * fullNorm(expected));
        }
    }
}

TEST(FerrixRealFft, InverseMatchesThePlainDftWithinFloatRounding)
{
    for (const std::size_t n : sizes()) {
        SCOPED_TRACE(n);
        ferrix::realfft plan;
        plan.init(n);
        const Bins bins = hermitianNoise(n, 5);
        std::vector<float> y(n);
        plan.inverse(bins.data(), y.data());
        const std::vector<double> expected = plainInverse(bins, n);
        double error = 0, norm = 0;
        for (std::size_t t = 0; t < n; ++t) {
            error += (y[t] - expected[t]) * (y[t] - expected[t]);
            norm += expected[t] * expected[t];
        }
        EXPECT_LE(std::sqrt(error), relativeBound(n) * std::sqrt(norm));
    }
}

// kissfft computes the same transforms with the same unscaled conventions;
// each result lies within the bound of the exact one.
TEST(FerrixRealFft, AgreesWithKissfftWithinTwiceTheBound)
{
    for (const std::size_t n : sizes()) {
        SCOPED_TRACE(n);
        ferrix::realfft plan;
        plan.init(n);
        kiss_fftr_cfg kissForward = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
        kiss_fftr_cfg kissInverse = kiss_fftr_alloc(static_cast<int>(n), 1, nullptr, nullptr);
        ASSERT_NE(kissForward, nullptr);
        ASSERT_NE(kissInverse, nullptr);

        std::vector<float> x = noise(n, 9);
        Bins ours(n / 2 + 1);
        std::vector<kiss_fft_cpx> theirs(n / 2 + 1);
        plan.forward(x.data(), ours.data());
        kiss_fftr(kissForward, x.data(), theirs.data());
        double difference = 0, norm = 0;
        for (std::size_t b = 0; b <= n / 2; ++b) {
            const double weight = (b == 0 || b == n / 2) ? 1.0 : 2.0;
            difference +=
                weight * std::norm(std::complex<double>(ours[b]) - std::complex<double>(theirs[b].r, theirs[b].i));
        }
        for (float v : x)
            norm += static_cast<double>(v) * v;
        EXPECT_LE(std::sqrt(difference), 2.0 * relativeBound(n) * std::sqrt(static_cast<double>(n) * norm));

        const Bins bins = hermitianNoise(n, 11);
        std::vector<kiss_fft_cpx> kissBins(bins.size());
        for (std::size_t b = 0; b < bins.size(); ++b)
            kissBins[b] = {bins[b].real(), bins[b].imag()};
        std::vector<float> y(n), kissY(n);
        plan.inverse(bins.data(), y.data());
        kiss_fftri(kissInverse, kissBins.data(), kissY.data());
        difference = 0;
        norm = 0;
        for (std::size_t t = 0; t < n; ++t) {
            difference += (static_cast<double>(y[t]) - kissY[t]) * (static_cast<double>(y[t]) - kissY[t]);
            norm += static_cast<double>(kissY[t]) * kissY[t];
        }
        EXPECT_LE(std::sqrt(difference), 2.0 * relativeBound(n) * std::sqrt(norm));
        kiss_fftr_free(kissForward);
        kiss_fftr_free(kissInverse);
    }
}

// Forward then inverse multiplies by N, up to the two transforms' rounding.
TEST(FerrixRealFft, ForwardThenInverseGivesTheSignalTimesN)
{
    for (const std::size_t n : sizes()) {
        SCOPED_TRACE(n);
        ferrix::realfft plan;
        plan.init(n);
        const std::vector<float> x = noise(n, 21);
        Bins bins(n / 2 + 1);
        std::vector<float> y(n);
        plan.forward(x.data(), bins.data());
        plan.inverse(bins.data(), y.data());
        double error = 0, norm = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const double expected = static_cast<double>(n) * x[t];
            error += (y[t] - expected) * (y[t] - expected);
            norm += expected * expected;
        }
        EXPECT_LE(std::sqrt(error), 2.0 * relativeBound(n) * std::sqrt(norm));
    }
}

// An impulse at 0 has the flat spectrum 1 (only exact sums and products by
// zero on the way), and a constant has all its energy in bin 0.
TEST(FerrixRealFft, AnImpulseAndAConstantTransformExactly)
{
    for (const std::size_t n : sizes()) {
        SCOPED_TRACE(n);
        ferrix::realfft plan;
        plan.init(n);
        std::vector<float> impulse(n, 0.0f);
        impulse[0] = 1.0f;
        Bins bins(n / 2 + 1);
        plan.forward(impulse.data(), bins.data());
        for (std::size_t b = 0; b <= n / 2; ++b)
            ASSERT_EQ(bins[b], std::complex<float>(1.0f, 0.0f)) << "bin " << b;

        const std::vector<float> constant(n, 0.5f);
        plan.forward(constant.data(), bins.data());
        EXPECT_EQ(bins[0], std::complex<float>(0.5f * static_cast<float>(n), 0.0f));
        for (std::size_t b = 1; b <= n / 2; ++b)
            ASSERT_EQ(bins[b], std::complex<float>(0.0f, 0.0f)) << "bin " << b;
    }
}

// Only the real parts of bins 0 and N/2 count in the inverse.
TEST(FerrixRealFft, TheInverseIgnoresTheImaginaryPartsOfTheFirstAndLastBins)
{
    for (const std::size_t n : sizes()) {
        SCOPED_TRACE(n);
        ferrix::realfft plan;
        plan.init(n);
        Bins bins = hermitianNoise(n, 31);
        std::vector<float> clean(n), stray(n);
        plan.inverse(bins.data(), clean.data());
        bins[0].imag(0.75f);
        bins[n / 2].imag(-0.5f);
        plan.inverse(bins.data(), stray.data());
        EXPECT_EQ(stray, clean);
    }
}

TEST(FerrixRealFft, TransformsAllocateNothing)
{
    ferrix::realfft plan;
    plan.init(1024);
    const std::vector<float> x = noise(1024, 41);
    Bins bins(513);
    std::vector<float> y(1024);
    testsupport::ScopedAllocationCount count;
    for (int call = 0; call < 3; ++call) {
        plan.forward(x.data(), bins.data());
        plan.inverse(bins.data(), y.data());
    }
    EXPECT_EQ(count.allocations(), 0u);
}

} // namespace

} // namespace real_fft_test
