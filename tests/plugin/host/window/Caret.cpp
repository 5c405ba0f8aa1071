#include "Caret.h"

#include <algorithm>
#include <map>
#include <vector>

namespace vst3host {
namespace {

int brightness(const std::uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }

// A grey: the text and the caret have no hue (a blue focus ring has).
bool isGrey(const std::uint8_t* p)
{
    const auto [least, most] = std::minmax({p[0], p[1], p[2]});
    return most - least <= 24;
}

// The pixels of the text's colour: greys well above the ground (the
// commonest brightness), a third of the way to the brightest grey or more,
// so that a caret drawn half in each of two pixels counts. None when
// nothing stands out from the ground.
std::vector<std::vector<bool>> textPixels(const Image& field)
{
    std::map<int, int> counts;
    int brightest = 0;
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            const auto* p = field.at(x, y);
            ++counts[brightness(p)];
            if (isGrey(p))
                brightest = std::max(brightest, brightness(p));
        }
    std::vector<std::vector<bool>> text(static_cast<std::size_t>(field.width),
                                        std::vector<bool>(static_cast<std::size_t>(field.height)));
    if (counts.empty())
        return text;
    const int ground =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    if (brightest - ground < 64)
        return text;
    const int threshold = ground + (brightest - ground) / 3;
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            const auto* p = field.at(x, y);
            text[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = isGrey(p) && brightness(p) >= threshold;
        }
    return text;
}

// The tallest vertical run of text pixels in column x or x - 1 (a stroke
// one or two pixels wide).
int strokeHeight(const std::vector<std::vector<bool>>& text, int x)
{
    int tallest = 0;
    int run = 0;
    const auto& column = text[static_cast<std::size_t>(x)];
    for (std::size_t y = 0; y < column.size(); ++y) {
        const bool lit = column[y] || (x > 0 && text[static_cast<std::size_t>(x - 1)][y]);
        run = lit ? run + 1 : 0;
        tallest = std::max(tallest, run);
    }
    return tallest;
}

} // namespace

bool showsCaret(const Image& field)
{
    const auto text = textPixels(field);
    int right = field.width - 1;
    while (right >= 0 && std::none_of(text[static_cast<std::size_t>(right)].begin(),
                                      text[static_cast<std::size_t>(right)].end(), [](bool lit) { return lit; }))
        --right;
    if (right < 0)
        return false;
    const int caret = strokeHeight(text, right);
    int tallestLeft = 0;
    for (int x = 0; x < right - 1; ++x)
        tallestLeft = std::max(tallestLeft, strokeHeight(text, x));
    return 2 * caret >= field.height && caret > tallestLeft;
}

CaretWatch watchForCaret(Display* display, HostRunLoop& loop, Window window, int x, int y, int width, int height,
                         std::chrono::milliseconds during)
{
    CaretWatch watch;
    const auto end = std::chrono::steady_clock::now() + during;
    while (std::chrono::steady_clock::now() < end) {
        auto image = capture(display, window, x, y, width, height);
        ++watch.frames;
        const bool caret = showsCaret(image);
        if (watch.withCaret == 0)
            watch.shown = std::move(image);
        if (caret)
            ++watch.withCaret;
        loop.runFor(std::chrono::milliseconds(40));
    }
    return watch;
}

} // namespace vst3host
