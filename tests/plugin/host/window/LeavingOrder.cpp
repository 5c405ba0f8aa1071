#include "LeavingOrder.h"

#include "Caret.h"
#include "KeyboardSettings.h"
#include "PageInput.h"
#include "PageLayout.h"
#include "PageProcesses.h"
#include "ProgramFiles.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace vst3host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the web view program prints when it forgets input it held for the
// page.
constexpr const char* droppedLine = "keys and pointer events dropped";

// How long the page stays stopped while a value is typed, from just before
// the first key: longer than the user takes to type it and leave.
constexpr milliseconds pageStop = 1000ms;
// How long the host waits, once the page goes on, for what was typed to
// take effect: a page that takes its input in tens of milliseconds has it
// done well within this, even on a busy machine.
constexpr milliseconds effectWithin = 5000ms;

std::string hundredthsText(Clock::duration duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(duration).count());
    return text;
}

// The ways a user leaves the window, and how the host then brings it back.
enum class Leave { clickTheMixer, withdraw, minimise };

class LeavingCases
{
public:
    LeavingCases(PageUnderTest& p, Steinberg::Vst::ParamID decay)
        : page(p), display(p.display), loop(p.loop), input(p.display, p.loop), decayId(decay)
    {}

    void valueHeldWhileTheUserLeaves();
    void nameSavedWhileHidden();
    void keyboardBackWithTheWindow();
    void valueTypedOnComingBack();

private:
    // Runs a case; then no line of input dropped may have come since it
    // began, and (when `noKeysToTheHost`) no key of it may have reached the
    // host.
    void inCase(const std::string& what, const std::function<void()>& body, bool noKeysToTheHost = true);

    // Types `text` (ASCII) a key every 70 ms, each held 30 ms, as a user
    // types: a capital's Shift goes down 15 ms before its key and up 10 ms
    // after it. Returns 70 ms after the last key began. False, with nothing
    // typed, when the layout lacks a key.
    bool type(const std::string& text);
    // Until X's input focus has left the host's own window after a click in
    // the page (the page takes it back from the host's late answer).
    void waitForTheKeyboard();
    // The name dialog opened, its field clicked and its text selected (the
    // next key writes over it); the pointer then rests on Save.
    bool openNameDialog(const std::string& when);
    // Closes a name dialog left open.
    void closeNameDialog();
    bool nameDialogShows() const { return vst3host::nameDialogShows(display, page.window.id()); }

    // SIGSTOP to the page's web processes (a page that takes nothing for a
    // while); SIGCONT.
    bool stopPage() { return stopped.stop(page.webProcesses()); }
    void resumePage() { stopped.resume(); }

    // The host's window manager asked to activate `window`, as a pager or a
    // taskbar does when clicked (_NET_ACTIVE_WINDOW from a pager, with the
    // server's time now).
    void activate(Window window);
    // Alt+Tab, which the window manager (openbox) takes: the window focused
    // before the one now is focused.
    void altTab();
    // Whether X's input focus is in `window` (its own or a child's).
    bool focusIsIn(Window window) const;

    int hostKeys() const { return page.window.keyEvents() + page.mixer.keyEvents(); }
    double decay() const { return page.instance.controller().getParamNormalized(decayId); }

    PageUnderTest& page;
    Display* display;
    HostRunLoop& loop;
    PageInput input;
    const Steinberg::Vst::ParamID decayId;
    // A page stopped is never left so.
    StoppedPage stopped;
};

bool LeavingCases::type(const std::string& text)
{
    const auto shift = keyOf(display, XK_Shift_L).code;
    std::vector<Key> keys;
    for (const char c : text) {
        const auto k = keyOf(display, static_cast<KeySym>(static_cast<unsigned char>(c)));
        if (k.code == 0) {
            std::cout << "    the keyboard layout has no key for " << c << "\n";
            return false;
        }
        keys.push_back(k);
    }
    const auto send = [&](KeyCode code, bool down) {
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
        XFlush(display);
    };
    auto next = Clock::now();
    for (const auto& k : keys) {
        input.runUntil(next);
        if (k.shifted) {
            send(shift, true);
            input.runUntil(next + 15ms);
        }
        send(k.code, true);
        input.runUntil(next + 45ms);
        send(k.code, false);
        if (k.shifted) {
            input.runUntil(next + 55ms);
            send(shift, false);
        }
        next += 70ms;
    }
    input.runUntil(next);
    return true;
}

