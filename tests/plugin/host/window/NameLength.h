#pragma once

// The window test's step "names": program names about as long as the
// plug-in can save, typed into the name dialog through XTest and Save
// clicked, while noise plays and the display animates:
//
// - names of 243, 244 and 300 bytes, and of two-byte characters (é, typed
//   on a French layout) past 243 bytes: each is saved whole, or as much of
//   it as the name field took (whole characters, at most 243 bytes), never
//   a dialog closed with nothing saved;
// - a name the plug-in cannot write (a folder stands where its file would
//   go): the dialog stays open with the name and a message, nothing is
//   written; once the folder is gone, Save saves the name as typed.

#include "PageUnderTest.h"

namespace vst3host {

// Runs every case on the page at its one size, the caller playing noise;
// takes about a minute and a half (a refused name waits 30 s for the page).
void checkNameLengths(PageUnderTest& page);

} // namespace vst3host
