#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace vrbtest {

// Plays a stereo signal through a processor at real-time pace on a thread
// of its own, as a host's audio thread does: one block of `blockSize`
// samples every blockSize / sampleRate seconds, silence or a sine of 440 Hz
// at amplitude 0.5 on both channels. The output is dropped.
//
// `start` prepares the processor and starts the thread; `stop` (or the
// destructor) ends it and releases the processor's resources. Both belong
// to the thread that owns the player; `playSine` may be called from any
// thread. The audio thread allocates nothing after its first block.
class SignalPlayer {
public:
    SignalPlayer(juce::AudioProcessor& processor, double sampleRate, int blockSize);
    ~SignalPlayer();

    void start();
    void stop();
    void playSine(bool sine) noexcept { sinePlaying.store(sine); }

    static constexpr double sineHz = 440.0;
    static constexpr float sineAmplitude = 0.5f;

private:
    void run();

    juce::AudioProcessor& processor;
    const double sampleRate;
    const int blockSize;
    std::atomic<bool> sinePlaying{false};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace vrbtest
