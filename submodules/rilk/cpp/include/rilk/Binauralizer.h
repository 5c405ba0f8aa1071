#pragma once

// The binaural engine: renders point sources (mono inputs at an azimuth and
// an elevation) into left/right output pairs, one pair per source group, by
// FFT block convolution with the HRIR pair that the current HRIR set assigns
// to each source's direction. Frames of B samples, Hann-windowed, start every
// B/2 samples, so a call renders B samples in two hops; the output is the
// sum over a group's sources of 0.5 x gain x (44100 / sample rate) x the
// input convolved with its HRIR, B/2 samples late. A frame is convolved with
// the HRIRs of the block it belongs to, so a change of direction crossfades
// over half a block.
//
// The convolution is partitioned (ConvolutionPlan.h): transforms of M
// samples, M about B rather than B plus the HRIR's length. A hop transforms
// per source the B/2 samples that two frames share, the falling half of the
// last frame plus the rising half of this one (two transforms instead of one
// when the source's direction changed between them), multiplies the spectrum
// with the spectra of the HRIR's partitions and adds the products to the
// output spectra of the hops they belong to; the output spectra of the
// current hop are then transformed back. By linearity this is the
// frame-by-frame convolution above, to rounding.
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
#include <utility>
#include <vector>

#include "../ferrix/fftfilt"
#include "../ferrix/hrirtools"
#include "../ferrix/matrix"
#include "ConvolutionPlan.h"
#include "VRBResources.h"
#include "runtime/TestPeer.h"

