/*
 * Takes pictures of a window from the X screen or from PNG files and judges them by simple
 * statistics instead of exact equality. Captures and files end up in the same packed RGB image; a
 * table of page areas, scaled to the picture's width, then yields a mean colour and a grey spread
 * for each area, from which the page checks decide. An empty image stands for "nothing could be
 * captured", and the checks accept it as input. Pixel comparison serves callers that wait for the
 * picture to stop changing.
 */
#include "WindowPixels.h"

#include "HostRunLoop.h"

#include <cstdlib>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

namespace vst3host {
namespace {

// An area of the page at its default width of 817 pixels. The header bar is
// 32 pixels high at every width; everything below it scales with the width.
struct Area
{
    const char* name;
    int x, y, width, height;
    bool textured; // a knob: light and dark, never flat
};

constexpr int referenceWidth = 817;
constexpr int headerHeight = 32;

// showsPage compares all of these, while showsNoKnobs looks only at the textured ones, so an entry
// marked textured affects both.
const Area pageAreas[] = {
    {"Decay knob", 242, 217, 56, 56, true},  {"Volume knob", 714, 104, 56, 56, true},
    {"Amount knob", 714, 217, 56, 56, true}, {"Sphere buttons", 218, 108, 100, 50, false},
    {"lettering", 25, 105, 120, 30, false},  {"header", 0, 2, 300, 28, false},
    {"left panel", 20, 170, 140, 60, false},
};

struct Stats
{
    double mean[3] = {0, 0, 0};
    double deviation = 0; // of the grey level
};

// Scales the area to the image and gathers its statistics. At a width of 1000 the scale is 1.224,
// so the Decay knob at (242, 217) of size 56 is read at (296, 258) with size 69.
Stats statsOf(const Image& image, const Area& area)
{
    const double scale = static_cast<double>(image.width) / referenceWidth;
    // Header areas keep their vertical position and height, as the bar does not scale; only their
    // x and width do.
    const bool inHeader = area.y < headerHeight;
    const int x0 = static_cast<int>(std::lround(area.x * scale));
    const int y0 = inHeader ? area.y : static_cast<int>(std::lround(headerHeight + (area.y - headerHeight) * scale));
    const int w = std::max(1, static_cast<int>(std::lround(area.width * scale)));
    const int h = inHeader ? area.height : std::max(1, static_cast<int>(std::lround(area.height * scale)));
    Stats stats;
    double sum[3] = {0, 0, 0}, grey = 0, greySquares = 0, count = 0;
    // Clipped to the image, so an area partly outside counts only the pixels that exist.
    for (int y = std::max(0, y0); y < std::min(image.height, y0 + h); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.width, x0 + w); ++x) {
            const auto* p = image.at(x, y);
            double g = 0;
            for (int c = 0; c < 3; ++c) {
                sum[c] += p[c];
                g += p[c] / 3.0;
            }
            grey += g;
            greySquares += g * g;
            ++count;
        }
    }
    // No pixel inside the image: zeros, which read as black and flat, and no division by zero.
    if (count == 0)
        return stats;
    for (int c = 0; c < 3; ++c)
        stats.mean[c] = sum[c] / count;
    const double meanGrey = grey / count;
    // Rounding can push the variance of a flat area slightly below zero, where the square root
    // would give NaN. Half the pixels at 0 and half at 200 give 20000 - 10000, a deviation of 100.
    stats.deviation = std::sqrt(std::max(0.0, greySquares / count - meanGrey * meanGrey));
    return stats;
}

} // namespace

Image capture(Display* display, Window window) { return capture(display, window, 0, 0, -1, -1); }

// Reads from the root window, so whatever covers the window is in the picture too. A window that
// is not viewable gives an empty image.
Image capture(Display* display, Window window, int left, int top, int width, int height)
{
    Image image;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return image;
    // One negative size is enough to replace both by the rest of the window from (left, top).
    if (width < 0 || height < 0) {
        width = attributes.width - left;
        height = attributes.height - top;
    }
    const Window root = DefaultRootWindow(display);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, left, top, &x, &y, &child);
    // Only what lies in the window and on the screen can be read back.
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    // A window 817 wide whose left edge is at 600 on a 1280-pixel screen is cut to 680 columns.
    const int w = std::min({width, attributes.width - left, screenWidth - x});
    const int h = std::min({height, attributes.height - top, screenHeight - y});
    // An area starting off the screen's left or top is not cut but gives an empty image; XGetImage
    // would answer an area outside the root with a BadMatch error.
    if (left < 0 || top < 0 || x < 0 || y < 0 || w <= 0 || h <= 0)
        return image;
    XImage* shot =
        XGetImage(display, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return image;
    // Counts the zero bits below a colour mask: 0xff0000 gives 16. The test for zero keeps an
    // empty mask from looping forever.
    const auto shift = [](unsigned long mask) {
        int s = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    const int rs = shift(shot->red_mask), gs = shift(shot->green_mask), bs = shift(shot->blue_mask);
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const unsigned long pixel = XGetPixel(shot, col, row);
            auto* p = image.at(col, row);
            // Masking and shifting gives 0 to 255 as long as the visual has eight bits per
            // channel.
            p[0] = static_cast<std::uint8_t>((pixel & shot->red_mask) >> rs);
            p[1] = static_cast<std::uint8_t>((pixel & shot->green_mask) >> gs);
            p[2] = static_cast<std::uint8_t>((pixel & shot->blue_mask) >> bs);
        }
    }
    XDestroyImage(shot);
    return image;
}

