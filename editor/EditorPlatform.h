#pragma once

#include <cstdint>
#include <functional>

namespace QV {

// What the editor asks of the system, so tests can stand in for it. Every
// call is made on the message thread.
struct EditorPlatform
{
    // Milliseconds since the Unix epoch.
    std::function<std::int64_t()> now;
    // Whether the window in front belongs to a process other than this one
    // (and other than the browser engine's); false when that is unknown.
    std::function<bool()> isOtherProcessInFront;
    // Whether the host is one whose stalls the page is told of (Ableton Live
    // or Bitwig Studio).
    bool hostDetectsStalls = false;
};

// The running system's: the system clock, the desktop's active window
// (EWMH on X11) and JUCE's host detection.
EditorPlatform makeSystemEditorPlatform();

// Whether JUCE's host type is one with stall detection.
bool isHostWithStallDetection(int juceHostType);

} // namespace QV
