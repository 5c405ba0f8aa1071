#pragma once

// Where things are on the plug-in's page at its one size, 817 x 322, in
// window pixels, for the window test's steps that point, click and look into
// it; and how those steps tell from the pixels what the page shows there.
// The page is drawn the same at every run, so fixed points are enough; a
// step that moves the page's window still gives points of the window.

#include "WindowPixels.h"

#include <X11/Xlib.h>

namespace vst3host {

struct Point
{
    int x;
    int y;
};

// An area of the window: its top left corner and its size.
struct Area
{
    int left;
    int top;
    int width;
    int height;
};

constexpr Point decayKnob{270, 245};
// A plain panel left of the knobs: a click there takes the keyboard to the
// page and ends an edit, and changes nothing.
constexpr Point panel{85, 205};
// The name dialog (opened from the header's save menu): its field and its
// Save button; the field's inside, within its border.
constexpr Point nameField{420, 153};
// Where the key steps click into the name field: 5 pixels below
// nameField, inside the field all the same.
constexpr Point fieldPoint{nameField.x, nameField.y + 5};
constexpr Point saveButton{537, 195};
constexpr Area nameFieldInside{256, 142, 316, 24};
// A point of the host's other window (400 x 300), clear of its edges.
constexpr Point inTheMixer{200, 150};

// Whether the name dialog shows in `window`: its red Save button.
bool nameDialogShows(Display* display, Window window);
// Whether the name field holds text: light pixels inside it, from its ninth
// column on.
bool nameFieldShowsText(Display* display, Window window);
// The Decay knob's label and face, not its value (which shows for a while
// after each change): a picture that changes with the knob's position.
Image decayKnobPicture(Display* display, Window window);
// The Decay knob and the value under it: a right-click's value editor
// changes this picture from how it looks still, the pointer over the knob.
Image decayKnobAndValuePicture(Display* display, Window window);

} // namespace vst3host
