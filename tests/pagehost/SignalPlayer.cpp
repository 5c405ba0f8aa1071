/*
 * Drives an audio processor from a thread of its own, one block per period of real time. start
 * prepares the processor before the thread exists, and stop releases it after the join, so neither
 * step overlaps a block. Whether the thread is joinable tells if the player runs, which makes
 * repeated calls of start or stop harmless. Two atomic flags carry the stop request and the choice
 * of signal into the loop.
 */
#include "SignalPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vrbtest {

SignalPlayer::SignalPlayer(juce::AudioProcessor& p, double rate, int block)
    : processor(p), sampleRate(rate), blockSize(block)
{}

SignalPlayer::~SignalPlayer() { stop(); }

void SignalPlayer::start()
{
    if (thread.joinable())
        return;
    processor.prepareToPlay(sampleRate, blockSize);
    stopping.store(false);
    thread = std::thread([this] { run(); });
}

void SignalPlayer::stop()
{
    if (!thread.joinable())
        return;
    stopping.store(true);
    thread.join();
    processor.releaseResources();
}

void SignalPlayer::run()
{
    const int channels = std::max(2, processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    // For example, 512 samples at 48000 Hz last about 10.7 ms.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(blockSize / sampleRate));
    const double phaseStep = juce::MathConstants<double>::twoPi * sineHz / sampleRate;
    double phase = 0.0;
    auto due = std::chrono::steady_clock::now();
    while (!stopping.load()) {
        buffer.clear();
        if (sinePlaying.load()) {
            for (int i = 0; i < blockSize; ++i) {
                const auto sample = sineAmplitude * static_cast<float>(std::sin(phase));
                for (int ch = 0; ch < channels; ++ch)
                    buffer.setSample(ch, i, sample);
                // Wrapping keeps the phase small, so the sine stays precise however long it plays.
                phase = std::fmod(phase + phaseStep, juce::MathConstants<double>::twoPi);
            }
        }
        processor.processBlock(buffer, midi);
        // Counting from the previous due time, not from now, keeps one late block from delaying
        // all later ones.
        due += period;
        // After a long stall the player resumes its pace instead of
        // racing to catch up.
        const auto now = std::chrono::steady_clock::now();
        if (now - due > 8 * period)
            due = now;
        std::this_thread::sleep_until(due);
    }
}

} // namespace vrbtest
