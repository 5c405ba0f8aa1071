#pragma once

// The window test's step "order-close": a name typed into the name dialog
// and Save clicked, the host closing the window right after, while the web
// view program cannot keep up. What the user did before the close must not
// be lost in silence, nor be half done: the program file is saved under the
// whole name, or (when the close ends the program before it could act) it
// says what it dropped and nothing is saved. Never a file under part of the
// name, never a dialog left holding part of it.
//
// A name of 20 letters is typed a key every 60 ms through XTest, Save is
// clicked right after the last key and the window closed at once, in two
// ways: withdrawn, as Ardour's close button does (the view stays, hidden),
// and closed with its view removed and released (HostWindow::close). The
// program is late in three ways:
//
// - not at all;
// - the program itself stopped (SIGSTOP) from before the first key, for
//   3 s and 10 s (and, the view removed, for 5 s: the plug-in kills it
//   after its grace);
// - the IBus input method's daemon of the case's own stopped from the
//   first key on, for 2 s and 10 s, the program started with IBus as its
//   input method (it waits for the daemon on every key).
//
// Once the program could go on again, and after it had the time to catch
// up, the window is shown again (withdrawn) or opened again (closed), and
// the check is made on what the user then sees: the files saved and the
// dialog.

#include "PageUnderTest.h"

namespace vst3host {

// Runs every case on the page at its one size, the caller playing noise;
// takes 2 to 4 minutes. Window A is open and shows the page at the end.
void closeWhileTheProgramIsLate(PageUnderTest& page);

} // namespace vst3host
