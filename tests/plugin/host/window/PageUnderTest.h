#pragma once

// The window test's open window, as the steps that check the order of keys
// and clicks in its page see it.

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

// The open window A of the window test and what the steps that type and
// click into its page may do with it.
struct PageUnderTest
{
    Display* display;
    HostRunLoop& loop;
    HostContext& host;
    Vst3Instance& instance;
    HostWindow& window;
    // The host's other window, which takes the pointer away from the page.
    HostWindow& mixer;
    // The window's web view program.
    const std::set<pid_t>& webViewPrograms;
    // The stderr of the web view program (started after it was set up).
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
    // Whether the window shows the page now, at its size (as waitForPage
    // looks, once and unchecked).
    std::function<bool()> showsPage;
    // The window test's input, through XTest: a click at a window point, a
    // key pressed and let go, text typed a key every 60 ms, and the name
    // dialog opened from the header's save menu.
    std::function<void(int x, int y, unsigned button)> click;
    std::function<void(unsigned long keysym)> press;
    std::function<void(const std::string& text, const std::function<void()>& watch)> type;
    std::function<bool()> openSaveAs;
};

} // namespace vst3host
