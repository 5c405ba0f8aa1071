#pragma once

// The window test's step "order-mouse": what users do with the mouse beside
// the keyboard reaches the page whole, in order and at once, while noise
// plays and the display animates. Driven through XTest on the open window:
//
// - a second button pressed while one is held (every pair of the first
//   three buttons, and a right-click during a knob's drag), then a value
//   typed into Decay's value editor and confirmed with Enter: the host gets
//   that value within a second; inside the name dialog, then a name typed
//   and Save clicked: the whole name is saved; and a few seconds later, the
//   name dialog of a program of the user's, a new name typed and Save
//   clicked: saved under the new name, the program's own file untouched;
// - the name field's text dragged onto Cancel, then a new name typed and
//   Save clicked: the new name, its first key shown within a second;
// - a double-click on the Amount knob while input is held (the page's
//   web process stopped for a moment before it): the knob is reset;
// - the middle and side buttons and the wheel over the page hold nothing;
// - a name typed while the page is busy (its web process stopped for a
//   second), the pointer moving over the page between each key's press and
//   release, then Save clicked: the whole name is saved (moves fold only
//   into the moves just before them);
// - a click in the page while it is busy, then a click in the host's other
//   window and keys typed there: the keys reach the host, and still do
//   once the page has taken the click that waited (a click passed on late
//   does not take the keyboard back);
// - a value typed into Decay while the page is busy, then the window
//   withdrawn (as Ardour closes it) and shown again: Decay is the value
//   typed; or the window closed (its view removed) and opened again: Decay
//   keeps the value it had, and the web view program says once that it
//   dropped what waited ("... dropped: the window closed"). Either way no
//   value editor is left open, also after a click in the page.
//
// After each other case, no line "keys and pointer events dropped" may have
// come from the web view program: the page lived all along, and what it was
// given waits for it.

#include "PageUnderTest.h"

namespace vst3host {

void checkMouseOrder(PageUnderTest& page);

} // namespace vst3host
