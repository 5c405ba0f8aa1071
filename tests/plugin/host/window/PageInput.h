#pragma once

// The window test's hands: the pointer, the buttons and the keys through
// XTest, and the host's loop run until a time between them. Every event is
// flushed to the server as it is made, so that the time between two of
// them is the time the test meant, and the host's loop runs while the test
// waits, as a host's does while its user types.
//
// Keys are found in the layout in force (keyOf): the steps change the
// layout under the test. The loop runs in slices of 3 ms at most, so that
// a key goes down within a few milliseconds of its time.

#include "HostRunLoop.h"
#include "PageLayout.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vst3host {

// A key as a user strikes it: the keys held with it (pressed before it,
// let go after it), and how long it is held (0: half the time from one key
// to the next). A key that needs Shift in the layout gets it.
struct Stroke
{
    KeySym key;
    std::vector<KeySym> with = {};
    std::chrono::milliseconds hold{0};
};

// The strokes of ASCII text (the keysym of such a character is its code).
std::vector<Stroke> strokesOf(const std::string& text);
std::vector<Stroke> operator+(std::vector<Stroke> one, const std::vector<Stroke>& other);

class PageInput
{
public:
    using Clock = std::chrono::steady_clock;

    PageInput(Display* display, HostRunLoop& loop);

    // Runs the host's loop until `until`, in slices of 3 ms at most.
    void runUntil(Clock::time_point until);

    // The pointer to `point` of `window`, at once.
    void pointTo(Window window, Point point);
    // A button pressed or let go where the pointer is.
    void button(unsigned number, bool down);
    // A click where the pointer is: pressed and let go at once.
    void clickHere(unsigned number = 1);
    // The pointer to `point` of `window`, 100 ms of the loop, a click.
    void click(Window window, Point point, unsigned number = 1);

    // The key that gives `keysym` in the layout now, pressed or let go.
    void key(KeySym keysym, bool down);
    // `keysym` pressed, the keys `held` down around it, and let go `hold`
    // later, the loop running meanwhile. Gives the time it went down.
    Clock::time_point strike(KeySym keysym, std::chrono::milliseconds hold, const std::vector<KeySym>& held = {});
    // Strikes the keys, one `every` after the other (the first at once);
    // `before(i)` is called just before key i goes down. Returns `every`
    // after the last key went down (half of it after it was let go).
    // False, with nothing typed, when the layout lacks one of the keys.
    bool type(const std::vector<Stroke>& strokes, std::chrono::milliseconds every,
              const std::function<void(std::size_t)>& before = {});

    // The X server's time now: the time it stamps on a property changed on
    // a window of the test's own. CurrentTime (0) when no such event came.
    Time serverTimeNow();

private:
    Display* display;
    HostRunLoop& loop;
};

// Durations as the steps print them: "37 ms", "1.4 s".
std::string millisecondsText(std::chrono::steady_clock::duration duration);
std::string secondsText(std::chrono::milliseconds duration);

} // namespace vst3host
