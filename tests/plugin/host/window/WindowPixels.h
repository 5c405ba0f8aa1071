#pragma once

// What a window shows, read back from the X server, and the checks that
// tell whether it shows the plug-in's page: the mean colour of a few areas
// of the page (the three knobs, the Sphere buttons, the product lettering,
// the header, a plain panel) against the same areas of the committed page
// reference at 817 pixels, scaled to the window's width.

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vst3host {

class HostRunLoop;

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // row by row, three bytes a pixel

    std::size_t offset(int x, int y) const
    {
        return 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    }
    const std::uint8_t* at(int x, int y) const { return &rgb[offset(x, y)]; }
    std::uint8_t* at(int x, int y) { return &rgb[offset(x, y)]; }
};

// The window's area as the screen shows it (its children included).
Image capture(Display* display, Window window);
// The part of it at (x, y) of the window, `width` x `height` pixels (cut to
// what lies in the window and on the screen).
Image capture(Display* display, Window window, int x, int y, int width, int height);
// An 8-bit RGB or RGBA PNG file; nothing when it cannot be read.
std::optional<Image> readPng(const std::string& path);
bool writePng(const Image& image, const std::string& path);

struct PageCheck
{
    bool matches = false;
    std::string report; // area by area: the means seen and expected
};

// Whether `shown` shows the page of `reference` (817 pixels wide) at the
// shown width: every area's mean colour within `tolerance` of the
// reference's in each channel, and the knobs not flat.
PageCheck showsPage(const Image& shown, const Image& reference, int tolerance = 32);
// Whether none of the page's knobs is to be seen: the areas of all three
// are flat or dark (a blank window, or a message).
bool showsNoKnobs(const Image& shown);

// The pixels of two pictures of one size that differ by more than 48 in a
// channel; -1 for pictures of different sizes.
int differingPixels(const Image& one, const Image& other);
// The rightmost column of `area` that holds text of the page's fields (a
// light grey on its dark ground), or -1.
int textRight(const Image& area);
// A picture taken by `take` every 100 ms while `loop` runs, until it has
// not changed for half a second (at most 5 s): the last one taken.
Image stillPicture(HostRunLoop& loop, const std::function<Image()>& take);

} // namespace vst3host
