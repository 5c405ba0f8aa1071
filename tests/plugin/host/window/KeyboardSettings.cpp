/*
 * Changes an X display's keyboard layout and auto-repeat for the life of an object, whose
 * destructor puts back what its constructor found. The layout goes through the setxkbmap program,
 * the repeat through Xlib and Xkb calls on the caller's connection. Both are state of the whole
 * server, so objects that overlap must end in the reverse order of their making.
 */
#include "KeyboardSettings.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vst3host {
namespace {

// Runs a program of the X utilities; whether it ended well.
bool runTool(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    // The pointers lead into the by-value arguments, which outlive the wait below; posix_spawnp
    // needs the null at the end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the server repeats held keys at all.
bool repeatIsOn(Display* display)
{
    XKeyboardState state{};
    XGetKeyboardControl(display, &state);
    return state.global_auto_repeat == AutoRepeatModeOn;
}

} // namespace

Key keyOf(Display* display, KeySym keysym)
{
    int first = 0, last = 0;
    XDisplayKeycodes(display, &first, &last);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perKey);
    Key found;
    // The break leaves only the inner loop; the test of found.code ends the outer one, so the
    // lowest key code wins, unshifted before shifted.
    for (int code = first; code <= last && found.code == 0; ++code)
        for (int level = 0; level < std::min(perKey, 2); ++level)
            if (map[(code - first) * perKey + level] == keysym) {
                found = {static_cast<KeyCode>(code), level == 1};
                break;
            }
    XFree(map);
    return found;
}

KeyboardLayout::KeyboardLayout(Display* d) : display(d), name(DisplayString(d))
{
    const std::string command = "setxkbmap -display '" + name + "' -query";
    FILE* query = ::popen(command.c_str(), "r");
    if (query == nullptr)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, query) != nullptr) {
        std::istringstream fields(line);
        std::string key, value;
        // "layout: us" is kept as "layout" with "us"; a line with no value is skipped.
        if (fields >> key >> value && key.size() > 1 && key.back() == ':')
            before[key.substr(0, key.size() - 1)] = value;
    }
    ::pclose(query);
}

KeyboardLayout::~KeyboardLayout()
{
    if (!changed || before.count("layout") == 0)
        return;
    // A variant the query did not give becomes an empty string here, which clears one set
    // meanwhile. The empty option drops the options in force before the old ones are added.
    std::vector<std::string> arguments{"-layout", before["layout"], "-variant", before["variant"], "-option", ""};
    for (const char* part : {"rules", "model"})
        if (before.count(part) != 0)
            arguments.insert(arguments.end(), {std::string("-") + part, before[part]});
    if (!before["options"].empty())
        arguments.insert(arguments.end(), {"-option", before["options"]});
    set(arguments);
}

bool KeyboardLayout::set(std::vector<std::string> arguments)
{
    // Marked before the tool runs, so that even a failed change is set back.
    changed = true;
    arguments.insert(arguments.begin(), {"setxkbmap", "-display", name});
    // Read before the tool runs, as the new keymap would hide the old state.
    const bool repeat = repeatIsOn(display);
    const bool ended = runTool(arguments);
    if (!repeat)
        XAutoRepeatOff(display);
    XSync(display, False);
    return ended;
}

QuickerRepeat::QuickerRepeat(Display* d, unsigned delay, unsigned interval) : display(d), wasOn(repeatIsOn(d))
{
    // When the rate can't be read, the destructor leaves the rate alone.
    saved = XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &oldDelay, &oldInterval);
    XAutoRepeatOn(display);
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, delay, interval);
    XSync(display, False);
}

QuickerRepeat::~QuickerRepeat()
{
    if (saved)
        XkbSetAutoRepeatRate(display, XkbUseCoreKbd, oldDelay, oldInterval);
    if (!wasOn)
        XAutoRepeatOff(display);
    XSync(display, False);
}

RepeatOff::RepeatOff(Display* d) : display(d), wasOn(repeatIsOn(d))
{
    XAutoRepeatOff(display);
    XSync(display, False);
}

RepeatOff::~RepeatOff()
{
    if (wasOn)
        XAutoRepeatOn(display);
    XSync(display, False);
}

} // namespace vst3host
