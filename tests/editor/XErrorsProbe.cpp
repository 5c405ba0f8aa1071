/*
 * Provokes X errors on JUCE's connection or on one of its own, and counts those that reach its
 * handler. Xlib has one error handler for the whole process, so `startHost` and
 * `setPassingHandler` each keep the handler they replace and their counterparts put it back. The
 * calls must nest: `removePassingHandler` comes before `stopHost`.
 */
#include "XErrorsProbe.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport::xerrors {
namespace {

int errors = 0;
Display* host = nullptr;
XErrorHandler before = nullptr;
XErrorHandler replaced = nullptr;

int countingHandler(Display*, XErrorEvent*)
{
    ++errors;
    return 0;
}

int passingHandler(Display* display, XErrorEvent* event) { return replaced != nullptr ? replaced(display, event) : 0; }

void failBadWindow(Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    constexpr Window noWindow = 0x1; // a resource id no client owns
    if (XQueryTree(display, noWindow, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree(children);
    XSync(display, False);
}

} // namespace

bool startHost()
{
    host = XOpenDisplay(nullptr);
    if (host == nullptr)
        return false;
    errors = 0;
    before = XSetErrorHandler(countingHandler);
    return true;
}

bool stopHost()
{
    // Setting a handler returns the one in place, so this restores the old one and learns in the
    // same step whether another had been left over the counting one.
    const XErrorHandler current = XSetErrorHandler(before);
    if (host != nullptr)
        XCloseDisplay(host);
    host = nullptr;
    return current == countingHandler;
}

int hostErrors() { return errors; }

// Not to be called twice in a row: `replaced` would then be the passing handler itself, which
// would call itself without end.
void setPassingHandler() { replaced = XSetErrorHandler(passingHandler); }

void removePassingHandler()
{
    XSetErrorHandler(replaced);
    replaced = nullptr;
}

bool failOnJuceConnection()
{
    Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;
    failBadWindow(display);
    return true;
}

void failOnHostConnection() { failBadWindow(host); }

} // namespace testsupport::xerrors
