#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace QV {

// The host's track as the page sees it. The name is written by the host's
// calls and read by the editor and the log rows on other threads: it is
// guarded, and a reader always gets a whole string.
class TrackData
{
public:
    virtual ~TrackData() = default;

    // {"name", "numOutputChannels", "numInputChannels"}.
    virtual juce::var toVar() const;

    juce::String getName() const;
    // Stores the name; sets the changed flag when it differs from the stored
    // one and clears it otherwise.
    void setName(const juce::String& newName);
    // Reads and clears the changed flag in one step (the editor's timer).
    bool takeNameChanged() noexcept { return nameChanged.exchange(false); }

    int numInputChannels = 0;
    int numOutputChannels = 0;

private:
    std::atomic<bool> nameChanged{false};
    mutable std::mutex mutex;
    juce::String name; // guarded by mutex
};

} // namespace QV
