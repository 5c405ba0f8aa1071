/*
 * Measures peak and RMS levels of input and output blocks and holds the largest values until a
 * reader collects them. Each update raises the peaks and feeds the RMS windows; takeReading hands
 * the maxima over and resets them to 0. The two sides meet only in atomics, so neither waits for a
 * lock. Preparing a meter replaces plain, unsynchronised state and must not overlap an update.
 */
#include "plugin/core/audio/LevelMeters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {

namespace {

// Raises an atomic float to at least `value` (lock-free).
bool raiseTo(std::atomic<float>& target, float value) noexcept
{
    // A failed exchange reloads current, so the loop compares again with the newest value. If a
    // reader has just reset the target to 0, the value is still recorded. A NaN fails the
    // comparison and changes nothing.
    float current = target.load(std::memory_order_relaxed);
    while (value > current)
        if (target.compare_exchange_weak(current, value, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
    return false;
}

} // namespace

void RmsHistoryMeter::prepareMeter()
{
    // The division by 1000 below makes windowLength milliseconds: 300 at 44100 Hz gives 13230
    // samples. The negated test also turns away NaN.
    const float d = windowLength * sampleRate;
    if (!(d * channelCount > 0.0f))
        return;

    const int n = static_cast<int>(d / 1000.0f);
    const int channels = std::clamp(static_cast<int>(channelCount), 0, maxChannels);
    if (n != windowSamples || channels != windowChannels) {
        windowSamples = n;
        windowChannels = channels;
        window.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels), 0.0f);
    }

    // An unchanged window keeps its old samples, which is harmless: filling restarts at 0 and an
    // RMS is taken only once all n samples are overwritten.
    positions.fill(0);
    for (auto& value : largest)
        value.store(0.0f, std::memory_order_relaxed);
}

void RmsHistoryMeter::addMeterSamples(int k, const float* source, int numSamples) noexcept
{
    const int n = windowSamples;
    if (n <= 0 || k < 0 || k >= windowChannels || numSamples <= 0)
        return;

    // The request is carried out here, so the thread that adds samples does the zeroing. Positions
    // stay, so a partly filled window counts its earlier samples as zeros.
    if (clearRequested.exchange(false, std::memory_order_acq_rel))
        std::fill(window.begin(), window.end(), 0.0f);

    float* channel = window.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
    int& position = positions[static_cast<std::size_t>(k)];

    for (int p = 0; p < numSamples;) {
        // Each step stops at the window's end. With n = 100, position 70 and 250 samples, the
        // steps are 30, 100, 100 and 20, completing three windows.
        const int m = std::min(numSamples - p, n - position);
        if (source != nullptr)
            std::memcpy(channel + position, source + p, static_cast<std::size_t>(m) * sizeof(float));
        else
            std::memset(channel + position, 0, static_cast<std::size_t>(m) * sizeof(float));
        position += m;
        p += m;

        if (position == n) {
            position = 0;
            // Summed in double, because a float total would lose small squares over a long window.
            double sum = 0.0;
            for (int i = 0; i < n; ++i) {
                const float square = channel[i] * channel[i];
                sum += static_cast<double>(square);
            }
            const auto rms = static_cast<float>(std::sqrt(sum / n));
            raiseTo(largest[static_cast<std::size_t>(k)], rms);
        }
    }
}

float RmsHistoryMeter::takeLargestRms(int k) noexcept
{
    if (k < 0 || k >= maxChannels)
        return 0.0f;
    return largest[static_cast<std::size_t>(k)].exchange(0.0f, std::memory_order_acq_rel);
}

LevelMeters::LevelMeters()
{
    inputMeter.prepareMeter();
    outputMeter.prepareMeter();
}

void LevelMeters::prepare(double sampleRate)
{
    // The setters come first because prepareMeter derives the window size from their values.
    for (auto* meter : {&inputMeter, &outputMeter}) {
        meter->setSampleRate(static_cast<float>(sampleRate));
        meter->setChannelCount(2.0f);
        meter->prepareMeter();
    }
}

void LevelMeters::update(std::array<std::atomic<float>, 2>& peaks, RmsHistoryMeter& meter, const float* const* channels,
                         int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const int count = std::min(numChannels, 2);
    for (int k = 0; k < count; ++k) {
        const float* samples = channels[k];
        float magnitude = 0.0f;
        // A null channel counts as silence, here and in the RMS window.
        if (samples != nullptr)
            for (int i = 0; i < numSamples; ++i)
                magnitude = std::max(magnitude, std::abs(samples[i]));

        // Only a raised peak sets the flag; a new RMS value alone does not announce a reading. The
        // release store follows the raise, so a reader that sees the flag also sees the peak.
        if (raiseTo(peaks[static_cast<std::size_t>(k)], std::max(magnitude, peakFloor)))
            changed.store(true, std::memory_order_release);
        meter.addMeterSamples(k, samples, numSamples);
    }
}

void LevelMeters::updateInput(const float* const* channels, int numChannels, int numSamples) noexcept
{
    update(inputPeaks, inputMeter, channels, numChannels, numSamples);
}

void LevelMeters::updateOutput(const float* const* channels, int numChannels, int numSamples) noexcept
{
    update(outputPeaks, outputMeter, channels, numChannels, numSamples);
}

bool LevelMeters::takeReading(Reading& reading) noexcept
{
    // The flag is cleared before the values are taken, so a peak raised during the collection sets
    // it again and is not left unannounced.
    if (!changed.exchange(false, std::memory_order_acq_rel))
        return false;

    for (std::size_t k = 0; k < 2; ++k) {
        reading.peakDry[k] = inputPeaks[k].exchange(0.0f, std::memory_order_acq_rel);
        reading.peakWet[k] = outputPeaks[k].exchange(0.0f, std::memory_order_acq_rel);
        reading.rmsDry[k] = inputMeter.takeLargestRms(static_cast<int>(k));
        reading.rmsWet[k] = outputMeter.takeLargestRms(static_cast<int>(k));
    }
    return true;
}

void LevelMeters::clearWindows() noexcept
{
    inputMeter.clearWindow();
    outputMeter.clearWindow();
}

} // namespace QV
