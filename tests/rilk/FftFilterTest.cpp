// The FFT block filter: size checks, the transforms' scaling, the overlap
// carried between calls, block convolution against direct convolution, and
// allocation-free transforms once the shapes are fixed.

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ferrix/fftfilt"
#include "ReportCapture.h"
#include "testsupport/AllocationCounter.h"

namespace fft_filter_test {

namespace {

using ferrix::matrix;
using Spectrum = matrix<std::complex<float>>;

// A repeatable signal in [-1, 1).
std::vector<float> noise(std::size_t length, std::uint32_t seed)
{
    // The seed alone decides the sequence, so equal seeds give equal signals and tests use
    // different seeds to keep rows and calls apart.
    std::vector<float> values(length);
    for (float& v : values) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which keeps the sequence the same
        // on every platform.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly. Dividing by 2^23 gives [0, 2): 0 becomes -1 and
        // 2^24 - 1 becomes 1 - 2^-23, so 1 itself is not reached.
        v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }
    return values;
}

matrix<float> rowOf(const std::vector<float>& values)
{
    matrix<float> row(1, values.size());
    std::copy(values.begin(), values.end(), row.begin());
    return row;
}

TEST(FerrixFftFilter, InitAcceptsPowersOfTwoOnly)
{
    struct Case {
        int n;
        bool accepted;
    };
    // 2 is the smallest size accepted; 1 is refused although it is 2^0, and 96 and 1000 are even
    // without being powers of two. Naming Case on the first entry lets the type of the whole list
    // be deduced.
    for (const Case& c :
         {Case{1024, true}, {2, true}, {4096, true}, {1000, false}, {0, false}, {1, false}, {-8, false}, {96, false}}) {
        SCOPED_TRACE(c.n);
        // A new filter per case, so no size from an earlier case can hide a refusal.
        ferrix::fftfilt filter;
        const auto report = ferrixtest::captureReport([&] { filter.init(c.n); });
        EXPECT_EQ(report.failure.has_value(), !c.accepted);
        if (report.failure) {
            EXPECT_EQ(report.failure->message(), "Audio buffer size must be a power of 2.");
            EXPECT_EQ(report.failure->function(), "ferrix::fftfilt::init");
        }
    }
}

TEST(FerrixFftFilter, ARefusedInitKeepsTheEarlierSize)
{
    ferrix::fftfilt filter;
    filter.init(16);
    EXPECT_TRUE(ferrixtest::captureReport([&] { filter.init(1000); }).failure.has_value());
    Spectrum spectrum;
    // After the refusal the filter must still work at N = 16: 16 / 2 + 1 = 9 bins, and sixteen
    // ones add up to 16 in bin 0, which also shows that the forward transform is unscaled.
    filter.fftforward(matrix<float>(2, 16, 1.0f), spectrum);
    EXPECT_EQ(spectrum.rows(), 2u);
    EXPECT_EQ(spectrum.cols(), 9u);
    EXPECT_EQ(spectrum(0, 0), std::complex<float>(16.0f, 0.0f));
}

TEST(FerrixFftFilter, ImpulseHasAFlatSpectrumAndComesBackExactly)
{
    ferrix::fftfilt filter;
    filter.init(1024);
    matrix<float> impulse(1, 1024);
    // Only sample 0 is set, and its factor is 1 in each bin, so the expected spectrum is exactly 1
    // everywhere and can be compared without a tolerance.
    impulse(0) = 1.0f;
    Spectrum spectrum;
    filter.fftforward(impulse, spectrum);
    ASSERT_EQ(spectrum.cols(), 513u);
    for (std::size_t b = 0; b < spectrum.cols(); ++b)
        ASSERT_EQ(spectrum(b), std::complex<float>(1.0f, 0.0f)) << "bin " << b;

    // With L = N there is no tail: every call stands alone.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        // Filled with -1 so that a cell left unwritten, or added to instead of overwritten, shows
        // up. The inverse carries the 1 / N: 1024 bins' worth of ones come back as 1, not 1024.
        matrix<float> back(1, 1024, -1.0f);
        filter.fftbackward(spectrum, back);
        EXPECT_EQ(back(0), 1.0f);
        for (std::size_t k = 1; k < back.numel(); ++k)
            ASSERT_EQ(back(k), 0.0f) << "sample " << k;
    }
}

