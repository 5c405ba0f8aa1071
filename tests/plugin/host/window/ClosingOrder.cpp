#include "ClosingOrder.h"

#include "InputMethod.h"
#include "PageInput.h"
#include "PageLayout.h"
#include "ProgramFiles.h"
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace vst3host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the web view program says when it forgets input held for the page,
// and what the plug-in says when it kills a program that did not end in
// time after its window closed.
constexpr const char* droppedLines[] = {"keys and pointer events dropped", "input it had not handled is lost"};

// How long a program that can go on again is given to catch up with what
// it was sent: a page takes a name and a Save in well under a second, also
// on a busy machine.
constexpr milliseconds catchUpWithin = 10000ms;

// Processes stopped (SIGSTOP) now and let go on (SIGCONT) at a time, by a
// thread of its own, whatever the host's loop is doing then (a close that
// waits for the program to end); at once when the object ends before.
class Stall
{
public:
    Stall() = default;
    ~Stall() { end(); }
    Stall(const Stall&) = delete;
    Stall& operator=(const Stall&) = delete;

    void start(const std::set<pid_t>& processes, milliseconds length)
    {
        end();
        stopped = processes;
        for (const auto pid : stopped)
            ::kill(pid, SIGSTOP);
        startedAt = Clock::now();
        const auto until = startedAt + length;
        cancelled = false;
        thread = std::thread([this, until] {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_until(lock, until, [this] { return cancelled; });
            for (const auto pid : stopped)
                ::kill(pid, SIGCONT);
        });
    }
    // Lets the processes go on now (when not yet) and ends the thread.
    void end()
    {
        if (!thread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        wake.notify_all();
        thread.join();
    }
    Clock::time_point started() const { return startedAt; }

private:
    std::set<pid_t> stopped;
    Clock::time_point startedAt;
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    std::thread thread;
};

enum class Late { none, program, inputMethod };
enum class Closing { withdraw, removeView };

struct Row
{
    const char* name; // 20 letters
    Late late;
    milliseconds stall;
    Closing closing;
};

class ClosingCases
{
public:
    explicit ClosingCases(PageUnderTest& p) : page(p), display(p.display), loop(p.loop), input(p.display, p.loop) {}

    // Types the row's name and closes the window as the row says, the
    // program late meanwhile (for Late::inputMethod, `daemon` is the one
    // stopped), then checks what the user finds once the window is back.
    void closeWhileLate(const Row& row, InputMethodDaemon* daemon);

private:
    // The name dialog opened, its field emptied and the pointer on Save.
    bool emptyNameDialog();
    bool nameDialogShows() const { return vst3host::nameDialogShows(display, page.window.id()); }
    // A click of the first button where the pointer is, its press and its
    // release each taken by the X server (the pointer's state shows it)
    // before the next request is sent.
    void clickTaken();
    bool buttonDown() const;
    void strike(KeySym keysym, const std::vector<KeySym>& held = {})
    {
        input.strike(keysym, 30ms, held);
        loop.runFor(30ms);
    }

