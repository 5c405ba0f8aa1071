/*
 * Points become root coordinates and keysyms become key codes of the current layout; both go to
 * the X server as XTest events, with the host's loop run in the waits between them. The pointer
 * stays where pointTo() left it, so button() and clickHere() act on whatever lies there. type()
 * looks up its whole list before it sends a key, then paces it with runUntil().
 */
#include "PageInput.h"

#include "KeyboardSettings.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace vst3host {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

std::vector<Stroke> strokesOf(const std::string& text)
{
    std::vector<Stroke> strokes;
    // The cast through unsigned char keeps a byte of 0x80 or more from sign-extending into a huge
    // keysym. Text goes byte by byte: é in UTF-8 would give two strokes, 0xC3 and 0xA9.
    for (const char c : text)
        strokes.push_back({static_cast<KeySym>(static_cast<unsigned char>(c))});
    return strokes;
}

std::vector<Stroke> operator+(std::vector<Stroke> one, const std::vector<Stroke>& other)
{
    one.insert(one.end(), other.begin(), other.end());
    return one;
}

PageInput::PageInput(Display* d, HostRunLoop& l) : display(d), loop(l) {}

void PageInput::runUntil(Clock::time_point until)
{
    while (Clock::now() < until) {
        // The clock may pass `until` after the loop's test, so the lower bound keeps the wait from
        // going negative. Less than a millisecond left rounds to 0, and the loop turns until the
        // time comes.
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        loop.runFor(std::clamp(left, 0ms, 3ms));
    }
}

void PageInput::pointTo(Window window, Point point)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the window's position is looked up afresh on
    // each call.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), point.x, point.y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XFlush(display);
}

void PageInput::button(unsigned number, bool down)
{
    XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
    XFlush(display);
}

void PageInput::clickHere(unsigned number)
{
    XTestFakeButtonEvent(display, number, True, CurrentTime);
    XTestFakeButtonEvent(display, number, False, CurrentTime);
    XFlush(display);
}

void PageInput::click(Window window, Point point, unsigned number)
{
    pointTo(window, point);
    loop.runFor(100ms);
    clickHere(number);
}

void PageInput::key(KeySym keysym, bool down)
{
    XTestFakeKeyEvent(display, keyOf(display, keysym).code, down ? True : False, CurrentTime);
    XFlush(display);
}

PageInput::Clock::time_point PageInput::strike(KeySym keysym, milliseconds hold, const std::vector<KeySym>& held)
{
    for (const auto with : held)
        XTestFakeKeyEvent(display, keyOf(display, with).code, True, CurrentTime);
    const auto code = keyOf(display, keysym).code;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XFlush(display);
    const auto pressed = Clock::now();
    loop.runFor(hold);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto with = held.rbegin(); with != held.rend(); ++with)
        XTestFakeKeyEvent(display, keyOf(display, *with).code, False, CurrentTime);
    XFlush(display);
    return pressed;
}

bool PageInput::type(const std::vector<Stroke>& strokes, milliseconds every,
                     const std::function<void(std::size_t)>& before)
{
    struct Typed
    {
        std::vector<KeyCode> held; // in the order pressed
        KeyCode key;
        milliseconds hold;
    };
    std::vector<Typed> keys;
    const auto shift = keyOf(display, XK_Shift_L).code;
    for (const auto& stroke : strokes) {
        // With `every` at 25 ms and no hold of its own, a key is held 12 ms, in whole
        // milliseconds.
        Typed typed{{}, 0, stroke.hold > 0ms ? stroke.hold : every / 2};
        for (const auto keysym : stroke.with)
            typed.held.push_back(keyOf(display, keysym).code);
        const auto key = keyOf(display, stroke.key);
        // Shift goes last in the list: pressed just before the key and, as the list is walked
        // backwards, let go just after it.
        if (key.shifted)
            typed.held.push_back(shift);
        typed.key = key.code;
        if (typed.key == 0 || std::count(typed.held.begin(), typed.held.end(), 0) != 0) {
            std::cout << "    the keyboard layout has no key for " << XKeysymToString(stroke.key) << "\n";
            return false;
        }
        keys.push_back(typed);
    }
    auto next = Clock::now();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        runUntil(next);
        if (before)
            before(i);
        for (const auto code : keys[i].held)
            XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, keys[i].key, True, CurrentTime);
        XFlush(display);
        runUntil(next + keys[i].hold);
        XTestFakeKeyEvent(display, keys[i].key, False, CurrentTime);
        for (auto code = keys[i].held.rbegin(); code != keys[i].held.rend(); ++code)
            XTestFakeKeyEvent(display, *code, False, CurrentTime);
        XFlush(display);
        // Normally the beat holds: a key planned at 0 ms, `every` 25 ms and let go at 12 ms gives
        // max(25, 24), so 25. A stall that delays the release to 40 ms gives 52, so late keys are
        // spaced out, not sent in a burst.
        next = std::max(next + every, Clock::now() + every / 2);
    }
    runUntil(next);
    return true;
}

Time PageInput::serverTimeNow()
{
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window probe = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly, nullptr,
                                       CWEventMask, &attributes);
    const Atom name = XInternAtom(display, "VST3HOST_TIME", False);
    // Even empty data makes the server send PropertyNotify. XSync returns once the server has
    // handled the change, so the event is already queued; only the probe's own event is taken out,
    // and the others stay for the loop.
    XChangeProperty(display, probe, name, XA_STRING, 8, PropModeReplace, nullptr, 0);
    XSync(display, False);
    XEvent event;
    const Time now =
        XCheckTypedWindowEvent(display, probe, PropertyNotify, &event) ? event.xproperty.time : CurrentTime;
    XDestroyWindow(display, probe);
    XFlush(display);
    return now;
}

std::string millisecondsText(std::chrono::steady_clock::duration duration)
{
    return std::to_string(std::chrono::duration_cast<milliseconds>(duration).count()) + " ms";
}

std::string secondsText(milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

} // namespace vst3host