TEST(FerrixFftFilter, ShorterBlocksAreZeroPaddedAndRowsTransformAlone)
{
    ferrix::fftfilt filter;
    filter.init(8);
    matrix<float> rows(2, 3);
    rows(0, 0) = 1.0f; // impulse: flat
    rows(1, 1) = 1.0f; // delayed impulse: e^(-2 pi i b / 8)
    // Starts with the wrong width and stray values: the forward transform must resize it to 8 / 2
    // + 1 = 5 columns and overwrite what was there.
    Spectrum spectrum(2, 1, {7.0f, 7.0f});
    filter.fftforward(rows, spectrum);
    ASSERT_EQ(spectrum.cols(), 5u);
    // A delay of one sample turns bin b by -45 degrees x b: bin 1 is (cos 45, -sin 45), bin 2 is
    // -i and bin 4 is -1.
    const std::complex<float> expected[5] = {
        {1, 0}, {0.70710677f, -0.70710677f}, {0, -1}, {-0.70710677f, -0.70710677f}, {-1, 0}};
    for (std::size_t b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(spectrum(0, b), std::complex<float>(1, 0));
        EXPECT_NEAR(spectrum(1, b).real(), expected[b].real(), 1e-6f);
        EXPECT_NEAR(spectrum(1, b).imag(), expected[b].imag(), 1e-6f);
    }
}

// L = 8, N = 16: the second call's out[4 .. 7] is y2[4 .. 7]/N + y1[8 .. 11]/N
// and its overlap holds y1[12 .. 15]/N + y2[8 .. 11]/N, then y2[12 .. 15]/N;
// two calls on silence hand the overlap out.
TEST(FerrixFftFilter, OverlapCarriesTheTailIntoLaterCalls)
{
    ferrix::fftfilt filter;
    filter.init(16);
    const std::vector<float> y1 = noise(16, 1), y2 = noise(16, 2);
    Spectrum s1, s2, silence(1, 9);
    filter.fftforward(rowOf(y1), s1); // y/N after the inverse is y itself
    filter.fftforward(rowOf(y2), s2);

    // The output is half the transform's length, so each inverse leaves 8 samples over for the
    // overlap.
    matrix<float> out(1, 8);
    filter.fftbackward(s1, out);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(out(k), y1[k], 1e-6f) << k;

    // Frames start L / 2 = 4 samples apart, so y1[8] belongs at k = 4 of this result. The samples
    // y1[4 .. 7], which fall on k = 0 .. 3, were already handed out by the first call, and the
    // caller adds them; that is why the first half here holds y2 alone.
    filter.fftbackward(s2, out);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(out(k), y2[k], 1e-6f) << k;
    for (std::size_t k = 4; k < 8; ++k)
        EXPECT_NEAR(out(k), y2[k] + y1[k + 4], 1e-6f) << k;

    // A silent spectrum adds nothing, so the result is the overlap itself: k = 4 gets y1[12] +
    // y2[8].
    filter.fftbackward(silence, out);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(out(k), 0.0f) << k;
    for (std::size_t k = 4; k < 8; ++k)
        EXPECT_NEAR(out(k), y1[k + 8] + y2[k + 4], 1e-6f) << k;

    // Only y2[12 .. 15] is left by now, y1 having run out in the call before.
    filter.fftbackward(silence, out);
    for (std::size_t k = 4; k < 8; ++k)
        EXPECT_NEAR(out(k), y2[k + 8], 1e-6f) << k;
    // With the overlap used up the result must be exactly 0; anything else would mean that old
    // samples are being handed out twice.
    filter.fftbackward(silence, out);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(out(k), 0.0f) << k;
}

