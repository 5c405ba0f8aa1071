#pragma once

// Whether a text field of the page shows its caret: the thin vertical line,
// in the text's colour, right of the text where typing goes on. The caret
// blinks (about half a second shown, half a second not), so the field is
// looked at over more than one blink.

#include "HostRunLoop.h"
#include "WindowPixels.h"

#include <X11/Xlib.h>

#include <chrono>

namespace vst3host {

// Whether `field`, the inside of a text field (light grey text on a darker
// ground), shows the caret: its rightmost stroke of the text's colour, one
// pixel wide or two (a caret between two pixels is drawn half in each), is
// at least half the field's height tall and taller than any stroke of the
// text left of it (the caret spans the whole line, from above the capitals
// to below the descenders).
bool showsCaret(const Image& field);

struct CaretWatch
{
    int frames = 0;    // the pictures of the field looked at
    int withCaret = 0; // those that show the caret
    Image shown;       // the first that shows it, else the last
};

// Looks at the field at (x, y) of `window`, `width` x `height` pixels,
// every 40 ms for `during` while `loop` runs.
CaretWatch watchForCaret(Display* display, HostRunLoop& loop, Window window, int x, int y, int width, int height,
                         std::chrono::milliseconds during = std::chrono::milliseconds(1200));

} // namespace vst3host