    PageUnderTest& page;
    Display* display;
    HostRunLoop& loop;
    PageInput input;
};

bool ClosingCases::emptyNameDialog()
{
    if (!page.openSaveAs())
        return false;
    input.click(page.window.id(), fieldPoint);
    loop.runFor(200ms);
    loop.runUntil([&] { return !page.window.holdsKeyboard(); }, 5s);
    strike(XK_a, {XK_Control_L});
    strike(XK_BackSpace);
    loop.runUntil([&] { return !nameFieldShowsText(display, page.window.id()); }, 10s);
    input.pointTo(page.window.id(), saveButton);
    loop.runFor(100ms);
    return true;
}

bool ClosingCases::buttonDown() const
{
    Window root = None;
    Window child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return (mask & Button1Mask) != 0;
}

void ClosingCases::clickTaken()
{
    input.button(1, true);
    loop.runUntil([&] { return buttonDown(); }, 2s);
    input.button(1, false);
    loop.runUntil([&] { return !buttonDown(); }, 2s);
}

std::string describe(const Row& row)
{
    std::string late;
    switch (row.late) {
    case Late::none:
        late = "nothing late";
        break;
    case Late::program:
        late = "the web view program stopped for " + secondsText(row.stall) + " from before the first key";
        break;
    case Late::inputMethod:
        late = "the IBus daemon stopped for " + secondsText(row.stall) + " from the first key on";
        break;
    }
    return std::string("\"") + row.name + "\" typed, Save clicked and the window " +
           (row.closing == Closing::withdraw ? "withdrawn (as Ardour closes it)" : "closed, its view removed") +
           " right after, " + late;
}

void ClosingCases::closeWhileLate(const Row& row, InputMethodDaemon* daemon)
{
    const std::string what = describe(row);
    std::cout << "  " << what << std::endl;
    const auto before = programFiles(page.programs);
    const auto firstLine = page.errors.lineCount();
    if (!emptyNameDialog()) {
        page.check(false, what + ": the save menu's SAVE AS item opens the name dialog");
        return;
    }
    const std::set<pid_t> program = page.webViewPrograms;
    Stall stall;
    input.type(strokesOf(row.name), 60ms, [&](std::size_t i) {
        if (i != 0)
            return;
        if (row.late == Late::program)
            stall.start(program, row.stall);
        else if (row.late == Late::inputMethod && daemon != nullptr)
            stall.start({daemon->pid()}, row.stall);
    });
    // The host's close right after the click, as a user clicks Save and
    // then the close button: once the X server has taken the click. XTest's
    // events wait in the server's input queue for a moment, and a close sent
    // right after them was taken first (the click then met no window).
    clickTaken();
    const auto closedAt = Clock::now();
    if (row.closing == Closing::withdraw) {
        page.window.hide();
        loop.runUntil([&] { return !page.window.isMapped(); }, 10s);
    } else {
        page.close("right after Save was clicked");
    }
    // The program can go on once the stall is over; it is given the time to
    // catch up (the file may come sooner).
    const auto goesOn = row.late == Late::none ? closedAt : stall.started() + row.stall;
    loop.runUntil([&] { return Clock::now() >= goesOn && !newProgramFile(page.programs, before).empty(); },
                  std::chrono::duration_cast<milliseconds>(goesOn + catchUpWithin - Clock::now()));
    stall.end();

    // Back on the screen, the page (or a dialog left open over it) is given
    // the time to show.
    if (row.closing == Closing::withdraw) {
        page.window.show();
        loop.runUntil([&] { return page.window.isMapped(); }, 10s);
    } else {
        page.open();
    }
    loop.runFor(3000ms);

    std::vector<std::string> saved;
    for (const auto& file : programFiles(page.programs))
        if (before.count(file) == 0) {
            saved.push_back(file.stem().string());
            std::error_code error;
            std::filesystem::remove(file, error);
        }
    std::vector<std::string> said;
    for (const char* line : droppedLines)
        for (const auto& found : page.errors.linesWith(line, firstLine))
            said.push_back(found);
    for (const auto& line : said)
        std::cout << "    said: " << line << "\n";
    const bool dialog = nameDialogShows();
    page.shot(capture(display, page.window.id()), "A-back-after-close");
    const bool whole = saved.size() == 1 && saved.front() == row.name;
    std::string files;
    for (const auto& stem : saved)
        files += (files.empty() ? "" : ", ") + stem;
    page.check((whole || (saved.empty() && !said.empty())) && !dialog,
               what +
                   ": once the window is back, the program is saved under the whole name, or nothing is saved "
                   "and a line says what was dropped; no name dialog is left open (saved: " +
                   (files.empty() ? std::string("none") : files) + "; " + std::to_string(said.size()) +
                   " lines of input dropped" + (dialog ? "; the dialog shows" : "") + ")");
    if (row.closing == Closing::withdraw)
        page.check(whole, what + ": the window only withdrawn, the page lives on: the whole name is saved");
    if (dialog) {
        input.click(page.window.id(), fieldPoint);
        loop.runFor(200ms);
        strike(XK_Escape);
        input.click(page.window.id(), panel);
        loop.runFor(400ms);
    }
    page.waitForPage("back after " + what);
}

} // namespace

void closeWhileTheProgramIsLate(PageUnderTest& page)
{
    ClosingCases cases(page);
    const Row plain[] = {
        {"closednothinglateaaa", Late::none, 0ms, Closing::withdraw},
        {"closedprogramlatebbb", Late::program, 3000ms, Closing::withdraw},
        {"closedprogramlateccc", Late::program, 10000ms, Closing::withdraw},
        {"closednothinglateddd", Late::none, 0ms, Closing::removeView},
        {"closedprogramlateeee", Late::program, 5000ms, Closing::removeView},
    };
    for (const auto& row : plain)
        cases.closeWhileLate(row, nullptr);

    // The program started with IBus as its input method and a daemon of the
    // case's own (as the order-burst step's input method case), on its
    // session bus; afterwards
    // the daemon is ended and the program started again as before.
    const char* home = std::getenv("HOME");
    page.check(home != nullptr, "HOME is set: the input method's daemon keeps its folders under it");
    if (home == nullptr)
        return;
    {
        // On a session bus of its own, as in a desktop session: only there
        // does GTK's IBus module hand the daemon the page's keys.
        InputMethodDaemon daemon(std::filesystem::path(home) / ".cache" / "vst3_window_host-ibus", true);
        page.check(!daemon.sessionBus().empty(), "a D-Bus session bus of the case's own starts and listens");
        const bool listening = page.loop.runUntil([&] { return daemon.listens(); }, 10s);
        page.check(listening, "an IBus daemon of the case's own starts and listens on " + daemon.address());
        const ScopedVariable module("GTK_IM_MODULE", std::string("ibus"));
        const ScopedVariable address("IBUS_ADDRESS", daemon.address());
        const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", daemon.sessionBus());
        const ScopedVariable sync("IBUS_ENABLE_SYNC_MODE", std::nullopt);
        if (listening) {
            page.close("to start its web view program with the IBus input method");
            if (page.open() && page.waitForPage("with the IBus input method")) {
                bool loaded = false;
                for (const auto pid : page.webViewPrograms)
                    loaded = loaded || maps(pid, "im-ibus.so");
                page.check(loaded, "the web view program uses GTK's IBus input method (it loaded im-ibus.so)");
                const Row withInputMethod[] = {
                    {"closedinputontimefff", Late::none, 0ms, Closing::withdraw},
                    {"closedinputlateggggg", Late::inputMethod, 2000ms, Closing::withdraw},
                    {"closedinputlatehhhhh", Late::inputMethod, 10000ms, Closing::withdraw},
                    {"closedinputlateiiiii", Late::inputMethod, 2000ms, Closing::removeView},
                };
                if (loaded)
                    for (const auto& row : withInputMethod)
                        cases.closeWhileLate(row, &daemon);
            }
        }
    }
    page.close("to start its web view program with the input method of before");
    if (page.open())
        page.waitForPage("with the input method of before");
}

} // namespace vst3host
