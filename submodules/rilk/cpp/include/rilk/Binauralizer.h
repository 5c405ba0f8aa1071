#pragma once

// The binaural engine: renders point sources (mono inputs at an azimuth and
// an elevation) into left/right output pairs, one pair per source group, by
// FFT block convolution with the HRIR pair that the current HRIR set assigns
// to each source's direction. Frames of B samples, Hann-windowed, start every
// B/2 samples, so a call renders B samples in two hops; the output is the
// sum over a group's sources of 0.5 x gain x (44100 / sample rate) x the
// input convolved with its HRIR, B/2 samples late.
//
// Threads: prepare, select and load run on the preparing thread and may
// allocate (set loading, transforms, buffers). setsources, update and
// process run on the audio thread and allocate nothing while the sources
// stay within the reservation that prepare makes: at most six sources in
// groups 0 to 5. The owner never runs the two sides at the same time.
//
// Bad input: a sample rate or template without a resource, a set that the
// reader refuses (its reason goes to standard output), no sources, a block
// size below 2 or odd: process writes zeros to every output. A source with a
// non-finite azimuth adds nothing; a NaN elevation counts as +90 degrees.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>
#include <span>
#include <string>

#include "../ferrix/fftfilt"
#include "../ferrix/hrirtools"
#include "../ferrix/matrix"
#include "VRBResources.h"
#include "runtime/TestPeer.h"

namespace rilk {

class binauralizer {
public:
    // Finds a resource by name: its bytes and their count, or null and 0.
    using ResourceLookup = const char* (*)(const char* name, int& size);
    using Set = ferrix::hrirtools<float>;

    // Room that prepare reserves so that setsources and process never allocate.
    static constexpr std::size_t reservedSources = 6;
    static constexpr std::size_t reservedOutputRows = 2 * reservedSources;

    explicit binauralizer(ResourceLookup lookup = &BinaryData::getNamedResource) : lookup_(lookup) {}

    // Sets B, the sample rate (truncated to whole hertz) and the set of each
    // template in turn (the last one is rendered); an empty list keeps the
    // current template. A rate change drops every loaded set; a block-size
    // change prepares the loaded set again for the new B. Sizes every
    // buffer that the next setsources and process would size.
    void prepare(double sampleRate, int blockSize, std::span<const std::string> templates)
    {
        const std::string current[] = {settemplate};
        if (templates.empty())
            templates = current;
        if (blockSize != static_cast<std::int64_t>(blocksize)) {
            blocksize = static_cast<std::uint32_t>(std::max(blockSize, 0));
            frame = ferrix::matrix<float>(1, blocksize);
            window = hannWindow(blocksize);
            auto found = sets.find(keyOf(settemplate));
            if (found != sets.end() && found->second.status) {
                try {
                    transformSet(found->second);
                } catch (const ferrix::error&) {
                    sets.erase(found);
                    selected_ = nullptr;
                }
            }
            update();
        }
        const auto fs = static_cast<std::int32_t>(sampleRate);
        if (fs != samplerate) {
            samplerate = fs;
            settemplate.clear();
            sets.clear();
            selected_ = nullptr;
        }
        for (const std::string& name : templates)
            select(name);
        update();
        reserveForAudioThread();
    }

    // Makes template the current one and loads its set for the current rate
    // unless it is loaded already.
    void select(const std::string& name)
    {
        if (name == settemplate)
            return;
        settemplate = name;
        const std::string key = keyOf(settemplate);
        if (sets.find(key) == sets.end())
            load(key);
        const auto found = sets.find(key);
        selected_ = (found != sets.end() && found->second.status) ? &found->second : nullptr;
    }

    // Reads, checks and transforms the set called key and stores it; N
    // follows its tap count. Returns the stored set, or null when there is no
    // such resource or the reader refused it (nothing is stored then).
    const Set* load(const std::string& key)
    {
        int size = 0;
        const char* bytes = lookup_ != nullptr ? lookup_(key.c_str(), size) : nullptr;
        if (bytes == nullptr || size <= 0)
            return nullptr;
        Set set;
        try {
            set.readbin(std::span<const char>(bytes, static_cast<std::size_t>(size)));
            transformSet(set);
        } catch (const ferrix::error&) {
            return nullptr;
        }
        Set& stored = sets.insert_or_assign(key, std::move(set)).first->second;
        return &stored;
    }

    // The sources of the next blocks: azimuths and elevations in degrees
    // (input azimuths are negated into the engine's sign), gains (empty: all
    // 1) and groups (empty: all 0; truncated to whole numbers). Allocates
    // only beyond the reservation.
    void setsources(std::span<const float> azimuths, std::span<const float> elevations,
                    std::span<const float> gains = {}, std::span<const float> groups = {})
    {
        layout = 100000;
        const std::size_t s = azimuths.size();
        sources.azimuth.resize(1, s);
        sources.elevation.resize(1, s);
        sources.gain.resize(1, s);
        sources.group.resize(1, s);
        for (std::size_t i = 0; i < s; ++i) {
            sources.azimuth(i) = -azimuths[i];
            sources.elevation(i) = i < elevations.size() ? elevations[i] : 0.0f;
            sources.gain(i) = i < gains.size() ? gains[i] : 1.0f;
            sources.group(i) = i < groups.size() ? wholeGroup(groups[i]) : 0;
        }
        for (std::size_t i = 0; i < s; ++i) {
            sources.azimuth(i) *= degree;
            sources.elevation(i) *= degree;
        }
        update();
    }

