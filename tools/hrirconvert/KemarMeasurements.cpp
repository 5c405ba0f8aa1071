/*
 * Turns the KEMAR SOFA file into one set of impulse responses at a wanted rate. The file is loaded
 * and its shape checked first, because the later steps index its arrays by fixed sizes. The
 * responses are then shortened in place, resampled if the rate differs, and copied with their
 * directions into plain vectors. Any failure throws, and the handle frees the libmysofa data on
 * the way out.
 */
#include "KemarMeasurements.h"

#include <mysofa.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace hrirconvert {

namespace {

constexpr unsigned kemarDirections = 710;
constexpr unsigned kemarReceivers = 2;
constexpr unsigned kemarTapsInFile = 512;
constexpr float kemarRate = 44100.0f;

struct SofaDeleter {
    void operator()(MYSOFA_HRTF* hrtf) const { mysofa_free(hrtf); }
};
using SofaHandle = std::unique_ptr<MYSOFA_HRTF, SofaDeleter>;

[[noreturn]] void fail(const std::string& sofaPath, const std::string& reason)
{
    throw std::runtime_error(sofaPath + ": " + reason);
}

SofaHandle loadChecked(const std::string& sofaPath)
{
    int err = 0;
    // Owned from the start, so a throw from any check below still frees it.
    SofaHandle hrtf(mysofa_load(sofaPath.c_str(), &err));
    if (!hrtf || err != MYSOFA_OK)
        fail(sofaPath, "libmysofa cannot load it (error " + std::to_string(err) + ")");
    if (mysofa_check(hrtf.get()) != MYSOFA_OK)
        fail(sofaPath, "libmysofa's check refuses it");
    // Converts the positions in place to azimuth, elevation (degrees) and radius, the order in
    // which loadKemarMeasurements reads them.
    mysofa_tospherical(hrtf.get());
    if (hrtf->M != kemarDirections || hrtf->R != kemarReceivers || hrtf->N != kemarTapsInFile ||
        hrtf->DataIR.elements != kemarDirections * kemarReceivers * kemarTapsInFile)
        fail(sofaPath, "expected 710 directions, 2 receivers and 512 taps");
    if (hrtf->DataSamplingRate.elements != 1 || hrtf->DataSamplingRate.values[0] != kemarRate)
        fail(sofaPath, "expected one sampling rate of 44100 Hz");
    if (hrtf->SourcePosition.elements != kemarDirections * 3)
        fail(sofaPath, "expected one source position per measurement");
    return hrtf;
}

// Keeps the first 128 taps of every response in place, the last 16 faded
// out by a raised cosine that reaches zero one tap after the cut.
void truncateWithFade(MYSOFA_HRTF& hrtf)
{
    const unsigned responses = hrtf.M * hrtf.R;
    const unsigned kept = kemarTapsAt44100;
    for (unsigned r = 0; r < responses; ++r) {
        // Packing forward in place works because the target never runs ahead of the source:
        // response 1 is read from 512 and written to 128.
        const float* from = hrtf.DataIR.values + std::size_t(r) * hrtf.N;
        float* to = hrtf.DataIR.values + std::size_t(r) * kept;
        for (unsigned t = 0; t < kept; ++t)
            to[t] = from[t];
        for (int i = 0; i < kemarFadeTaps; ++i) {
            // Covers taps 112 to 127: the first is scaled by about 0.99, the last by about 0.01,
            // and zero would fall on tap 128.
            const double phase = std::numbers::pi * double(i + 1) / double(kemarFadeTaps + 1);
            to[kept - unsigned(kemarFadeTaps) + unsigned(i)] *= float(0.5 * (1.0 + std::cos(phase)));
        }
    }
    // The header must match the packed data, since resampling and the copy rely on it.
    hrtf.N = kept;
    hrtf.DataIR.elements = responses * kept;
}

} // namespace

int kemarTapsAt(int sampleRate)
{
    const long long numerator = 1LL * kemarTapsAt44100 * sampleRate;
    // Rounds up in integers: at 48000 Hz, 6144000 / 44100 is about 139.3 and gives 140.
    return int((numerator + 44099) / 44100);
}

KemarMeasurements loadKemarMeasurements(const std::string& sofaPath, int sampleRate)
{
    SofaHandle hrtf = loadChecked(sofaPath);
    truncateWithFade(*hrtf);
    if (sampleRate != int(kemarRate) && mysofa_resample(hrtf.get(), float(sampleRate)) != MYSOFA_OK)
        fail(sofaPath, "libmysofa cannot resample it to " + std::to_string(sampleRate) + " Hz");
    const int taps = kemarTapsAt(sampleRate);
    // taps is the stride of the copy below, so another length would mix up the responses.
    if (hrtf->N != unsigned(taps))
        fail(sofaPath, "resampling to " + std::to_string(sampleRate) + " Hz gave " + std::to_string(hrtf->N) +
                           " taps instead of " + std::to_string(taps));

    KemarMeasurements set;
    set.sampleRate = sampleRate;
    set.taps = taps;
    const std::size_t d = hrtf->M;
    const auto tapCount = std::size_t(taps);
    set.azimuth.resize(d);
    set.elevation.resize(d);
    set.left.resize(d * tapCount);
    set.right.resize(d * tapCount);
    constexpr double radiansPerDegree = std::numbers::pi / 180.0;
    for (std::size_t m = 0; m < d; ++m) {
        const float* position = hrtf->SourcePosition.values + 3 * m;
        set.azimuth[m] = float(double(position[0]) * radiansPerDegree);
        set.elevation[m] = float(double(position[1]) * radiansPerDegree);
        // Responses lie by measurement, then receiver: with 128 taps, measurement 3 has its left
        // ear at 768 and its right at 896.
        const float* leftEar = hrtf->DataIR.values + (m * kemarReceivers + 0) * tapCount;
        const float* rightEar = hrtf->DataIR.values + (m * kemarReceivers + 1) * tapCount;
        for (std::size_t t = 0; t < tapCount; ++t) {
            set.left[m * tapCount + t] = leftEar[t];
            set.right[m * tapCount + t] = rightEar[t];
        }
    }
    return set;
}

} // namespace hrirconvert
