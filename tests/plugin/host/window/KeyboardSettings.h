#pragma once

// The X server's keyboard as a user sets it: its layout (setxkbmap, of
// x11-xkb-utils) and its auto-repeat, each changed for a while and set back
// at the end, and the key that gives a keysym in the layout in force.

#include <X11/Xlib.h>

#include <map>
#include <string>
#include <vector>

namespace vst3host {

// The key that gives `keysym` in the layout in force now, asked of the
// server each time (the layout changes under the test), and whether it
// needs Shift; no key (code 0) when the layout has none.
struct Key
{
    KeyCode code = 0;
    bool shifted = false;
};
Key keyOf(Display* display, KeySym keysym);

// The layout, changed for a while with setxkbmap as a user does; the
// rules, model, layout, variant and options of before are set again at the
// end.
class KeyboardLayout
{
public:
    // Reads the layout in force (setxkbmap -query).
    explicit KeyboardLayout(Display* display);
    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    // setxkbmap with `arguments` (which give -option "" first to drop the
    // options in force); whether it ended well. The repeat stays off if it
    // was (a new keymap turns it on).
    bool set(std::vector<std::string> arguments);

private:
    Display* display;
    std::string name; // of the display
    std::map<std::string, std::string> before;
    bool changed = false;
};

// The auto-repeat, quicker for a while: the delay before a held key
// repeats and the time between repeats, in milliseconds; those of before,
// and the repeat on or off as before, at the end.
class QuickerRepeat
{
public:
    QuickerRepeat(Display* display, unsigned delay, unsigned interval);
    ~QuickerRepeat();
    QuickerRepeat(const QuickerRepeat&) = delete;
    QuickerRepeat& operator=(const QuickerRepeat&) = delete;

private:
    Display* display;
    bool saved = false;
    bool wasOn = true;
    unsigned oldDelay = 0, oldInterval = 0;
};

// The auto-repeat off for a while, on again at the end if it was on.
// The test holds each typed key for a few milliseconds; a server or a test
// host that gets no CPU for longer than the repeat delay (660 ms in Xvfb)
// while a key is down repeats it, and the page rightly types it twice.
class RepeatOff
{
public:
    explicit RepeatOff(Display* display);
    ~RepeatOff();
    RepeatOff(const RepeatOff&) = delete;
    RepeatOff& operator=(const RepeatOff&) = delete;

private:
    Display* display;
    bool wasOn = true;
};

} // namespace vst3host