void LeavingCases::waitForTheKeyboard()
{
    loop.runFor(60ms);
    loop.runUntil([&] { return !page.window.holdsKeyboard(); }, 5s);
}

bool LeavingCases::openNameDialog(const std::string& when)
{
    const bool open = page.openSaveAs();
    page.check(open, "the save menu's SAVE AS item opens the name dialog " + when);
    if (!open) {
        page.shot(capture(display, page.window.id()), "A-no-name-dialog");
        return false;
    }
    page.click(nameField.x, nameField.y, 1);
    waitForTheKeyboard();
    input.key(XK_Control_L, true);
    page.press(XK_a);
    input.key(XK_Control_L, false);
    loop.runFor(30ms);
    input.pointTo(page.window.id(), saveButton);
    loop.runFor(100ms);
    return true;
}

void LeavingCases::closeNameDialog()
{
    if (!nameDialogShows())
        return;
    page.click(nameField.x, nameField.y, 1);
    waitForTheKeyboard();
    page.press(XK_Escape);
    page.click(panel.x, panel.y, 1);
    loop.runFor(300ms);
}

void LeavingCases::activate(Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager, as the user asked it
    event.xclient.data.l[1] = static_cast<long>(input.serverTimeNow());
    event.xclient.data.l[2] = 0;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

void LeavingCases::altTab()
{
    input.key(XK_Alt_L, true);
    loop.runFor(50ms);
    input.key(XK_Tab, true);
    loop.runFor(30ms);
    input.key(XK_Tab, false);
    loop.runFor(50ms);
    input.key(XK_Alt_L, false);
}

bool LeavingCases::focusIsIn(Window window) const { return vst3host::focusIsIn(display, window); }

void LeavingCases::inCase(const std::string& what, const std::function<void()>& body, bool noKeysToTheHost)
{
    std::cout << "  " << what << std::endl;
    const auto firstLine = page.errors.lineCount();
    const int keysBefore = hostKeys();
    const auto start = Clock::now();
    body();
    resumePage();
    const auto dropped = page.errors.linesWith(droppedLine, firstLine);
    for (const auto& line : dropped)
        std::cout << "    the web view program said: " << line << "\n";
    page.check(dropped.empty(), what + ": the web view program drops no input held for the page (" +
                                    std::to_string(dropped.size()) + " lines)");
    const int keys = hostKeys() - keysBefore;
    if (noKeysToTheHost)
        page.check(keys == 0, what + ": no key reaches the host (" + std::to_string(keys) + ")");
    std::cout << "    (" << hundredthsText(Clock::now() - start) << ")\n";
}

void LeavingCases::valueHeldWhileTheUserLeaves()
{
    // Decay's value editor opened with a right-click, then the page stopped;
    // the digits and Enter typed, then the window left; the page goes on
    // once its stop is over. It must take the digits and Enter before it
    // hears that the focus left (the editor closes then): the host gets the
    // value.
    struct Row
    {
        Leave leave;
        const char* text;
        const char* how;
    };
    const Row rows[] = {
        {Leave::clickTheMixer, "71", "a click in the host's other window"},
        {Leave::withdraw, "76", "the window withdrawn (as Ardour closes it)"},
        {Leave::minimise, "78", "the window minimised"},
    };
    for (const auto& row : rows) {
        const std::string what = std::string("a value typed into Decay while the page is late, then ") + row.how;
        inCase(what, [&] {
            page.instance.setParameter("Decay", 0.3);
            loop.runFor(600ms);
            const double typed = std::stod(row.text) / 100.0;
            const int edits = page.host.editCount();
            const auto hasTyped = [&] {
                const auto last = page.host.lastEdit(decayId);
                return page.host.editCount() > edits && last.has_value() && std::abs(*last - typed) < 1e-4;
            };

            page.click(decayKnob.x, decayKnob.y, 3);
            waitForTheKeyboard();
            loop.runFor(300ms);
            const auto stoppedAt = Clock::now();
            page.check(stopPage(), what + ": the page has a web process to stop");
            type(row.text);
            page.press(XK_Return);
            loop.runFor(100ms);
            // Left: the keyboard in the other window, or the view gone, or
            // the window unmapped; while the page is still stopped.
            std::function<bool()> left;
            switch (row.leave) {
            case Leave::clickTheMixer:
                input.pointTo(page.mixer.id(), inTheMixer);
                loop.runFor(100ms);
                input.button(1, true);
                input.button(1, false);
                left = [&] { return focusIsIn(page.mixer.id()); };
                break;
            case Leave::withdraw:
                page.window.hide();
                left = [&] { return !page.window.isMapped(); };
                break;
            case Leave::minimise:
                page.window.minimise();
                left = [&] { return !page.window.isMapped(); };
                break;
            }
            const bool leftInTime =
                loop.runUntil(left, std::chrono::duration_cast<milliseconds>(stoppedAt + pageStop - Clock::now())) &&
                Clock::now() < stoppedAt + pageStop;
            input.runUntil(stoppedAt + pageStop);
            resumePage();
            const auto resumed = Clock::now();
            const bool taken = loop.runUntil(hasTyped, effectWithin);
            const auto last = page.host.lastEdit(decayId);
            page.check(leftInTime && taken,
                       what + ", the page going on then: the host gets " + row.text + " % (" +
                           (taken ? "after " + hundredthsText(Clock::now() - resumed)
                                  : "not within " + hundredthsText(effectWithin) + "; its last edit " +
                                        (last ? std::to_string(*last) : std::string("none"))) +
                           (leftInTime ? "" : "; the window was left only after the page's stop") + ")");

            // The window back, as the host brings it back, the pointer off
            // it (over a knob, the page shows its value).
            input.pointTo(page.mixer.id(), inTheMixer);
            if (row.leave != Leave::clickTheMixer) {
                page.window.show();
                loop.runUntil([&] { return page.window.isMapped(); }, 10s);
                page.waitForPage("shown again after " + std::string(row.how));
            }
            loop.runFor(500ms);
            char values[64];
            std::snprintf(values, sizeof values, " (%.3f)", decay());
            page.check(std::abs(decay() - typed) < 1e-4,
                       what + ": Decay is still " + row.text + " % once the window is back" + values);
        });
    }
}

void LeavingCases::nameSavedWhileHidden()
{
    // Ardour closes a plug-in's window by withdrawing it. The user typed a
    // name and clicked Save while the page was late, then closed the
    // window; the page goes on while it stays withdrawn, maybe for good.
    const std::string what = "a name typed and Save clicked while the page is late, then the window withdrawn";
    inCase(what, [&] {
        const auto before = programFiles(page.programs);
        if (!openNameDialog("for a name to save while the window is withdrawn"))
            return;
        const std::string name = "LateHidden";
        page.check(stopPage(), what + ": the page has a web process to stop");
        type(name);
        input.button(1, true);
        input.button(1, false);
        loop.runFor(100ms);
        page.window.hide();
        loop.runUntil([&] { return !page.window.isMapped(); }, 10s);
        loop.runFor(300ms);
        resumePage();
        const auto resumed = Clock::now();

        std::filesystem::path saved;
        loop.runUntil([&] { return !(saved = newProgramFile(page.programs, before)).empty(); }, 5s);
        const bool hidden = !page.window.isMapped();
        page.check(hidden && saved.stem() == name,
                   what + ": the whole name " + name + " is saved while the window stays withdrawn (\"" +
                       saved.stem().string() + "\"" +
                       (saved.empty() ? ", nothing within 5 s" : ", after " + hundredthsText(Clock::now() - resumed)) +
                       (hidden ? "" : "; the window was shown") + ")");

        // Shown again: what waited is neither lost nor given twice (a
        // second Save would write the file again).
        std::error_code error;
        const auto written = std::filesystem::last_write_time(saved, error);
        page.window.show();
        loop.runUntil([&] { return page.window.isMapped(); }, 10s);
        page.waitForPage("shown again after a name was saved while it was withdrawn");
        loop.runFor(1500ms);
        std::string found;
        int count = 0;
        bool writtenAgain = false;
        for (const auto& file : programFiles(page.programs))
            if (before.count(file) == 0) {
                found += (count++ == 0 ? "" : ", ") + file.stem().string();
                writtenAgain =
                    writtenAgain || (file == saved && std::filesystem::last_write_time(file, error) != written);
                std::filesystem::remove(file, error);
            }
        const bool dialogGone = !nameDialogShows();
        page.check(count == 1 && found == name && !writtenAgain && dialogGone,
                   what + ", then shown: one program file, " + name +
                       ", is saved, once, and the name dialog is closed (" +
                       (count == 0 ? std::string("none") : found) + (writtenAgain ? "; written again" : "") +
                       (dialogGone ? "" : "; the dialog shows") + ")");
        closeNameDialog();
    });
}

void LeavingCases::keyboardBackWithTheWindow()
{
    // Half a name typed into the name field; the user activates the host's
    // other window and then the page's window again, and goes on typing.
    struct Row
    {
        bool altTab;
        const char* how;
    };
    const Row rows[] = {
        {false, "a pager's activation"},
        {true, "Alt+Tab"},
    };
    for (const auto& row : rows) {
        const std::string what = std::string("the host's other window and then the page's activated with ") + row.how +
                                 " while the name field has the keyboard";
        inCase(
            what,
            [&] {
                const auto before = programFiles(page.programs);
                if (!openNameDialog(std::string("to leave it with ") + row.how))
                    return;
                type("away");
                loop.runFor(300ms);
                const auto go = [&](const HostWindow& to) {
                    if (row.altTab)
                        altTab();
                    else
                        activate(to.id());
                };
                go(page.mixer);
                const bool away = loop.runUntil([&] { return focusIsIn(page.mixer.id()); }, 3s);
                loop.runFor(300ms);
                go(page.window);
                const bool back = loop.runUntil([&] { return focusIsIn(page.window.id()); }, 3s);
                page.check(away && back, what + ": the window manager focuses the other window, then the page's" +
                                             (away ? "" : " (not the other)") + (back ? "" : " (not the page's)"));
                // The user goes on typing a moment later.
                loop.runFor(300ms);
                const int keysBefore = hostKeys();
                type("back");
                const auto caret = watchForCaret(display, loop, page.window.id(), nameFieldInside.left,
                                                 nameFieldInside.top, nameFieldInside.width, nameFieldInside.height);
                page.shot(caret.shown, "A-caret-after-activation");
                const int keys = hostKeys() - keysBefore;
                page.check(caret.withCaret > 0 && keys == 0,
                           what + ": the name field shows its caret after the keys typed then (in " +
                               std::to_string(caret.withCaret) + " of " + std::to_string(caret.frames) +
                               " pictures over 1.2 s), and none of them reaches the host (" + std::to_string(keys) +
                               " of 4)");
                input.pointTo(page.window.id(), saveButton);
                loop.runFor(100ms);
                input.button(1, true);
                input.button(1, false);
                std::filesystem::path saved;
                loop.runUntil([&] { return !(saved = newProgramFile(page.programs, before)).empty(); }, 8s);
                page.check(saved.stem() == "awayback",
                           what + ": \"away\" typed before, \"back\" after, Save clicked: the whole name is saved (\"" +
                               saved.stem().string() + "\")");
                loop.runFor(300ms);
                for (const auto& file : programFiles(page.programs))
                    if (before.count(file) == 0) {
                        std::error_code error;
                        std::filesystem::remove(file, error);
                    }
                closeNameDialog();
            },
            // Alt+Tab's Alt goes to the window that has the keyboard,
            // the host's other one on the way back.
            !row.altTab);
    }
}

void LeavingCases::valueTypedOnComingBack()
{
    // The page has the keyboard and is late (its web process stopped just
    // after the pointer moved on Decay); the user activates the host's
    // other window (as a pager does) and comes back with a right-click on
    // Decay, which opens its value editor. The page must hear that the
    // keyboard left before it takes the right-click: heard after it, the
    // blur closes the editor the right-click opened, and the value then
    // typed goes nowhere. As the page goes on, the X server stalls for half
    // a second (stopped, as a server busy with other clients is): the web
    // view program's word to its own window that the keyboard left comes
    // back only then, while the page, quick again, answers at once. No
    // noise plays, so that the first picture the page draws after its stop
    // is the editor's. The value is typed once all is through, as a user
    // who sees the editor types: the host gets it. How the program's and
    // the page's parts fall within the stall varies from run to run (a
    // program that does not wait for its word to come back lost the value
    // 2 times of 3), so the case is made four times, with a value of its
    // own each time.
    for (const char* value : {"74", "71", "76", "73"}) {
        const std::string what =
            std::string("the host's other window activated while the page is late, then a right-click "
                        "on Decay, the X server stalling as the page goes on (") +
            value + ")";
        inCase(what, [&] {
            const pid_t server = xvfbOf(DisplayString(display));
            page.check(server != 0, what + ": the test finds the X server's process (an Xvfb of the display " +
                                        DisplayString(display) + ")");
            if (server == 0)
                return;
            page.instance.playNoise(false);
            page.instance.setParameter("Decay", 0.3);
            page.click(panel.x, panel.y, 1);
            waitForTheKeyboard();
            input.pointTo(page.window.id(), decayKnob);
            loop.runFor(1500ms);
            const std::string text = value;
            const double typed = std::stod(text) / 100.0;
            const int edits = page.host.editCount();
            page.check(stopPage(), what + ": the page has a web process to stop");
            // A move on the knob: the page's answer to it is awaited, and what
            // comes after waits in the web view program.
            input.pointTo(page.window.id(), {decayKnob.x + 2, decayKnob.y});
            loop.runFor(100ms);
            activate(page.mixer.id());
            const bool away = loop.runUntil([&] { return focusIsIn(page.mixer.id()); }, 3s);
            // Longer than the program waits before it tells the page that the
            // keyboard left.
            loop.runFor(300ms);
            input.button(3, true);
            input.button(3, false);
            waitForTheKeyboard();
            // The program has read all of it by now.
            loop.runFor(300ms);
            const auto pageProcesses = stopped.processes();
            std::thread stall([server, pageProcesses] {
                ::kill(server, SIGSTOP);
                std::this_thread::sleep_for(50ms);
                for (const auto pid : pageProcesses)
                    ::kill(pid, SIGCONT);
                std::this_thread::sleep_for(500ms);
                ::kill(server, SIGCONT);
            });
            stall.join();
            resumePage();
            loop.runFor(1000ms);
            type(text);
            page.press(XK_Return);
            const auto entered = Clock::now();
            const bool taken = loop.runUntil(
                [&] {
                    const auto last = page.host.lastEdit(decayId);
                    return page.host.editCount() > edits && last.has_value() && std::abs(*last - typed) < 1e-4;
                },
                effectWithin);
            const auto last = page.host.lastEdit(decayId);
            page.check(away && taken, what + ": " + text + " typed then and Enter reach the host (" +
                                          (taken ? "within " + hundredthsText(Clock::now() - entered) + " of Enter"
                                                 : "not within " + hundredthsText(effectWithin) + "; its last edit " +
                                                       (last ? std::to_string(*last) : std::string("none"))) +
                                          (away ? "" : "; the other window never had the keyboard") + ")");
            page.click(panel.x, panel.y, 1);
            loop.runFor(300ms);
            page.instance.playNoise(true);
        });
    }
}

} // namespace

void leaveWhileThePageIsLate(PageUnderTest& page)
{
    const auto decay = page.instance.parameterId("Decay");
    page.check(decay.has_value(), "the controller has a parameter Decay");
    if (!decay)
        return;
    LeavingCases cases(page, *decay);
    cases.valueHeldWhileTheUserLeaves();
    cases.nameSavedWhileHidden();
    cases.keyboardBackWithTheWindow();
    cases.valueTypedOnComingBack();
}

} // namespace vst3host
