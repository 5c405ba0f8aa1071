#pragma once

// The window test's step "focus": the keyboard goes only where the user put
// it. The page's field has the keyboard, the user goes to the host's other
// window and comes back, the web view program now and then stopped on
// purpose (SIGSTOP) so that it is late; the user's keys, clicks and window
// changes go through XTest and the window manager:
//
// - Decay's value editor open, X's focus away for 5 ms (on the host's own
//   window, or its other one), then a click back into the editor, also
//   with the page's web process, the web view program or the window
//   manager stopped until 200 ms after the click (the manager's grab then
//   holds the click from the page meanwhile): the page is never told the
//   focus left (the editor stays open), and the value then typed reaches
//   the host. An attempt whose click a busy X server took more than 40 ms
//   after the focus went is no moment away (a browser's page hears of it
//   too) and is made again, three times at most;
// - the plug-in's window brought back by a click on the host's part of it:
//   a toolbar of the host's inside the window, or the window manager's
//   title bar, each clicked with press and release sent together (a
//   touchpad's tap) and held 80 ms; three times each, the keys then typed
//   reach the host, never the page;
// - the other window and the host's activated in turn with a pager while
//   the host, not the page, has the keyboard: the keys then typed reach the
//   host;
// - the plug-in's window activated, and then the other window again,
//   while the web view program is stopped: once it goes on, the keyboard
//   stays with the other window; with the plug-in's window left active, the
//   page takes the keyboard back;
// - without a window manager (the test's own stopped, and started again
//   after): a click in the page's field gives it the keyboard, a click in
//   the host's other window takes it back there, and once the plug-in's
//   window is closed the keys typed over the other window reach it.

#include "PageUnderTest.h"

namespace vst3host {

// Runs every case on the page at its one size, the caller playing noise;
// takes one to two minutes.
void keepTheKeyboardWhereTheUserPutIt(PageUnderTest& page);

} // namespace vst3host
