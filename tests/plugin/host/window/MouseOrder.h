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
// - the window closed (withdrawn as Ardour closes it, or its view removed)
//   while input is held, and opened again: no value editor is left open, and
//   Decay is either the value typed or the one before.
//
// After each, no line "the page took no key or click for 3 s" may have come
// from the web view program.

#include "HostRunLoop.h"
#include "HostWindow.h"
#include "StandardErrorTap.h"
#include "Vst3Plugin.h"
#include "WindowPixels.h"

#include <X11/Xlib.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <sys/types.h>

namespace vst3host {

// The open window A of the window test and what the step may do with it.
struct PageUnderTest
{
    Display* display;
    HostRunLoop& loop;
    HostContext& host;
    Vst3Instance& instance;
    HostWindow& window;
    // The host's other window, which takes the pointer away from the page.
    HostWindow& mixer;
    const StandardErrorTap& errors;
    // The folder the plug-in keeps the user's programs in.
    std::filesystem::path programs;

    std::function<void(bool ok, const std::string& what)> check;
    std::function<void(const Image& image, const std::string& name)> shot;
    // The page's WebKit web processes now.
    std::function<std::set<pid_t>()> webProcesses;
    // Closes the window, checking that its page's processes end (within
    // 20 s); opens it again; waits until it shows the page (and checks it).
    std::function<void(const std::string& when)> close;
    std::function<bool()> open;
    std::function<bool(const std::string& what)> waitForPage;
    // The window test's input, through XTest: a click at a window point, a
    // key pressed and let go, text typed a key every 60 ms, and the name
    // dialog opened from the header's save menu.
    std::function<void(int x, int y, unsigned button)> click;
    std::function<void(unsigned long keysym)> press;
    std::function<void(const std::string& text, const std::function<void()>& watch)> type;
    std::function<bool()> openSaveAs;
};

void checkMouseOrder(PageUnderTest& page);

} // namespace vst3host