TEST(FerrixFftFilter, OverlapSurvivesInitAndKeepsItsCellsWhenResized)
{
    ferrix::fftfilt filter;
    filter.init(16);
    const std::vector<float> y = noise(16, 3);
    Spectrum spectrum;
    filter.fftforward(rowOf(y), spectrum);
    matrix<float> out(1, 8);
    filter.fftbackward(spectrum, out); // overlap: y[8 .. 15]

    // 24 is N - L = 32 - 8. Clearing the overlap here would cut off the sound still ringing from
    // before the change of size.
    filter.init(32); // the overlap now needs 24 columns: the first 8 stay
    const Spectrum silence(1, 17);
    // The kept tail comes out at the same place as without the init: y[8 .. 11] at k = 4 .. 7 now,
    // then y[12 .. 15] in the next call.
    filter.fftbackward(silence, out);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(out(k), 0.0f) << k;
    for (std::size_t k = 4; k < 8; ++k)
        EXPECT_NEAR(out(k), y[k + 4], 1e-6f) << k;
    filter.fftbackward(silence, out);
    for (std::size_t k = 4; k < 8; ++k)
        EXPECT_NEAR(out(k), y[k + 8], 1e-6f) << k;
}

TEST(FerrixFftFilter, FailedTransformsLeaveTheirOutputAsItWas)
{
    ferrix::fftfilt filter;
    filter.init(1024);
    struct Case {
        const char* message;
        std::size_t inRows, inCols, outRows, outCols;
    };
    // Each row breaks one check: 512 bins where 1024 / 2 + 1 = 513 are needed, 3 output rows for 2
    // input rows, and 2048 output samples from a transform of 1024. The messages are compared
    // letter for letter with the ones ferrix reports.
    for (const Case& c : {Case{"Input buffer size must be equal to 513", 2, 512, 2, 512},
                          {"Output channel size must be equal to input.", 2, 513, 3, 512},
                          {"Ouput buffer size must be smaller or equal to 1024", 1, 513, 1, 2048}}) {
        SCOPED_TRACE(c.message);
        // A nonzero input, so a transform that ran in spite of the error would change the 5.0 in
        // the output.
        const Spectrum in(c.inRows, c.inCols, {1.0f, 0.0f});
        matrix<float> out(c.outRows, c.outCols, 5.0f);
        const auto report = ferrixtest::captureReport([&] { filter.fftbackward(in, out); });
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_EQ(report.failure->message(), c.message);
        EXPECT_EQ(report.failure->function(), "ferrix::fftfilt::fftbackward");
        EXPECT_EQ(out.rows(), c.outRows);
        EXPECT_EQ(std::vector<float>(out.begin(), out.end()), std::vector<float>(c.outRows * c.outCols, 5.0f));
    }
    // The forward transform resizes its output, so a refused input must be noticed before that:
    // the 1 x 2 shape and its values have to remain.
    Spectrum spectrum(1, 2, {3.0f, 0.0f});
    const auto report = ferrixtest::captureReport([&] { filter.fftforward(matrix<float>(1, 2048), spectrum); });
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->message(), "Input buffer size must be smaller or equal to 1024");
    EXPECT_EQ(spectrum.cols(), 2u);
    EXPECT_EQ(spectrum(0), std::complex<float>(3.0f, 0.0f));
}

