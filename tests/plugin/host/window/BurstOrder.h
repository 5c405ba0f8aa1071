#pragma once

// Input that comes to the plug-in's page faster or later than a hand makes
// it, checked for what the page then does:
// - keys sent in one burst that shares a millisecond of the X server, as
//   auto-type tools, remote desktops and XTest send them: a word with a
//   key twice in it ("dad") typed into the name dialog is saved as typed;
// - the page's WebKit web process killed, and the page clicked and typed
//   into within 10 ms of the kill, twenty times on a quiet machine and
//   twenty on busy cores, some with the new page late on purpose: what was
//   done is dropped (the web view program's line) or taken by the new page
//   within 2 s (of the input, or of the killed process's end where the
//   kernel ended it later), and once the new page is up, the next value
//   typed reaches the host within 2.5 s;
// - an input method (a daemon of IBus of the case's own, which passes keys
//   through with no engine, on a session bus of the case's own) that
//   answers late: names typed while the daemon is stopped for 0.5 and 2 s,
//   Save clicked before it goes on, are saved whole;
// - accents through that input method, with the engine of US international
//   (dead keys and the Compose key): names typed while the daemon is
//   stopped for 2 and 0.5 s, or the page's web process for 2 s, Save
//   clicked right after the last key, are saved whole, in their order;
// - answers of the page's lost on purpose (the web view program of a build
//   with tests loses every eighth when VRB_WEBVIEW_LOSE_ANSWERS is 8): a
//   name typed is saved whole, the program asking again for each.

#include "PageUnderTest.h"

namespace vst3host {

// Runs the cases other than the accents on the page at its one size, the
// caller playing noise (the display animating). The IBus case and the last
// each close and open window A again twice (its web view program takes the
// input method and the answers to lose from the environment it starts
// with); after each, the program runs as it did before. Takes 6 to 8
// minutes.
void typeInBurstsAndAfterAKill(PageUnderTest& page);

// The accents through IBus, likewise, on the layout US international with
// the Compose key on the right Alt (the layout of before set again at the
// end).
void typeAccentsThroughALateInputMethod(PageUnderTest& page);

} // namespace vst3host
