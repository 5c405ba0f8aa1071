#pragma once

#include <array>
#include <atomic>
#include <vector>

namespace QV {

// RMS over consecutive windows of one meter's channels. The audio thread
// feeds samples; each completed window's RMS raises the channel's largest
// value, which the editor takes (and resets) by atomic exchange. Nothing grows
// after prepare and nothing is shared between threads but atomics.
class RmsHistoryMeter
{
public:
    static constexpr int maxChannels = 2;

    explicit RmsHistoryMeter(float windowLengthMs = 40.0f) noexcept : windowLength(windowLengthMs) {}

    // Message thread, while no block runs.
    void setSampleRate(float rate) noexcept { sampleRate = rate; }
    void setChannelCount(float count) noexcept { channelCount = count; }

    // Sizes the window for the sample rate, window length and channel count
    // (the window keeps or gets N = window length x rate / 1000 samples per
    // channel) and empties the largest values. Without a sample rate nothing
    // happens. Message thread, while no block runs.
    void prepareMeter();

    // Audio thread: feeds numSamples samples of one source channel into
    // window channel k. Every window of N samples completed adds its RMS to
    // channel k's largest value. Nothing happens while unprepared or for a
    // channel the meter does not have.
    void addMeterSamples(int k, const float* source, int numSamples) noexcept;

    // Any thread: the largest RMS of the windows completed on channel k since
    // the last take (0 when none completed); the value starts again from 0.
    float takeLargestRms(int k) noexcept;

    // Any thread: asks for the window contents to be zeroed; the audio thread
    // does it before it next adds samples, so the two never touch the window
    // at the same time.
    void clearWindow() noexcept { clearRequested.store(true, std::memory_order_release); }

    int getWindowSamples() const noexcept { return windowSamples; }
    int getNumChannels() const noexcept { return windowChannels; }
    int getPosition(int k) const noexcept { return positions[static_cast<std::size_t>(k)]; }

private:
    std::array<int, maxChannels> positions{};
    float sampleRate = 0.0f;
    float windowLength = 40.0f;
    float channelCount = 0.0f;
    int windowSamples = 0;
    int windowChannels = 0;
    std::vector<float> window; // windowChannels x windowSamples, made at prepare
    std::array<std::atomic<float>, maxChannels> largest{};
    std::atomic<bool> clearRequested{false};
};

// The processor's level meters: peaks and RMS of the host's input ("dry") and
// of the patch's summed matrix outputs ("wet"). Written by the audio thread
// while an editor is open, read and reset by the editor on the message thread
// through atomics only.
class LevelMeters
{
public:
    static constexpr float peakFloor = 1e-9f;
    static constexpr float windowLengthMs = 40.0f;

    // Peaks 0, nothing changed, both meters with a 40 ms window and prepared
    // (which has no effect until a sample rate is known).
    LevelMeters();

    // At a prepare that changed the sample rate or block size: both meters get
    // the rate and 2 channels and are prepared. Message thread.
    void prepare(double sampleRate);

    // Audio thread: for each channel k below min(numChannels, 2), input peak k
    // becomes the largest of its value, the channel's largest magnitude and
    // 1e-9 (setting changed when that moves it), and the channel feeds the
    // input meter's channel k. A null channel pointer counts as silence.
    void updateInput(const float* const* channels, int numChannels, int numSamples) noexcept;

    // The same for the output peaks and the output meter, fed from the patch's
    // outputs 3 and 4 (channels[0] and channels[1] here).
    void updateOutput(const float* const* channels, int numChannels, int numSamples) noexcept;

    struct Reading
    {
        std::array<float, 2> peakDry{};
        std::array<float, 2> peakWet{};
        std::array<float, 2> rmsDry{};
        std::array<float, 2> rmsWet{};
    };

    // Editor: when something changed since the last take, gives true with the
    // four peaks and each channel's largest RMS, and resets them all to 0;
    // otherwise gives false and leaves `reading` alone.
    bool takeReading(Reading& reading) noexcept;

    // When an editor is created: both meters' windows start from silence.
    void clearWindows() noexcept;

    bool hasChanged() const noexcept { return changed.load(std::memory_order_acquire); }

    RmsHistoryMeter& getInputMeter() noexcept { return inputMeter; }

private:
    void update(std::array<std::atomic<float>, 2>& peaks, RmsHistoryMeter& meter, const float* const* channels,
                int numChannels, int numSamples) noexcept;

    std::array<std::atomic<float>, 2> inputPeaks{};
    std::array<std::atomic<float>, 2> outputPeaks{};
    std::atomic<bool> changed{false};
    RmsHistoryMeter inputMeter{windowLengthMs};
    RmsHistoryMeter outputMeter{windowLengthMs};
};

} // namespace QV
