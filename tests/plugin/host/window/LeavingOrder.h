#pragma once

// The window test's step "order-leave": what the user typed into the page
// before leaving its window takes effect whole, as if the page had kept
// up, however the user leaves, and the keyboard comes back with the
// window. The page is made late on purpose (its WebKit web process stopped
// for a moment) while noise plays and the display animates; the user's
// keys, clicks and window changes go through XTest and the window manager:
//
// - a value typed into Decay's value editor and Enter pressed while the
//   page is late, then the window left before the page caught up: a click
//   in the host's other window, the window withdrawn (as Ardour closes it)
//   or minimised. The host gets the value typed within a few seconds of the
//   page going on, before the window is back, and Decay still holds it once
//   the window is back;
// - a name typed and Save clicked while the page is late, then the window
//   withdrawn and the page let go on: the program file is saved under the
//   whole name while the window stays withdrawn (for 5 s at most), and once
//   it is shown again nothing more is saved;
// - half a name typed into the name field, the host's other window
//   activated and then the page's window again (as a pager does, and with
//   Alt+Tab): the rest of the name typed then reaches the field, which
//   shows its caret, and no key reaches the host; Save saves the whole name;
// - last, with no noise, the host's other window activated while the page
//   is late, then a right-click on Decay, and the X server stalled
//   (stopped) for half a second as the page goes on: the page hears that
//   the keyboard left before it takes the right-click, so its editor stays
//   open, and the value typed then reaches the host; four times, as where
//   the stall falls varies.
//
// In each, no line "keys and pointer events dropped" may come from the web
// view program: the page lived all along, and what it was given waits for
// it.

#include "PageUnderTest.h"

namespace vst3host {

// Runs every case on the page at its one size, the caller playing noise;
// takes 30 to 60 s.
void leaveWhileThePageIsLate(PageUnderTest& page);

} // namespace vst3host
