#pragma once

// Keys typed into the plug-in's page as users type them, checked for what
// the page then does: the whole text arrives before the click or the Enter
// that follows it, however late the page takes its input and whatever the
// keys become in it, the next edit takes effect at once, no key reaches
// the host, and the web view program never says that the page took no key
// or click for 3 s. The page is made late on purpose (its WebKit web
// process stopped for a while, or killed and loaded again), and the keys
// are those of dead-key accents, the Compose key, Ctrl+Shift+U with a code,
// modifier keys alone and a key held until it repeats.

#include "HostRunLoop.h"
#include "HostWindow.h"
#include "StandardErrorTap.h"
#include "Vst3Plugin.h"

#include <X11/Xlib.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <sys/types.h>

namespace vst3host {

// What the key cases need of the window test: the window showing the page
// (at 817 x 322), the host's other window that the user clicks in, and the
// instance behind the page.
struct TypingPage
{
    Display* display;
    HostRunLoop& loop;
    HostContext& host;
    Vst3Instance& instance;
    HostWindow& window;
    HostWindow& mixer;
    const std::set<pid_t>& programs; // the window's web view program
    std::filesystem::path programsFolder;
    // The stderr of the web view program (started after it was set up).
    const StandardErrorTap& programOutput;
    // Counts a failed check; prints each.
    std::function<void(bool ok, const std::string& what)> check;
    // Opens the header's name dialog (SAVE AS): whether it shows.
    std::function<bool()> openSaveAs;
};

// Runs every key case with noise playing, the display animating; the
// keyboard layout and the auto-repeat are those of before at the end. Takes
// 90 to 110 s, 29.5 s of it the page's stops.
void typeWhileThePageIsLate(TypingPage& page);

} // namespace vst3host