// Frames of L samples every L/2, windowed by sin^2(pi j / L), each spectrum
// times a T-tap filter's, N = 2^ceil(log2(T + L)); the caller adds the two
// halves of successive results. The stream is the direct convolution delayed
// by L/2.
TEST(FerrixFftFilter, BlockConvolutionEqualsDirectConvolutionDelayedByHalfAFrame)
{
    const double pi = std::numbers::pi;
    const std::size_t rows = 3, signalLength = 3000;
    struct Case {
        std::size_t frame, taps;
        int n;
    };
    // T + L is 192, 622, 640 and 1070, which round up to the sizes given. N must hold at least L +
    // T - 1 samples, or the end of each filtered frame would wrap round onto its start.
    for (const Case& c : {Case{64, 128, 256}, {64, 558, 1024}, {512, 128, 1024}, {512, 558, 2048}}) {
        SCOPED_TRACE(testing::Message() << "L " << c.frame << " T " << c.taps);
        const std::size_t L = c.frame, hop = L / 2;
        ASSERT_EQ(static_cast<double>(c.n), std::exp2(std::ceil(std::log2(static_cast<double>(c.taps + L)))));

        std::vector<float> taps = noise(c.taps, 99);
        // The taps fade to about e^-4 = 0.018 of their first level, like a decaying response.
        for (std::size_t t = 0; t < c.taps; ++t)
            taps[t] *= static_cast<float>(std::exp(-4.0 * static_cast<double>(t) / static_cast<double>(c.taps)));
        std::vector<std::vector<float>> signals;
        for (std::size_t r = 0; r < rows; ++r)
            signals.push_back(noise(signalLength, static_cast<std::uint32_t>(7 + r)));
        std::vector<float> window(L);
        for (std::size_t j = 0; j < L; ++j) {
            // Half a frame apart the window gives sin^2 + cos^2 = 1, so the overlapping frames add
            // up to the unchanged signal. Another window or hop would break the comparison with
            // the direct convolution.
            const double s = std::sin(pi * static_cast<double>(j) / static_cast<double>(L));
            window[j] = static_cast<float>(s * s);
        }

        ferrix::fftfilt filter;
        filter.init(c.n);
        Spectrum tapSpectrum, spectra;
        filter.fftforward(rowOf(taps), tapSpectrum);

        // Enough hops for the whole result and its delay. With L 64 and T 128: 3128 / 32 + 2 = 99
        // calls give 3168 samples, while the delayed convolution ends at 32 + 3127 = 3159.
        const std::size_t calls = (signalLength + c.taps) / hop + 2;
        matrix<float> frames(rows, L), results(rows, L), tail(rows, hop);
        std::vector<std::vector<float>> streams(rows, std::vector<float>(calls * hop));
        for (std::size_t p = 0; p < calls; ++p) {
            for (std::size_t r = 0; r < rows; ++r) {
                for (std::size_t j = 0; j < L; ++j) {
                    // Signed, because the first frame starts at -hop. This lead-in puts signal
                    // sample 0 into two frames, as the window needs, and it is the source of the
                    // delay by half a frame.
                    const std::ptrdiff_t t =
                        static_cast<std::ptrdiff_t>(p * hop + j) - static_cast<std::ptrdiff_t>(hop);
                    const bool inside = t >= 0 && t < static_cast<std::ptrdiff_t>(signalLength);
                    frames(r, j) = inside ? signals[r][static_cast<std::size_t>(t)] * window[j] : 0.0f;
                }
            }
            // All rows go through one transform call and are then multiplied bin by bin with the
            // same tap spectrum, which is convolution in time.
            filter.fftforward(frames, spectra);
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t b = 0; b < spectra.cols(); ++b)
                    spectra(r, b) *= tapSpectrum(0, b);
            filter.fftbackward(spectra, results);
            for (std::size_t r = 0; r < rows; ++r) {
                for (std::size_t j = 0; j < hop; ++j) {
                    // The old tail must be read before the next line replaces it with this
                    // result's second half.
                    streams[r][p * hop + j] = results(r, j) + tail(r, j);
                    tail(r, j) = results(r, hop + j);
                }
            }
        }

        for (std::size_t r = 0; r < rows; ++r) {
            SCOPED_TRACE(r);
            // The reference is summed in double, so the error measured is that of the float
            // transforms.
            std::vector<double> direct(signalLength + c.taps - 1, 0.0);
            for (std::size_t i = 0; i < signalLength; ++i)
                for (std::size_t t = 0; t < c.taps; ++t)
                    direct[i + t] += static_cast<double>(signals[r][i]) * static_cast<double>(taps[t]);
            double peak = 0.0;
            for (double v : direct)
                peak = std::max(peak, std::fabs(v));
            double worst = 0.0;
            for (std::size_t n = 0; n < streams[r].size(); ++n) {
                // The test n >= hop comes first because n - hop is unsigned and would wrap. Past
                // the end of the convolution the stream must be silent.
                const double expected = (n >= hop && n - hop < direct.size()) ? direct[n - hop] : 0.0;
                worst = std::max(worst, std::fabs(static_cast<double>(streams[r][n]) - expected));
            }
            // The bound is relative to the peak, since float rounding grows with the level: a peak
            // of 10 allows an error of 1e-4.
            EXPECT_LE(worst, 1e-5 * peak) << "peak " << peak;
        }
    }
}