std::optional<Image> readPng(const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0)
        return std::nullopt;
    // The format has to be set before PNG_IMAGE_SIZE, which depends on it. libpng converts to it
    // on reading; with no background given, transparent pixels are blended onto the zeroed buffer,
    // that is, onto black.
    png.format = PNG_FORMAT_RGB;
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

bool writePng(const Image& image, const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 means rows without padding, which is how Image stores them.
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

PageCheck showsPage(const Image& shown, const Image& reference, int tolerance)
{
    PageCheck check;
    // An empty picture can never match, yet the areas are still gone through so that the report is
    // complete.
    check.matches = shown.width > 0 && shown.height > 0;
    char line[200];
    for (const auto& area : pageAreas) {
        const auto seen = statsOf(shown, area);
        const auto expected = statsOf(reference, area);
        bool ok = true;
        for (int c = 0; c < 3; ++c)
            ok = ok && std::abs(seen.mean[c] - expected.mean[c]) <= tolerance;
        // A flat patch of the right mean colour would pass the test above; a knob must also show
        // at least half the reference's spread, so 20 where the page has 40.
        if (area.textured)
            ok = ok && seen.deviation >= expected.deviation / 2;
        std::snprintf(line, sizeof line,
                      "    %-15s mean %3.0f %3.0f %3.0f (page %3.0f %3.0f %3.0f), deviation %3.0f (page %3.0f)%s\n",
                      area.name, seen.mean[0], seen.mean[1], seen.mean[2], expected.mean[0], expected.mean[1],
                      expected.mean[2], seen.deviation, expected.deviation, ok ? "" : "  <-- differs");
        check.report += line;
        check.matches = check.matches && ok;
    }
    return check;
}

// A single knob area that is both varied and bright enough makes this false. An empty picture
// counts as showing none.
bool showsNoKnobs(const Image& shown)
{
    if (shown.width == 0)
        return true;
    for (const auto& area : pageAreas) {
        if (!area.textured)
            continue;
        const auto seen = statsOf(shown, area);
        const double grey = (seen.mean[0] + seen.mean[1] + seen.mean[2]) / 3;
        if (seen.deviation >= 12 && grey >= 40)
            return false;
    }
    return true;
}

// Two empty pictures also give -1, so callers must not take them for equal.
int differingPixels(const Image& one, const Image& other)
{
    if (one.width != other.width || one.height != other.height || one.width == 0)
        return -1;
    int count = 0;
    for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(one.at(x, y)[c] - other.at(x, y)[c]) > 48) {
                    ++count;
                    // A pixel counts once, however many of its channels differ.
                    break;
                }
    return count;
}

int textRight(const Image& area)
{
    for (int x = area.width - 1; x >= 0; --x)
        for (int y = 0; y < area.height; ++y) {
            const auto* p = area.at(x, y);
            // The three channels must sum to more than 450: an even grey of 150 is still ground,
            // 151 is text.
            if (p[0] + p[1] + p[2] > 3 * 150)
                return x;
        }
    return -1;
}

Image stillPicture(HostRunLoop& loop, const std::function<Image()>& take)
{
    using namespace std::chrono_literals;
    Image last = take();
    auto stillSince = std::chrono::steady_clock::now();
    loop.runUntil(
        [&] {
            loop.runFor(100ms);
            auto now = take();
            // A result of -1 counts as a change as well, so an empty or resized picture restarts
            // the wait. `last` is replaced only on a change, so slow drift is measured against the
            // picture that began the still stretch.
            if (differingPixels(now, last) != 0) {
                last = std::move(now);
                stillSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - stillSince > 500ms;
        },
        5s);
    return last;
}

} // namespace vst3host