    // Sizes the per-source and per-output buffers for the current sources,
    // B and N: kept cells stay, new ones are 0; the output buffers are
    // cleared when their shape changes.
    void update()
    {
        if (layout == 0 || blocksize == 0 || fftsize == 0)
            return;
        const std::size_t s = sources.azimuth.numel();
        const std::size_t rows = outputRows();
        const std::size_t b = blocksize;
        const std::size_t bins = fftsize / 2 + 1;
        const std::size_t framesColumnsBefore = frames.cols();
        if (frames.rows() != s || frames.cols() != b) {
            frames.resize(s, b);
            history.resize(s, b / 2);
        }
        if (outframes.rows() == rows && framesColumnsBefore == b && outspectra.cols() == bins)
            return;
        zero(outspectra, rows, bins);
        zero(outframes, rows, b);
        zero(tail, rows, b / 2);
    }

    // Renders B samples from the inputs (source i reads input i) into the
    // outputs (rows 2g and 2g+1 are group g's left and right ear; outputs
    // beyond them get zeros). Every array holds at least B samples.
    void process(const double* const* inputs, std::size_t numInputs, double* const* outputs, std::size_t numOutputs)
    {
        const std::size_t s = sources.azimuth.numel();
        if (layout == 0 || blocksize < 2 || blocksize % 2 != 0 || selected_ == nullptr || s == 0) {
            for (std::size_t c = 0; c < numOutputs; ++c)
                std::fill_n(outputs[c], blocksize, 0.0);
            return;
        }
        const std::size_t b = blocksize;
        const std::size_t h = b / 2;
        const std::size_t bins = fftsize / 2 + 1;
        const std::size_t rows = outframes.rows();
        const std::size_t analysed = std::min(numInputs, s);
        const std::size_t written = std::min(numOutputs, rows);
        const double scale = 44100.0 / samplerate;

        for (std::size_t o = 0; o < b; o += h) {
            std::fill(outspectra.begin(), outspectra.end(), std::complex<float>(0.0f, 0.0f));
            for (std::size_t i = 0; i < analysed; ++i) {
                float* const past = history.row(i);
                float* const framed = frames.row(i);
                for (std::size_t j = 0; j < h; ++j) {
                    frame(j) = past[j];
                    frame(h + j) = static_cast<float>(inputs[i][o + j]) * 0.5f * sources.gain(i);
                    past[j] = frame(h + j);
                }
                for (std::size_t j = 0; j < b; ++j)
                    framed[j] = window(j) * frame(j);
            }
            for (std::size_t i = 0; i < s; ++i) {
                const float a = sources.azimuth(i);
                if (!std::isfinite(a))
                    continue;
                const auto m =
                    static_cast<std::size_t>(selected_->table(ferrix::sph2idx(std::fabs(a), clampedElevation(i))));
                if (m >= selected_->leftspectra.rows())
                    continue;
                filter.fftforward(frames.row(i), b, spectrum.data());
                const std::size_t g = sources.group(i);
                const bool direct = a > 0.0f;
                accumulate(outspectra.row(2 * g), (direct ? selected_->leftspectra : selected_->rightspectra).row(m),
                           bins);
                accumulate(outspectra.row(2 * g + 1),
                           (direct ? selected_->rightspectra : selected_->leftspectra).row(m), bins);
            }
            filter.fftbackward(outspectra, outframes);
            for (std::size_t c = 0; c < written; ++c) {
                const float* const framed = outframes.row(c);
                float* const carried = tail.row(c);
                double* const out = outputs[c] + o;
                for (std::size_t j = 0; j < h; ++j) {
                    out[j] = static_cast<double>(framed[j] + carried[j]) * scale;
                    carried[j] = framed[h + j];
                }
            }
            for (std::size_t c = written; c < numOutputs; ++c)
                std::fill_n(outputs[c] + o, h, 0.0);
        }
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    static constexpr float degree = 0.017453292f;

    struct SourceList {
        ferrix::matrix<float> azimuth;
        ferrix::matrix<float> elevation;
        ferrix::matrix<float> gain;
        ferrix::matrix<std::size_t> group;
    };

    // The template with its "%i" replaced by the sample rate.
    std::string keyOf(const std::string& name) const
    {
        std::string key = name;
        const std::size_t at = key.find("%i");
        if (at != std::string::npos)
            key.replace(at, 2, std::to_string(samplerate));
        return key;
    }

    // sin^2(pi j / B) in double, stored as float.
    static ferrix::matrix<float> hannWindow(std::size_t b)
    {
        ferrix::matrix<float> w(1, b);
        for (std::size_t j = 0; j < b; ++j) {
            const double s = std::sin(std::numbers::pi * static_cast<double>(j) / static_cast<double>(b));
            w(j) = static_cast<float>(s * s);
        }
        return w;
    }

    // N = 2^ceil(log2(T + B)), the filter sized for it, the set's spectra
    // and the source spectrum. A failure leaves the engine's N as it was.
    void transformSet(Set& set)
    {
        const double sum = static_cast<double>(static_cast<std::uint32_t>(set.left.cols()) + blocksize);
        const auto n = static_cast<std::int32_t>(std::pow(2.0, std::ceil(std::log2(sum))));
        filter.init(n);
        filter.fftforward(set.left, set.leftspectra);
        filter.fftforward(set.right, set.rightspectra);
        fftsize = static_cast<std::uint32_t>(n);
        spectrum = ferrix::matrix<std::complex<float>>(1, fftsize / 2 + 1);
    }

    // A group truncated to a whole number; a negative, non-finite or
    // absurdly large value (beyond 2^20) counts as group 0.
    static std::size_t wholeGroup(float g) noexcept
    {
        return (g >= 0.0f && g < 1048576.0f) ? static_cast<std::size_t>(g) : 0;
    }

    std::size_t outputRows() const
    {
        const std::size_t s = sources.group.numel();
        std::size_t largest = 0;
        for (std::size_t i = 0; i < s; ++i)
            largest = std::max(largest, sources.group(i));
        return 2 * largest + 2;
    }

    // The elevation of source i limited to the poles, compared in double; NaN
    // becomes +pi/2.
    float clampedElevation(std::size_t i) const noexcept
    {
        constexpr double halfPi = std::numbers::pi / 2;
        const double e = sources.elevation(i);
        const double upper = !(halfPi > e) ? halfPi : e;
        return static_cast<float>(upper > -halfPi ? upper : -halfPi);
    }

    // row[b] += h[b] x x[b] over contiguous complex rows, in single precision.
    void accumulate(std::complex<float>* row, const std::complex<float>* hrir, std::size_t bins) const noexcept
    {
        float* const acc = reinterpret_cast<float*>(row);
        const float* const hv = reinterpret_cast<const float*>(hrir);
        const float* const xv = reinterpret_cast<const float*>(spectrum.data());
        for (std::size_t k = 0; k < 2 * bins; k += 2) {
            const float hr = hv[k], hi = hv[k + 1], xr = xv[k], xi = xv[k + 1];
            acc[k] += hr * xr - hi * xi;
            acc[k + 1] += hi * xr + hr * xi;
        }
    }

    // m := zeros(rows, cols), within its capacity when the columns stay.
    template <typename T>
    static void zero(ferrix::matrix<T>& m, std::size_t rows, std::size_t cols)
    {
        if (m.cols() != cols && !m.empty())
            m = ferrix::matrix<T>(rows, cols);
        m.resize(rows, cols);
        std::fill(m.begin(), m.end(), T{});
    }

    // Gives m room for `rows` rows of `cols` columns without changing its
    // shape or contents (an empty m takes `cols` columns and no rows).
    template <typename T>
    static void reserve(ferrix::matrix<T>& m, std::size_t rows, std::size_t cols)
    {
        if (m.empty() && m.cols() != cols)
            m = ferrix::matrix<T>(0, cols);
        if (m.cols() != cols || m.rows() >= rows)
            return;
        const std::size_t kept = m.rows();
        m.resize(rows, cols);
        m.resize(kept, cols);
    }

    void reserveForAudioThread()
    {
        const std::size_t b = blocksize;
        for (auto* list : {&sources.azimuth, &sources.elevation, &sources.gain}) {
            const std::size_t kept = list->numel();
            list->resize(1, reservedSources);
            list->resize(1, kept);
        }
        const std::size_t keptGroups = sources.group.numel();
        sources.group.resize(1, reservedSources);
        sources.group.resize(1, keptGroups);
        reserve(frames, reservedSources, b);
        reserve(history, reservedSources, b / 2);
        if (fftsize == 0)
            return;
        reserve(outspectra, reservedOutputRows, fftsize / 2 + 1);
        reserve(outframes, reservedOutputRows, b);
        reserve(tail, reservedOutputRows, b / 2);
        if (b <= fftsize) {
            filter.resizeoverlap(reservedOutputRows, b);
            filter.resizeoverlap(outframes.rows(), b);
        }
    }

    std::string settemplate = "hrtf_%i_bino";
    std::int32_t samplerate = 44100;
    std::uint32_t blocksize = 0;
    std::uint32_t fftsize = 0;
    std::int32_t layout = 0;
    SourceList sources;
    ferrix::matrix<float> frames;
    ferrix::matrix<float> history;
    std::map<std::string, Set> sets;
    ferrix::matrix<float> frame;
    ferrix::matrix<float> window;
    ferrix::matrix<float> tail;
    ferrix::matrix<float> outframes;
    ferrix::fftfilt filter;
    ferrix::matrix<std::complex<float>> spectrum;
    ferrix::matrix<std::complex<float>> outspectra;

    ResourceLookup lookup_;
    const Set* selected_ = nullptr; // the set that process renders with, or null
};

} // namespace rilk