TEST(FerrixFftFilter, RowFormsGiveTheMatrixFormsNumbers)
{
    const std::size_t rows = 2, L = 64;
    ferrix::fftfilt byMatrix, byRow;
    byMatrix.init(256);
    byRow.init(256);
    // The row form does not size the overlap itself, so this has to come before its first inverse;
    // the last part of the test shows the report given without it.
    byRow.resizeoverlap(rows, L);
    matrix<float> frames(rows, L);
    // The row form writes through a bare row, so the 256 / 2 + 1 = 129 columns must exist
    // beforehand, whereas the matrix form sizes spectra itself.
    Spectrum spectra, rowSpectra(rows, 129);
    matrix<float> results(rows, L), rowResults(rows, L);
    // Several calls with new noise each time, so the overlaps of both filters are compared as well
    // as the single transforms.
    for (std::uint32_t call = 0; call < 4; ++call) {
        for (std::size_t r = 0; r < rows; ++r) {
            const std::vector<float> values = noise(L, 10 * call + static_cast<std::uint32_t>(r));
            std::copy(values.begin(), values.end(), frames.row(r));
        }
        byMatrix.fftforward(frames, spectra);
        byMatrix.fftbackward(spectra, results);
        for (std::size_t r = 0; r < rows; ++r) {
            byRow.fftforward(frames.row(r), L, rowSpectra.row(r));
            // The row number picks the overlap row to use; mixing up rows would give one channel
            // the tail of another.
            byRow.fftbackward(rowSpectra.row(r), r, rowResults.row(r), L);
        }
        // Exact equality is asked for: both forms must do the same arithmetic, not merely come
        // close.
        for (std::size_t k = 0; k < spectra.numel(); ++k)
            ASSERT_EQ(rowSpectra(k), spectra(k)) << "call " << call << " bin " << k;
        for (std::size_t k = 0; k < results.numel(); ++k)
            ASSERT_EQ(rowResults(k), results(k)) << "call " << call << " sample " << k;
    }

    ferrix::fftfilt unsized;
    unsized.init(256);
    const auto report =
        ferrixtest::captureReport([&] { unsized.fftbackward(rowSpectra.row(0), 0, rowResults.row(0), L); });
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->message(), "Output channel size must be equal to input.");
}

TEST(FerrixFftFilter, TransformsAllocateNothingOnceShapesAreFixed)
{
    const std::size_t rows = 6, L = 512;
    ferrix::fftfilt filter;
    filter.init(1024);
    // The overlap, like the matrices below, gets its final shape before counting starts, so any
    // allocation counted comes from the transforms.
    filter.resizeoverlap(rows, L);
    matrix<float> frames(rows, L, 0.25f), results(rows, L);
    Spectrum spectra(rows, 513);

    // Must stay below all the set-up, and its count is read before the scope ends.
    testsupport::ScopedAllocationCount count;
    for (int call = 0; call < 3; ++call) {
        filter.fftforward(frames, spectra);
        filter.fftbackward(spectra, results);
        for (std::size_t r = 0; r < rows; ++r) {
            filter.fftforward(frames.row(r), L, spectra.row(r));
            filter.fftbackward(spectra.row(r), r, results.row(r), L);
        }
    }
    EXPECT_EQ(count.allocations(), 0u);
}

} // namespace

} // namespace fft_filter_test
