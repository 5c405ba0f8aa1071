#pragma once

// Keys typed into the plug-in's page as users type them, checked for what
// the page then does: the whole text arrives before the click or the Enter
// that follows it, however late the page takes its input and whatever the
// keys become in it, the next edit takes effect at once, no key reaches
// the host, and the web view program drops none of the input it holds for
// a page that lives. The page is made late on purpose (its WebKit web
// process stopped for a while, or killed and loaded again), and the keys
// are those of dead-key accents, the Compose key, Ctrl+Shift+U with a code,
// modifier keys alone and a key held until it repeats.

#include "PageUnderTest.h"

namespace vst3host {

// Runs every key case on the page at its one size, the caller playing
// noise (the display animating); the keyboard layout and the auto-repeat
// are those of before at the end. Takes 90 to 110 s, 29.5 s of it the
// page's stops.
void typeWhileThePageIsLate(PageUnderTest& page);

} // namespace vst3host