namespace rilk {

namespace detail {

// The HRIR pair a frame is convolved with: the set's measurement, the output
// pair and whether the set's left ear feeds the left output. Frames that add
// nothing (no source, a non-finite azimuth, a table entry outside the set)
// are not audible.
struct FrameDirection {
    bool audible = false;
    bool direct = false;
    std::size_t measurement = 0;
    std::size_t group = 0;
    bool operator==(const FrameDirection&) const = default;
};

} // namespace detail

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
                    transformed_ = &found->second;
                } catch (const ferrix::error&) {
                    sets.erase(found);
                    selected_ = nullptr;
                    transformed_ = nullptr;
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
            transformed_ = nullptr;
        }
        for (const std::string& name : templates)
            select(name);
        update();
        reserveForAudioThread();
    }

    // Makes template the current one and loads its set for the current rate
    // unless it is loaded already. A stored set whose spectra were made for
    // another plan (another set was loaded since) is transformed again.
    void select(const std::string& name)
    {
        if (name == settemplate)
            return;
        settemplate = name;
        const std::string key = keyOf(settemplate);
        if (sets.find(key) == sets.end())
            load(key);
        const auto found = sets.find(key);
        selected_ = nullptr;
        if (found == sets.end() || !found->second.status)
            return;
        if (&found->second != transformed_) {
            try {
                transformSet(found->second);
                transformed_ = &found->second;
            } catch (const ferrix::error&) {
                sets.erase(found);
                transformed_ = nullptr;
                return;
            }
        }
        selected_ = &found->second;
    }

    // Reads, checks and transforms the set called key and stores it; the
    // plan follows its tap count. Returns the stored set, or null when there
    // is no such resource or the reader refused it (nothing is stored then).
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
            transformed_ = nullptr; // until the set is stored
        } catch (const ferrix::error&) {
            return nullptr;
        }
        Set& stored = sets.insert_or_assign(key, std::move(set)).first->second;
        transformed_ = &stored;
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
    // B and M: kept cells stay, new ones are 0; the output buffers are
    // cleared when their shape changes.
    void update()
    {
        if (layout == 0 || blocksize == 0 || fftsize == 0)
            return;
        const std::size_t s = sources.azimuth.numel();
        const std::size_t rows = outputRows();
        const std::size_t b = blocksize;
        const std::size_t width = 2 * (fftsize / 2 + 1);
        const std::size_t framesColumnsBefore = frames.cols();
        if (frames.rows() != s || frames.cols() != b) {
            frames.resize(s, b);
            history.resize(s, b / 2);
        }
        if (halves.rows() < s || halves.cols() != b / 2) {
            halves.resize(std::max(halves.rows(), s), b / 2);
            halfdirections.resize(halves.rows(), silentDirection);
        }
        if (directions.size() < s)
            directions.resize(s);
        if (outframes.rows() == rows && framesColumnsBefore == b && outspectra.cols() == width &&
            outspectra.rows() == plan_.slots() * rows)
            return;
        zero(outspectra, plan_.slots() * rows, width);
        zero(outframes, rows, b);
        zero(tail, rows, b / 2);
        dueslot = 0;
        if (b <= fftsize)
            filter.resizeoverlap(rows, b);
    }

    // Renders B samples from the inputs (source i reads input i) into the
    // outputs (rows 2g and 2g+1 are group g's left and right ear; outputs
    // beyond them get zeros). Every array holds at least B samples. After a
    // load outside prepare the selected set may no longer follow the plan:
    // then the outputs are zeros until the next prepare.
    void process(const double* const* inputs, std::size_t numInputs, double* const* outputs, std::size_t numOutputs)
    {
        const std::size_t s = sources.azimuth.numel();
        if (layout == 0 || blocksize < 2 || blocksize % 2 != 0 || selected_ == nullptr || selected_ != transformed_ ||
            s == 0) {
            for (std::size_t c = 0; c < numOutputs; ++c)
                std::fill_n(outputs[c], blocksize, 0.0);
            return;
        }
        const std::size_t b = blocksize;
        const std::size_t h = b / 2;
        const std::size_t rows = outframes.rows();
        const std::size_t analysed = std::min(numInputs, s);
        const std::size_t written = std::min(numOutputs, rows);
        const double scale = 44100.0 / samplerate;
        for (std::size_t i = 0; i < s; ++i)
            directions[i] = directionOf(i);
        const std::size_t carried = std::max(s, halfsources);

        for (std::size_t o = 0; o < b; o += h) {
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
            for (std::size_t i = 0; i < carried; ++i)
                convolveShared(i, i < s ? frames.row(i) : nullptr, i < s ? directions[i] : silentDirection);
            halfsources = s;

            float* const due = outspectra.row(dueslot * rows);
            for (std::size_t c = 0; c < rows; ++c) {
                interleave(due + c * outspectra.cols(), spectrum.data(), spectrum.cols());
                filter.fftbackward(spectrum.data(), c, outframes.row(c), b);
            }
            std::fill_n(due, rows * outspectra.cols(), 0.0f);
            dueslot = (dueslot + 1) % plan_.slots();

            for (std::size_t c = 0; c < written; ++c) {
                const float* const framed = outframes.row(c);
                float* const carriedTail = tail.row(c);
                double* const out = outputs[c] + o;
                for (std::size_t j = 0; j < h; ++j) {
                    out[j] = static_cast<double>(framed[j] + carriedTail[j]) * scale;
                    carriedTail[j] = framed[h + j];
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

    using Direction = detail::FrameDirection;
    static constexpr Direction silentDirection{};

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

    // The plan for B and the set's tap count, the filter sized for it, the
    // spectra of the set's partitions (per measurement, the K partition
    // spectra side by side) and the buffers of one hop. The convolution's
    // state starts empty. A failure leaves the engine's plan as it was; on
    // success the caller records the set in transformed_.
    void transformSet(Set& set)
    {
        const std::size_t taps = set.left.cols();
        const ConvolutionPlan plan = planConvolution(blocksize / 2, taps);
        const std::size_t bins = plan.size / 2 + 1;
        filter.init(static_cast<int>(plan.size));
        ferrix::matrix<std::complex<float>> partitionSpectrum(1, bins);
        for (auto [responses, spectra] : {std::pair{&set.left, &set.leftspectra}, {&set.right, &set.rightspectra}}) {
            *spectra = ferrix::matrix<float>(responses->rows(), plan.partitions * 2 * bins);
            for (std::size_t d = 0; d < responses->rows(); ++d)
                for (std::size_t k = 0; k < plan.partitions; ++k) {
                    const std::size_t first = std::min(taps, k * plan.partitionLength);
                    const std::size_t length = std::min(taps - first, plan.partitionLength);
                    filter.fftforward(responses->row(d) + first, length, partitionSpectrum.data());
                    split(partitionSpectrum.data(), spectra->row(d) + k * 2 * bins, bins);
                }
        }
        fftsize = static_cast<std::uint32_t>(plan.size);
        plan_ = plan;
        spectrum = ferrix::matrix<std::complex<float>>(1, bins);
        sourcespectrum = ferrix::matrix<float>(1, 2 * bins);
        shared = ferrix::matrix<float>(1, blocksize / 2);
        outspectra = ferrix::matrix<float>();
        halves = ferrix::matrix<float>();
        halfdirections.clear();
        halfsources = 0;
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

    // The HRIR pair of source i in this block: the measurement of the
    // mirrored direction (|azimuth|, elevation), the set's ears swapped
    // unless the engine azimuth is above 0.
    Direction directionOf(std::size_t i) const noexcept
    {
        const float a = sources.azimuth(i);
        if (!std::isfinite(a))
            return silentDirection;
        const auto m = static_cast<std::size_t>(selected_->table(ferrix::sph2idx(std::fabs(a), clampedElevation(i))));
        if (m >= selected_->leftspectra.rows())
            return silentDirection;
        return {true, a > 0.0f, m, sources.group(i)};
    }

    // One hop of source row i: the falling half of its last frame (kept in
    // halves with its direction) and the rising half of `framed` (this hop's
    // frame, or null when the row has no source any more) cover the same
    // B/2 samples; their convolutions start at this hop. One transform of
    // their sum serves both while the direction stays, one each otherwise.
    // The falling half of `framed` waits for the next hop.
    void convolveShared(std::size_t i, const float* framed, const Direction& now)
    {
        const std::size_t h = blocksize / 2;
        float* const half = halves.row(i);
        const Direction before = halfdirections[i];
        if (before.audible && before == now) {
            float* const sum = shared.data();
            for (std::size_t j = 0; j < h; ++j)
                sum[j] = half[j] + framed[j];
            addConvolution(sum, now);
        } else {
            if (before.audible)
                addConvolution(half, before);
            if (now.audible)
                addConvolution(framed, now);
        }
        if (framed != nullptr)
            std::copy_n(framed + h, h, half);
        halfdirections[i] = now;
    }

    // Adds the convolution of h samples that start at this hop with the
    // HRIR pair of `to`: partition k's products go to the output spectra
    // due k x m hops later. A group beyond the output rows adds nothing, and
    // so does a hop of silence (its spectrum is zero, its products too), so
    // its transform and the reads of the HRIR spectra are skipped: a source
    // a switch has turned off costs a scan of its samples.
    void addConvolution(const float* samples, const Direction& to)
    {
        const std::size_t rows = outframes.rows();
        if (2 * to.group + 1 >= rows)
            return;
        if (std::all_of(samples, samples + blocksize / 2, [](float v) { return v == 0.0f; }))
            return;
        const std::size_t bins = spectrum.cols();
        const std::size_t width = outspectra.cols(); // 2 x bins
        filter.fftforward(samples, blocksize / 2, spectrum.data());
        split(spectrum.data(), sourcespectrum.data(), bins);
        const Set& set = *selected_;
        const float* const left = (to.direct ? set.leftspectra : set.rightspectra).row(to.measurement);
        const float* const right = (to.direct ? set.rightspectra : set.leftspectra).row(to.measurement);
        const std::size_t slots = plan_.slots();
        std::size_t slot = dueslot;
        for (std::size_t k = 0; k < plan_.partitions; ++k) {
            float* const pair = outspectra.row(slot * rows + 2 * to.group);
            accumulate(pair, left + k * width, sourcespectrum.data(), bins);
            accumulate(pair + width, right + k * width, sourcespectrum.data(), bins);
            slot = (slot + plan_.partitionHops) % slots;
        }
    }

    // acc[b] += h[b] x x[b] for b < bins, in single precision, over split
    // spectra: the bins' real parts, then their imaginary parts.
    static void accumulate(float* acc, const float* h, const float* x, std::size_t bins) noexcept
    {
        accumulateQuads(acc, acc + bins, h, h + bins, x, x + bins, bins / 4);
        for (std::size_t b = bins / 4 * 4; b < bins; ++b) {
            acc[b] += h[b] * x[b] - h[bins + b] * x[bins + b];
            acc[bins + b] += h[bins + b] * x[b] + h[b] * x[bins + b];
        }
    }

    // The first 4 x quads bins of accumulate, four at a time, in a form that
    // compilers turn into vector instructions (the parts do not overlap).
    static void accumulateQuads(float* __restrict re, float* __restrict im, const float* __restrict hRe,
                                const float* __restrict hIm, const float* __restrict xRe, const float* __restrict xIm,
                                std::size_t quads) noexcept
    {
        for (std::size_t q = 0; q < quads; ++q) {
            for (std::size_t l = 0; l < 4; ++l) {
                const std::size_t b = 4 * q + l;
                re[b] += hRe[b] * xRe[b] - hIm[b] * xIm[b];
                im[b] += hIm[b] * xRe[b] + hRe[b] * xIm[b];
            }
        }
    }

    // bins complex values into their real parts followed by their imaginary
    // parts, and back.
    static void split(const std::complex<float>* from, float* to, std::size_t bins) noexcept
    {
        for (std::size_t b = 0; b < bins; ++b) {
            to[b] = from[b].real();
            to[bins + b] = from[b].imag();
        }
    }
    static void interleave(const float* from, std::complex<float>* to, std::size_t bins) noexcept
    {
        for (std::size_t b = 0; b < bins; ++b)
            to[b] = std::complex<float>(from[b], from[bins + b]);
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
        if (halves.rows() < reservedSources || halves.cols() != b / 2) {
            halves.resize(std::max(halves.rows(), reservedSources), b / 2);
            halfdirections.resize(halves.rows(), silentDirection);
        }
        directions.resize(std::max(directions.size(), reservedSources));
        if (fftsize == 0)
            return;
        reserve(outspectra, plan_.slots() * reservedOutputRows, 2 * (fftsize / 2 + 1));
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
    std::uint32_t fftsize = 0; // M of the plan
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
    ferrix::matrix<std::complex<float>> spectrum; // of one transform, 1 x (M/2+1)
    // The output spectra of the coming hops, split (M/2+1 real parts, then
    // the imaginary parts): `slots` blocks of R rows; the block `dueslot` is
    // transformed back at the next hop.
    ferrix::matrix<float> outspectra;
    std::size_t dueslot = 0;
    ConvolutionPlan plan_;
    // Per source row: the falling half of its last frame, not yet convolved,
    // and that frame's direction; rows of sources that are gone stay until
    // their half has been convolved.
    ferrix::matrix<float> halves;
    std::vector<Direction> halfdirections;
    std::size_t halfsources = 0;
    std::vector<Direction> directions;    // of this block, per source
    ferrix::matrix<float> shared;         // the sum of two halves, 1 x B/2
    ferrix::matrix<float> sourcespectrum; // spectrum, split

    ResourceLookup lookup_;
    const Set* selected_ = nullptr;    // the set that process renders with, or null
    const Set* transformed_ = nullptr; // the stored set whose spectra follow plan_
};

} // namespace rilk
