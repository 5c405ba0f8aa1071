/*
 * Reads the page's state from pixels captured at fixed places in its window, so the checks hold
 * only while the page keeps that layout and those colours.
 */
#include "PageLayout.h"

namespace vst3host {

bool nameDialogShows(Display* display, Window window)
{
    const auto image = capture(display, window, saveButton.x, saveButton.y, 1, 1);
    // A capture that does not give the one pixel counts as no dialog.
    if (image.width != 1)
        return false;
    const auto* p = image.at(0, 0);
    return p[0] > 180 && p[1] < 80 && p[2] < 80;
}

bool nameFieldShowsText(Display* display, Window window)
{
    const auto field = capture(display, window, nameFieldInside.left, nameFieldInside.top, nameFieldInside.width,
                               nameFieldInside.height);
    for (int y = 0; y < field.height; ++y)
        for (int x = 8; x < field.width; ++x) {
            const auto* p = field.at(x, y);
            // Bright means an average above 150 over the three channels: 160, 150, 150 passes, 150
            // each does not.
            if (p[0] + p[1] + p[2] > 3 * 150)
                return true;
        }
    return false;
}

Image decayKnobPicture(Display* display, Window window) { return capture(display, window, 225, 195, 90, 78); }

Image decayKnobAndValuePicture(Display* display, Window window) { return capture(display, window, 225, 195, 90, 110); }

} // namespace vst3host
