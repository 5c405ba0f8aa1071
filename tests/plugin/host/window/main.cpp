// vst3_window_host: opens the plug-in's window the way a host does and puts
// it through what hosts and users do to it.
//
//   vst3_window_host <bundle.vst3> --reference page-817.png
//                    [--window-manager openbox] [--shots folder]
//                    [--steps keys,typing,order-mouse,order-keys,order-leave,
//                             order-close,order-burst,order-input-method,
//                             names,focus,host-resize,grip,
//                             reopen,two,remove,attach-twice,kill,
//                             close-stopped,web-process,move,hide,cpu,
//                             unload]
//
// The bundle is loaded through its VST3 entry points; each instance
// processes silence on an audio thread of its own in real time while its
// view is attached to a top-level X window of this program, under a window
// manager (started here when one is named, and stopped at the end). Xlib's
// default error handler stays in force: any X request of the plug-in or of
// this program that the server refuses ends the process with the error.
// Another window of the host's, as a DAW's mixer, takes the user's clicks
// and the keyboard away from the page.
//
// The window is opened and must show the page; then the steps run in the
// order of `steps[]`, each checked by what the screen shows, the processes
// that run, the host's edits and the program files saved. Every step
// selected runs, also after a failed one, on window A opened again when a
// step left it closed or broken:
// - keys: keys typed after a click in the host's other window reach the
//   page, its field shows the caret (none once the host has the keyboard);
// - typing: names and knob values typed while noise plays and the display
//   animates, confirmed right after the last key, arrive whole on a quiet
//   machine and with the cores busy, no key reaching the host (the time the
//   keys took to show is printed);
// - order-mouse: the mouse among keys (MouseOrder.h);
// - order-keys: keys typed while the page is late, and keys that become
//   accents (KeyOrder.h);
// - order-leave: a value or name typed while the page is late, then the
//   window left before the page caught up, and the keyboard back with the
//   window activated again (LeavingOrder.h);
// - order-close: a name typed and Save clicked, then the window closed at
//   once while the web view program or its input method is late
//   (ClosingOrder.h);
// - order-burst: keys in one burst sharing a server millisecond, the page's
//   web process killed with input at once, an input method that answers
//   late (BurstOrder.h);
// - order-input-method: accents of dead keys and Compose through that
//   input method while its daemon or the page is late (BurstOrder.h);
// - names: names about as long as a save can take (NameLength.h);
// - focus: the keyboard only where the user put it, whatever is late
//   (FocusOrder.h);
// - host-resize, grip: resizes from the host and from the page's grip
//   (through the frame's resizeView);
// - reopen: close and reopen ten times at different points of the page's
//   loading, no web view program left after each close; then with the
//   other cores of the machine busy, no thread of the page's processes
//   leaving the host's cores;
// - two, remove, attach-twice: two instances at once; one of the two views
//   removed, whatever run loop objects the host hands out, while the other
//   goes on following the host; one view attached twice without removed()
//   in between, then every view removed, no handler of the plug-in left on
//   the host's run loops;
// - kill: the web view program killed, then the window resized, hidden and
//   shown, closed and reopened;
// - close-stopped: the window closed while its web view program is stopped
//   (SIGSTOP), on a quiet machine and with two busy loops on each core: the
//   host's close returns at once, not waiting for the program (the time it
//   took is printed), and the program is reaped later;
// - web-process: the page's browser engine process killed, shown and
//   hidden;
// - move: the window moved while its page loads;
// - hide: the window withdrawn and minimised, the page's processes then
//   using no CPU, and shown again;
// - cpu: the CPU and memory the page's processes use while noise plays;
// - unload: last, the module unloaded while a handler of the host's, set
//   over the plug-in's while a view was open, passes X errors on to it, and
//   an X error of the host's then handled.
// Timing and cost figures are printed as lines "figure <name> <value>
// <unit>" (bench/window/run.sh collects them). It exits with 1 when a check
// fails (a run without HOME fails: the steps that save programs need it),
// and with 2 for arguments it does not take (a step it does not know).

#include "BurstOrder.h"
#include "BusyCores.h"
#include "Caret.h"
#include "ClosingOrder.h"
#include "FocusOrder.h"
#include "HostRunLoop.h"
#include "HostWindow.h"
#include "KeyOrder.h"
#include "KeyboardSettings.h"
#include "LeavingOrder.h"
#include "MouseOrder.h"
#include "NameLength.h"
#include "PageLayout.h"
#include "PageProcesses.h"
#include "ProgramFiles.h"
#include "StandardErrorTap.h"
#include "Vst3Plugin.h"
#include "WindowPixels.h"
#include "testsupport/WindowManager.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vst3host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options
{
    std::string bundle;
    std::string reference;
    std::string windowManager;
    std::string shots;
    std::set<std::string> steps; // empty: all
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--reference" && hasValue)
            o.reference = argv[++i];
        else if (arg == "--window-manager" && hasValue)
            o.windowManager = argv[++i];
        else if (arg == "--shots" && hasValue)
            o.shots = argv[++i];
        else if (arg == "--steps" && hasValue) {
            std::istringstream list(argv[++i]);
            for (std::string step; std::getline(list, step, ',');)
                o.steps.insert(step);
        } else if (arg.rfind("--", 0) != 0 && o.bundle.empty())
            o.bundle = arg;
        else
            return false;
    }
    return !o.bundle.empty() && !o.reference.empty();
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// X error handlers of the host's own, for a host that survives X errors: one
// that counts the errors reaching it, and one that a library of the host's
// sets over whatever is in place, passing every error on to the handler it
// replaced.
int hostErrors = 0;
XErrorHandler replacedByPassing = nullptr;

int countHostError(Display*, XErrorEvent*)
{
    ++hostErrors;
    return 0;
}

int passErrorOn(Display* display, XErrorEvent* event)
{
    return replacedByPassing != nullptr ? replacedByPassing(display, event) : 0;
}

class WindowTest
{
public:
    WindowTest(Display* d, const Options& o, Image page) : display(d), options(o), reference(std::move(page)) {}

    int run();

private:
    struct Slot
    {
        std::unique_ptr<Vst3Instance> instance;
        std::unique_ptr<HostWindow> window;
        std::set<pid_t> programs; // the web view program of the open window
        const char* name;
    };

    void check(bool ok, const std::string& what)
    {
        std::cout << (ok ? "  ok: " : "  FAILED: ") << what << std::endl;
        if (!ok)
            ++failures;
    }

    // A figure the benchmark (bench/window/) collects: one line of its own,
    // "figure <name> <value> <unit>", beside the line that says it in words.
    void figure(const std::string& name, double value, const char* unit);
    // The folder the plug-in keeps programs in, in the user's configuration
    // folder (~/.config); none, and a failed check, when HOME is not set.
    std::optional<std::filesystem::path> programsFolder();
    // Before each step: window A open and showing the page, reopened when a
    // step before left it closed, hidden or showing something else. False,
    // with a failed check, when it cannot be.
    bool readyForStep(const std::string& step);

    bool newInstance(Slot& slot);
    // Opens the slot's window and notes the web view program it started.
    bool open(Slot& slot, HostWindow::Order order, HostWindow::RunLoops runLoops = HostWindow::RunLoops::shared,
              HostWindow::Closing closing = HostWindow::Closing::removeThenClearFrame);
    // Closes the slot's window; checks that its web view program and the
    // browser engine's processes under it end.
    void close(Slot& slot, const std::string& when);
    // Waits for the slot's window to show the page; checks and reports it.
    bool waitForPage(Slot& slot, const std::string& what, std::chrono::seconds timeout = 90s);
    bool pageEngineRuns(const Slot& slot) const;
    void shot(const Image& image, const std::string& name);
    // Drags with the first button from the window point (x, y) by (dx, dy),
    // in steps, as a user's pointer does.
    void drag(const HostWindow& window, int x, int y, int dx, int dy);
    // A click with the `button` (the first: left) at the window point (x, y).
    void click(const HostWindow& window, int x, int y, unsigned button = 1);
    // Presses and releases the key of `keysym`.
    void press(unsigned long keysym);
    // Types `text` (digits, '.' or lower-case letters) as a user does, a key
    // every 60 ms (held for 30 ms), each press's time in `pressed`; the
    // loop runs meanwhile, and `watch` (when given) is called every few ms.
    // Returns 30 ms after the last key was let go.
    void typeText(const std::string& text, std::vector<Clock::time_point>* pressed = nullptr,
                  const std::function<void()>& watch = {});
    // Waits until window A shows the name dialog (its red Save button);
    // `shown` gets the last picture looked at.
    bool nameDialogShows(std::chrono::seconds timeout, Image* shown = nullptr);
    // The header's save menu, its "SAVE AS ..." item: the name dialog.
    bool openSaveAs();
    // The Decay knob as the slot's window shows it now.
    Image decayKnob(const Slot& slot);
    // The host sets Decay (normalised) on the slot's instance, and the
    // loop runs until the knob has been still for half a second.
    Image setDecay(Slot& slot, double value);
    // Checks that the slot's view goes on working after the other view was
    // removed: the plug-in's handlers stay registered on a run loop the host
    // runs, they are called, and a host change of Decay moves the knob.
    void checkStillFollows(Slot& slot, const std::string& after);
    // The slot's browser engine (web) processes.
    std::set<pid_t> webProcesses(const Slot& slot) const;
    // Runs the loop for `during` and prints the CPU and memory that each of
    // the slot's page processes used meanwhile, and their sum (also as
    // figures named `<figureName>-cpu` and so on, when given).
    void reportCost(const Slot& slot, std::chrono::milliseconds during, const std::string& what,
                    const std::string& figureName = {});
    // The CPU the slot's page processes use while `during` runs the loop, in
    // percent of one core.
    double cpuPercent(const Slot& slot, std::chrono::milliseconds during);
    // Waits until the slot's page processes use (nearly) no CPU.
    bool cpuStops(const Slot& slot, double& lastPercent);

    void openAndDraw();
    void typeIntoThePage();
    void typeWhileTheDisplayAnimates();
    // What the steps that type and click into window A's page may do with it.
    PageUnderTest pageUnderTest(const std::filesystem::path& programs);
    // A step that types and clicks into window A's page: prints `title`,
    // sizes the window to the page's one size and plays noise (the display
    // animating) from 2 s before `cases` run on the page to their end, and
    // prints the time they took.
    void onThePage(const char* title, void (*cases)(PageUnderTest& page));
    void orderTheMouse();
    void typeWhileThePageIsLate();
    void leaveWhileThePageIsLate();
    void closeWhileTheProgramIsLate();
    void typeInBursts();
    void typeAccentsThroughAnInputMethod();
    void typeLongNames();
    void keepTheKeyboardWhereTheUserPutIt();
    void resizeFromHost();
    void resizeFromGrip();
    void closeAndReopen();
    // Window A opened and closed at once, twice, then opened until its page
    // shows and closed, with this process held to half its cores and the
    // others busy (CoreWatch): no thread of the page's processes may leave
    // the host's cores, not even for a moment. One that did (Mesa, finding
    // the cache layout) waited for a turn on a busy core, and a SIGKILL
    // could not end its program meanwhile.
    void openWithTheOtherCoresBusy();
    void twoInstances();
    void removeTheOtherView();
    void attachOneViewTwice();
    void killTheProgram();
    // Closes window A while its web view program is stopped (SIGSTOP):
    // the host's close must return at once (it is printed as the figure
    // close-stopped-<figureName>), the program be alive right after it,
    // and be killed and reaped later.
    void closeWithTheProgramStopped(const std::string& when, const char* figureName);
    void closeWhileTheProgramIsStopped();
    void killTheWebProcess();
    void costWithSignal();
    void moveWhileLoading();
    void hideAndMinimise();
    void unloadUnderAPassingHandler();
    void closeAll();

    // The web view programs' stderr (the lines they print), from before the
    // first starts.
    StandardErrorTap errors;
    Display* display;
    const Options& options;
    Image reference;
    std::unique_ptr<HostRunLoop> loop;
    HostContext host;
    std::unique_ptr<Vst3Module> module;
    Slot a{{}, {}, {}, "A"};
    Slot b{{}, {}, {}, "B"};
    // Another window of the host, as a DAW's mixer, that the user clicks in.
    std::unique_ptr<HostWindow> mixer;
    int failures = 0;
    int shots = 0;
};

void WindowTest::figure(const std::string& name, double value, const char* unit)
{
    // Whole numbers (counts) without a fraction.
    char line[160];
    std::snprintf(line, sizeof line, "  figure %s %.*f %s\n", name.c_str(), value == std::floor(value) ? 0 : 1, value,
                  unit);
    std::cout << line;
}

std::optional<std::filesystem::path> WindowTest::programsFolder()
{
    const char* home = std::getenv("HOME");
    check(home != nullptr, "HOME is set: the steps that save programs write them in ~/.config/Quorrel");
    if (home == nullptr)
        return std::nullopt;
    return std::filesystem::path(home) / ".config" / "Quorrel";
}

bool WindowTest::readyForStep(const std::string& step)
{
    if (a.instance == nullptr && !newInstance(a))
        return false;
    if (a.window == nullptr)
        a.window = std::make_unique<HostWindow>(display, *loop, "vst3_window_host A", 40, 40);
    // A page that is still coming back (a step that ended as it was loaded
    // again) has a few seconds; it is not looked at as a check.
    auto looked = Clock::time_point();
    const auto showsThePage = [&] {
        if (Clock::now() - looked < 150ms)
            return false;
        looked = Clock::now();
        // At the size the host gave the window, whichever the steps left
        // (the page keeps the size its grip was dragged to).
        const auto image = capture(display, a.window->id());
        return a.window->isMapped() && image.width == a.window->width() && image.height == a.window->height() &&
               showsPage(image, reference).matches;
    };
    if (a.window->isOpen() && loop->runUntil(showsThePage, 5s))
        return true;
    std::cout << "  window A is opened again for the step " << step << "\n";
    if (a.window->isOpen())
        close(a, "as the step before left it");
    return open(a, HostWindow::Order::sizeThenAttach) && waitForPage(a, "before the step " + step);
}

bool WindowTest::newInstance(Slot& slot)
{
    std::string error;
    slot.instance = Vst3Instance::create(*module, host, error);
    check(slot.instance != nullptr,
          std::string("instance ") + slot.name + " made and processing" + (error.empty() ? "" : ": " + error));
    return slot.instance != nullptr;
}

bool WindowTest::open(Slot& slot, HostWindow::Order order, HostWindow::RunLoops runLoops, HostWindow::Closing closing)
{
    const auto before = webViewPrograms();
    auto* view = slot.instance->createView();
    if (view == nullptr || !slot.window->open(view, order, runLoops, closing)) {
        check(false, std::string("window ") + slot.name + " opens");
        return false;
    }
    slot.programs.clear();
    for (const auto pid : webViewPrograms())
        if (before.count(pid) == 0)
            slot.programs.insert(pid);
    return true;
}

void WindowTest::close(Slot& slot, const std::string& when)
{
    const auto processes = withDescendants(slot.programs);
    slot.window->close();
    const bool ended = loop->runUntil([&] { return stillRunning(processes).empty(); }, 20s);
    check(ended, std::string("window ") + slot.name + " closed " + when +
                     ": no web view program or engine process left" +
                     (ended ? "" : " (still running: " + describe(stillRunning(processes)) + ")"));
    if (!ended) {
        // What each process left is doing, and what the programs said last.
        std::cout << "  left, of " << describe(slot.programs) << " and the processes under it:\n"
                  << describeInDetail(stillRunning(processes)) << "  the last lines on stderr:\n";
        const auto lines = errors.lineCount();
        for (const auto& line : errors.linesWith("", lines > 12 ? lines - 12 : 0))
            std::cout << "    " << line << "\n";
        std::cout << std::flush;
    }
    slot.programs.clear();
}

bool WindowTest::pageEngineRuns(const Slot& slot) const
{
    for (const auto& p : listProcesses())
        if (withDescendants(slot.programs).count(p.pid) != 0 && p.name.rfind("WebKitWebProces", 0) == 0)
            return true;
    return false;
}

void WindowTest::shot(const Image& image, const std::string& name)
{
    if (options.shots.empty() || image.width == 0)
        return;
    char file[32];
    std::snprintf(file, sizeof file, "%02d-", ++shots);
    writePng(image, options.shots + "/" + file + name + ".png");
}

bool WindowTest::waitForPage(Slot& slot, const std::string& what, std::chrono::seconds timeout)
{
    const auto start = Clock::now();
    PageCheck last;
    Image image;
    // A look at the screen every 150 ms; the loop runs in between.
    auto looked = Clock::time_point();
    const bool drawn = loop->runUntil(
        [&] {
            if (Clock::now() - looked < 150ms)
                return false;
            looked = Clock::now();
            // At the size the host gave the window (a window manager
            // applies it a moment later).
            image = capture(display, slot.window->id());
            last = showsPage(image, reference);
            return last.matches && image.width == slot.window->width() && image.height == slot.window->height();
        },
        timeout);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", secondsSince(start));
    check(drawn, std::string("window ") + slot.name + " shows the page " + what + " (" + std::to_string(image.width) +
                     " x " + std::to_string(image.height) + ", after " + seconds + " s)");
    if (!drawn)
        std::cout << last.report;
    shot(image, std::string(slot.name) + "-" + (drawn ? "page" : "not-the-page"));
    return drawn;
}

void WindowTest::drag(const HostWindow& window, int x, int y, int dx, int dy)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window.id(), DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    const int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, rootX, rootY, CurrentTime);
    XFlush(display);
    loop->runFor(150ms);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    loop->runFor(100ms);
    constexpr int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        XTestFakeMotionEvent(display, screen, rootX + dx * i / steps, rootY + dy * i / steps, CurrentTime);
        XFlush(display);
        loop->runFor(40ms);
    }
    loop->runFor(100ms);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

void WindowTest::click(const HostWindow& window, int x, int y, unsigned button)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window.id(), DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XFlush(display);
    loop->runFor(100ms);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
}

void WindowTest::press(unsigned long keysym)
{
    const auto code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    loop->runFor(30ms);
}

double WindowTest::cpuPercent(const Slot& slot, std::chrono::milliseconds during)
{
    const auto processes = withDescendants(slot.programs);
    const double before = cpuSeconds(processes);
    const auto start = Clock::now();
    loop->runFor(during);
    return 100.0 * (cpuSeconds(processes) - before) / secondsSince(start);
}

bool WindowTest::cpuStops(const Slot& slot, double& lastPercent)
{
    // The engine may finish a frame or two after the window went; then its
    // CPU time must stand still (one clock tick of 10 ms a second at most).
    for (int attempt = 0; attempt < 10; ++attempt) {
        lastPercent = cpuPercent(slot, 1000ms);
        if (lastPercent <= 1.0)
            return true;
    }
    return false;
}

Image WindowTest::decayKnob(const Slot& slot)
{
    // The knob's label and face at the window's 817-pixel width (not the
    // value, which shows for a while after each change).
    const auto image = capture(display, slot.window->id());
    Image knob;
    if (image.width < 320 || image.height < 300)
        return knob;
    knob.width = 90;
    knob.height = 78;
    knob.rgb.resize(static_cast<std::size_t>(knob.width * knob.height * 3));
    for (int y = 0; y < knob.height; ++y)
        for (int x = 0; x < knob.width; ++x)
            std::copy_n(image.at(225 + x, 195 + y), 3, knob.at(x, y));
    return knob;
}

Image WindowTest::setDecay(Slot& slot, double value)
{
    slot.instance->setParameter("Decay", value);
    return stillPicture(*loop, [&] { return decayKnob(slot); });
}

void WindowTest::checkStillFollows(Slot& slot, const std::string& after)
{
    const std::string which = std::string("window ") + slot.name + " " + after;
    const auto registered = loop->registrations();
    check(registered > 0,
          which + ": the plug-in's handlers stay on a run loop the host runs (" + std::to_string(registered) + ")");
    const long callsBefore = loop->handlerCalls();
    loop->runFor(1000ms);
    const long calls = loop->handlerCalls() - callsBefore;
    check(calls > 0, which + ": its handlers are called (" + std::to_string(calls) + " in a second)");
    check(loop->callsAfterRetirement() == 0, which + ": no call reached the run loop of a removed view (" +
                                                 std::to_string(loop->callsAfterRetirement()) + ")");
    const auto low = setDecay(slot, 0.1);
    const auto high = setDecay(slot, 0.9);
    const int moved = differingPixels(low, high);
    check(moved > 100,
          which + ": a host change of Decay moves its knob (" + std::to_string(moved) + " pixels changed)");
    shot(high, std::string(slot.name) + "-decay-knob");
}

std::set<pid_t> WindowTest::webProcesses(const Slot& slot) const
{
    std::set<pid_t> found;
    const auto below = withDescendants(slot.programs);
    for (const auto& p : listProcesses())
        if (below.count(p.pid) != 0 && p.name.rfind("WebKitWebProces", 0) == 0)
            found.insert(p.pid);
    return found;
}

void WindowTest::reportCost(const Slot& slot, std::chrono::milliseconds during, const std::string& what,
                            const std::string& figureName)
{
    const auto processes = withDescendants(slot.programs);
    std::map<pid_t, double> before;
    for (const auto pid : processes)
        before[pid] = cpuSeconds({pid});
    const auto start = Clock::now();
    loop->runFor(during);
    const double elapsed = secondsSince(start);
    std::cout << "  the page's processes, " << what << ", over " << static_cast<int>(elapsed + 0.5)
              << " s (CPU in % of a core; memory resident, proportional (shared pages split) and private):\n";
    const auto print = [](const std::string& name, double percent, const Memory& memory) {
        char line[200];
        std::snprintf(line, sizeof line, "    %-32s CPU %5.1f %%   memory %4.0f MB, %4.0f MB, %4.0f MB\n", name.c_str(),
                      percent, memory.residentMB, memory.proportionalMB, memory.privateMB);
        std::cout << line;
    };
    double total = 0;
    for (const auto pid : processes) {
        const double percent = 100.0 * (cpuSeconds({pid}) - before[pid]) / elapsed;
        total += percent;
        print(describe({pid}), percent, memoryOf({pid}));
    }
    const auto all = memoryOf(processes);
    print("all", total, all);
    if (figureName.empty())
        return;
    figure(figureName + "-cpu", total, "%");
    figure(figureName + "-memory-resident", all.residentMB, "MB");
    figure(figureName + "-memory-proportional", all.proportionalMB, "MB");
    figure(figureName + "-memory-private", all.privateMB, "MB");
}

void WindowTest::openAndDraw()
{
    std::cout << "open the window\n";
    if (!newInstance(a))
        return;
    a.window = std::make_unique<HostWindow>(display, *loop, "vst3_window_host A", 40, 40);
    if (!open(a, HostWindow::Order::sizeThenAttach))
        return;
    check(a.window->width() == 817 && a.window->height() == 322, "the view asks for 817 x 322 (asked " +
                                                                     std::to_string(a.window->width()) + " x " +
                                                                     std::to_string(a.window->height()) + ")");
    check(a.programs.size() == 1, "one web view program started for the window (" + describe(a.programs) + ")");
    if (!waitForPage(a, "after opening"))
        return;

    // A drag upwards on the Decay knob reaches the host as parameter edits.
    const int editsBefore = host.editCount();
    drag(*a.window, 270, 245, 0, -40);
    const bool edited = loop->runUntil([&] { return host.editCount() > editsBefore; }, 5s);
    check(edited, "a drag on the Decay knob reaches the host as parameter edits (" +
                      std::to_string(host.editCount() - editsBefore) + ")");

    // What the page costs while it is shown and the audio is silent, each
    // process on its own, once the display has settled (two seconds).
    loop->runFor(2000ms);
    reportCost(a, 3000ms, "window shown, silence", "page-silence");
}

void WindowTest::typeIntoThePage()
{
    std::cout << "the keyboard in the page\n";
    // The plug-in keeps programs in the user's configuration folder
    // (~/.config); the test runs with a home of its own.
    const auto folder = programsFolder();
    if (!folder)
        return;
    const auto& programs = *folder;
    // A field that has the keyboard shows its caret right of the text
    // typed, and one that lost it with the window shows none: the field at
    // (x, y) of window A, inside its border, looked at for 1.2 s (the caret
    // blinks, about half a second shown and half not).
    const auto checkCaret = [&](const std::string& field, int x, int y, int width, int height, bool focused) {
        const auto watch = watchForCaret(display, *loop, a.window->id(), x, y, width, height);
        shot(watch.shown, focused ? "A-caret" : "A-no-caret");
        const std::string what =
            focused ? " shows the caret after the keys typed" : " shows no caret while the host has the keyboard";
        check((watch.withCaret > 0) == focused, field + what + " (in " + std::to_string(watch.withCaret) + " of " +
                                                    std::to_string(watch.frames) + " pictures over 1.2 s)");
    };
    // The knob's value editor, one of the page's text fields: a right-click
    // on the Decay knob after a click in the host opens it with the value
    // selected; the digits typed and Enter set the parameter.
    click(*mixer, 200, 150);
    loop->runFor(300ms);
    const int keysBeforeKnob = a.window->keyEvents() + mixer->keyEvents();
    const int editsBefore = host.editCount();
    click(*a.window, 270, 245, 3);
    loop->runFor(500ms);
    for (const char key : {'7', '5'})
        press(static_cast<unsigned long>(key)); // the keysyms of digits are their codes too
    // The editor shows its caret after the digits (it shows none over a
    // selection, as the value is when the editor opens).
    checkCaret("the Decay knob's value editor", 254, 280, 32, 20, true);
    press(XK_Return);
    const bool set = loop->runUntil([&] { return host.editCount() > editsBefore; }, 5s);
    check(set, "digits typed into the Decay knob's value editor after a click in the host reach the page: the "
               "host gets the edit");
    const int knobKeys = a.window->keyEvents() + mixer->keyEvents() - keysBeforeKnob;
    check(knobKeys == 0,
          "no key typed into the value editor reaches the host's windows (" + std::to_string(knobKeys) + ")");

    // The header's save button: with a factory program current it asks
    // for a name, the program's filled in.
    click(*a.window, 313, 16);
    Image image;
    const bool open = nameDialogShows(10s, &image);
    shot(image, "A-save-dialog");
    check(open, "the header's save button opens the name dialog");
    if (!open)
        return;
    // The user works in another window of the host, then clicks into the
    // name field once and types: the window manager focuses the plug-in's
    // window, the host answers it (after the page took the keyboard), and
    // the keys must still reach the page. Typing appends to the name; Enter
    // saves the program file under the typed name.
    click(*mixer, 200, 150);
    loop->runFor(300ms);
    const int hostKeysBefore = a.window->keyEvents() + mixer->keyEvents();
    click(*a.window, 420, 158);
    loop->runFor(300ms);
    press(XK_End);
    for (const char key : {'k', 'e', 'y', 's'})
        press(static_cast<unsigned long>(key)); // the keysyms of lower-case letters are their codes
    checkCaret("the name field", 256, 142, 316, 24, true);
    // A click in the host's other window and back into the field.
    click(*mixer, 200, 150);
    loop->runFor(300ms);
    checkCaret("the name field", 256, 142, 316, 24, false);
    click(*a.window, 420, 158);
    loop->runFor(300ms);
    press(XK_Return);
    const auto saved = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(programs, error))
            if (entry.path().filename() == "Defaultkeys.qvp")
                return entry.path();
        return std::filesystem::path();
    };
    const bool typed = loop->runUntil([&] { return !saved().empty(); }, 10s);
    check(typed, "keys typed into the page's name field after a click in another window of the host reach the "
                 "page: the program file Defaultkeys.qvp is saved");
    const int hostKeys = a.window->keyEvents() + mixer->keyEvents() - hostKeysBefore;
    check(hostKeys == 0, "no key typed into the page reaches the host's windows (" + std::to_string(hostKeys) + ")");
    if (typed)
        std::filesystem::remove(saved());

    // A click back into the host gives it the keyboard again.
    click(*mixer, 200, 150);
    loop->runFor(300ms);
    const int mixerKeys = mixer->keyEvents();
    press(XK_space);
    loop->runFor(200ms);
    check(mixer->keyEvents() > mixerKeys, "after a click in the host's other window, its keys go to the host");
}

void WindowTest::typeText(const std::string& text, std::vector<Clock::time_point>* pressed,
                          const std::function<void()>& watch)
{
    // The loop runs in slices of 3 ms, so that `watch` sees each change soon.
    const auto runUntilTime = [&](Clock::time_point until) {
        while (Clock::now() < until) {
            if (watch)
                watch();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            loop->runFor(std::clamp(left, 0ms, 3ms));
        }
    };
    auto next = Clock::now();
    for (const char key : text) {
        const auto code = XKeysymToKeycode(display, static_cast<unsigned long>(key));
        runUntilTime(next);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XFlush(display);
        if (pressed != nullptr)
            pressed->push_back(Clock::now());
        runUntilTime(next + 30ms);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        next += 60ms;
    }
    runUntilTime(next);
}

bool WindowTest::nameDialogShows(std::chrono::seconds timeout, Image* shown)
{
    Image image;
    auto looked = Clock::time_point();
    const bool open = loop->runUntil(
        [&] {
            if (Clock::now() - looked < 100ms)
                return false;
            looked = Clock::now();
            image = capture(display, a.window->id());
            if (image.width < 560 || image.height < 200)
                return false;
            const auto* p = image.at(537, 195);
            return p[0] > 180 && p[1] < 80 && p[2] < 80;
        },
        timeout);
    if (shown != nullptr)
        *shown = std::move(image);
    return open;
}

bool WindowTest::openSaveAs()
{
    // The menu shows while the pointer is over the save button; its second
    // item, "SAVE AS ...", lies under it.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, a.window->id(), DefaultRootWindow(display), 313, 16, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XFlush(display);
    loop->runFor(300ms);
    click(*a.window, 330, 62);
    return nameDialogShows(10s);
}

namespace {

int textLeft(const Image& area)
{
    for (int x = 0; x < area.width; ++x)
        for (int y = 0; y < area.height; ++y) {
            const auto* p = area.at(x, y);
            if (p[0] + p[1] + p[2] > 3 * 150)
                return x;
        }
    return -1;
}

// Twenty digits: the trial's number (0 to 99) in two, then eighteen.
std::string trialName(int trial)
{
    std::string name{static_cast<char>('0' + trial / 10 % 10), static_cast<char>('0' + trial % 10)};
    for (int i = 0; i < 18; ++i)
        name += static_cast<char>('0' + (trial + i * 3 + 1) % 10);
    return name;
}

std::string milliseconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", 1000.0 * seconds);
    return text;
}

} // namespace

void WindowTest::typeWhileTheDisplayAnimates()
{
    std::cout << "typing into the page while the display follows a signal\n";
    const auto folder = programsFolder();
    if (!folder)
        return;
    const auto& programs = *folder;
    const auto decay = a.instance->parameterId("Decay");
    check(decay.has_value(), "the controller has a parameter Decay");
    if (!decay)
        return;
    a.window->resizeFromHost(817, 322);
    a.instance->playNoise(true);
    loop->runFor(3000ms);

    // The name field of the dialog, inside its border, in window pixels.
    constexpr int fieldX = 256, fieldY = 142, fieldWidth = 316, fieldHeight = 24;
    const auto fieldRight = [&] {
        return textRight(capture(display, a.window->id(), fieldX, fieldY, fieldWidth, fieldHeight));
    };
    // The text's left end and a digit's advance, from the first field that
    // settled with twenty digits (the caret after them adds a pixel or two).
    int left = -1;
    double advance = 0;
    const auto digitsShown = [&](int right) {
        if (left < 0 || advance <= 0 || right < left)
            return 0;
        return static_cast<int>(std::floor((right - left) / advance + 0.5));
    };

    // One name typed into a fresh dialog, the field watched meanwhile.
    // With `clickSave`, Save is clicked 30 ms after the last key; otherwise
    // the field is watched until it settles, then Enter saves.
    struct Trial
    {
        std::string saved;        // the name of the program file saved, "" when none
        std::vector<double> lags; // of each key until its digit showed, -1 for one not shown before Save
        int hostKeys = 0;         // keys that reached the host's windows
    };
    const auto trial = [&](const std::string& name, bool clickSave) {
        Trial result;
        const auto before = programFiles(programs);
        const int hostKeysBefore = a.window->keyEvents() + mixer->keyEvents();
        if (!openSaveAs()) {
            check(false, "the save menu's SAVE AS item opens the name dialog");
            return result;
        }
        // A click into the field, and the keys typed once the page has the
        // keyboard (X's focus in the view's window), as a user waits for the
        // caret. (A GTK 2 host answers the window manager's call to take
        // the keyboard after the click: the page takes it back when it sees
        // the click, which a page process starved of CPU may see later than
        // that. The step "keys" holds that the page then has it.)
        click(*a.window, 420, 158);
        loop->runFor(200ms);
        loop->runUntil([&] { return a.window->viewHasKeyboard(); }, 5s);
        // The field emptied: its name selected and deleted. (The caret
        // alone, at the text's left end, reaches column 9; a character
        // reaches farther.) A field left with text makes the name saved
        // differ: said here, as its cause.
        const auto control = XKeysymToKeycode(display, XK_Control_L);
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        press(XK_a);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        press(XK_BackSpace);
        if (!loop->runUntil([&] { return fieldRight() < 12; }, 10s))
            std::cout << "    the name field still shows text 10 s after Ctrl+A and BackSpace\n";
        // The pointer rests on Save while the name is typed.
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, a.window->id(), DefaultRootWindow(display), 537, 195, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XFlush(display);
        loop->runFor(100ms);

        // The field's right end each time it changes, and when.
        std::vector<std::pair<Clock::time_point, int>> seen;
        const auto watch = [&] {
            const int right = fieldRight();
            if (seen.empty() || seen.back().second != right)
                seen.emplace_back(Clock::now(), right);
        };
        std::vector<Clock::time_point> pressed;
        typeText(name, &pressed, watch);
        if (clickSave) {
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
        } else {
            // Until the field has not grown for a second (at most 10 s).
            const bool settled = loop->runUntil(
                [&] {
                    watch();
                    loop->runFor(3ms);
                    const auto widest = std::max_element(
                        seen.begin(), seen.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
                    return widest != seen.end() && Clock::now() - widest->first > 1s;
                },
                10s);
            if (left < 0 && settled) {
                const auto whole = capture(display, a.window->id(), fieldX, fieldY, fieldWidth, fieldHeight);
                left = textLeft(whole);
                advance = (textRight(whole) - left) / static_cast<double>(name.size());
            }
            press(XK_Return);
        }
        std::filesystem::path saved;
        loop->runUntil([&] { return !(saved = newProgramFile(programs, before)).empty(); }, 10s);
        result.saved = saved.empty() ? "" : saved.stem().string();
        result.hostKeys = a.window->keyEvents() + mixer->keyEvents() - hostKeysBefore;
        // Digit k shows once the field first reaches k + 1 digits after its
        // key.
        for (std::size_t k = 0; k < pressed.size(); ++k) {
            double lag = -1;
            for (const auto& [when, right] : seen)
                if (when >= pressed[k] && digitsShown(right) >= static_cast<int>(k + 1)) {
                    lag = std::chrono::duration<double>(when - pressed[k]).count();
                    break;
                }
            result.lags.push_back(lag);
        }
        // A dialog left open (nothing saved) is closed; keys the page took
        // late go nowhere once it is gone, and the next trial starts after.
        if (saved.empty() && nameDialogShows(1s)) {
            press(XK_Escape);
            click(*a.window, 85, 205);
        }
        loop->runFor(800ms);
        return result;
    };

    // A round of trials: names typed and Save clicked right after the last
    // key; values typed into Decay's value editor right after the
    // right-click that opens it, Enter right after the last digit and a
    // click on the panel (which ends an edit not yet confirmed) 30 ms later.
    const auto round = [&](const std::string& machine, const std::string& figureName, int firstTrial) {
        constexpr int saves = 10;
        int exact = 0;
        int lostChars = 0;
        int hostKeys = 0;
        int late = 0;
        std::vector<double> lags;
        for (int i = 0; i < saves; ++i) {
            const auto name = trialName(firstTrial + i);
            const auto result = trial(name, true);
            hostKeys += result.hostKeys;
            for (const double lag : result.lags)
                if (lag < 0)
                    ++late;
                else
                    lags.push_back(lag);
            if (result.saved == name) {
                ++exact;
                continue;
            }
            // Nothing saved: Save found the field empty, which dismisses.
            // A name that is no beginning of the typed one counts as lost
            // whole.
            const bool prefix = name.rfind(result.saved, 0) == 0;
            lostChars += prefix ? static_cast<int>(name.size() - result.saved.size()) : static_cast<int>(name.size());
            std::cout << "    " << name << " typed, saved as \"" << result.saved << "\""
                      << (prefix ? " (" + std::to_string(name.size() - result.saved.size()) + " lost at the end)" : "")
                      << "\n";
        }
        // How soon keys show is a figure, not a check: it follows the
        // machine's load (a median of 142 to 386 ms on two busy cores)
        // more than the page; bench/window/ holds it beside its goal, half
        // the keys within 100 ms.
        std::sort(lags.begin(), lags.end());
        if (!lags.empty()) {
            std::cout << "  " << machine << ": keys shown in the name field after median "
                      << milliseconds(lags[lags.size() / 2]) << ", 90 % within "
                      << milliseconds(lags[lags.size() * 9 / 10]) << ", the slowest after " << milliseconds(lags.back())
                      << "; " << late << " of " << saves * 20 << " not shown when Save was clicked\n";
            figure(figureName + "-key-shown-median", 1000.0 * lags[lags.size() / 2], "ms");
            figure(figureName + "-key-shown-90-percent", 1000.0 * lags[lags.size() * 9 / 10], "ms");
            figure(figureName + "-key-shown-slowest", 1000.0 * lags.back(), "ms");
        }
        figure(figureName + "-keys-not-shown-at-save", late, "keys");
        check(hostKeys == 0, machine + ": no key typed into the name field reaches the host's windows (" +
                                 std::to_string(hostKeys) + ")");
        check(exact == saves, machine + ": Save clicked 30 ms after the last of 20 keys keeps the whole name, " +
                                  std::to_string(exact) + " of " + std::to_string(saves) + " (" +
                                  std::to_string(lostChars) + " characters lost)");
        for (const auto& file : programFiles(programs)) {
            std::error_code error;
            std::filesystem::remove(file, error);
        }

        const std::pair<const char*, double> values[] = {
            {"37.5", 0.375}, {"62.5", 0.625}, {"12.5", 0.125}, {"87.5", 0.875}, {"45.5", 0.455}};
        int set = 0;
        double slowest = 0;
        const int valueKeysBefore = a.window->keyEvents() + mixer->keyEvents();
        for (const auto& [text, normalised] : values) {
            // The right-click, and the value typed once its editor shows.
            int rootX = 0, rootY = 0;
            Window child = 0;
            XTranslateCoordinates(display, a.window->id(), DefaultRootWindow(display), 270, 245, &rootX, &rootY,
                                  &child);
            XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
            XFlush(display);
            loop->runFor(100ms);
            // The digits go once the editor shows (the knob and the value
            // under it change from how they look still), as a user looks
            // before typing: the window manager's grab that the right-click
            // goes through, starved on busy cores, can hand the click to the
            // page after a first digit typed at once.
            const auto knobAndValue = [&] { return decayKnobAndValuePicture(display, a.window->id()); };
            const Image closed = stillPicture(*loop, knobAndValue);
            XTestFakeButtonEvent(display, 3, True, CurrentTime);
            XTestFakeButtonEvent(display, 3, False, CurrentTime);
            XFlush(display);
            loop->runFor(60ms);
            loop->runUntil([&] { return differingPixels(knobAndValue(), closed) > 20; }, 5s);
            loop->runUntil([&] { return a.window->viewHasKeyboard(); }, 5s);
            typeText(text);
            const auto code = XKeysymToKeycode(display, XK_Return);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XFlush(display);
            const auto enter = Clock::now();
            loop->runFor(30ms);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XFlush(display);
            loop->runFor(30ms);
            XTranslateCoordinates(display, a.window->id(), DefaultRootWindow(display), 85, 205, &rootX, &rootY, &child);
            XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
            const bool held = loop->runUntil(
                [&, value = normalised] {
                    const auto last = host.lastEdit(*decay);
                    return last.has_value() && std::abs(*last - value) < 1e-4;
                },
                5s);
            if (held) {
                ++set;
                slowest = std::max(slowest, secondsSince(enter));
            } else {
                const auto last = host.lastEdit(*decay);
                std::cout << "    " << text << " typed into Decay's value editor: the host holds "
                          << (last ? std::to_string(*last) : std::string("nothing")) << ", not "
                          << std::to_string(normalised) << "\n";
            }
            loop->runFor(800ms);
        }
        check(set == static_cast<int>(std::size(values)),
              machine +
                  ": values typed into the knob's value editor and confirmed with Enter right after the last "
                  "digit reach the host, " +
                  std::to_string(set) + " of " + std::to_string(std::size(values)) + " (the slowest " +
                  milliseconds(slowest) + " after Enter)");
        const int valueKeys = a.window->keyEvents() + mixer->keyEvents() - valueKeysBefore;
        check(valueKeys == 0, machine + ": no key typed into the knob's value editor reaches the host's windows (" +
                                  std::to_string(valueKeys) + ")");
    };

    // First names typed and left to show, then saved with Enter: the first
    // gives the field's measure. The time from the last key until the field
    // shows the whole name is the lag a user sees.
    for (int i = 0; i < 2; ++i) {
        const auto name = trialName(90 + i);
        const auto result = trial(name, false);
        check(result.saved == name && result.hostKeys == 0,
              "a name typed while the display animates and saved with Enter once shown is saved whole (\"" +
                  result.saved + "\", " + std::to_string(result.hostKeys) + " keys to the host)");
        if (i > 0 && !result.lags.empty()) {
            const double slowest = *std::max_element(result.lags.begin(), result.lags.end());
            std::cout << "  the whole name shown " << milliseconds(result.lags.back())
                      << " after the last key; the slowest key " << milliseconds(slowest) << "\n";
        }
    }
    round("a quiet machine", "typing-quiet", 0);
    {
        // A user's machine with its cores busy: the host and the page held
        // to two cores, as `taskset -c 0,1` does, with a busy loop on each
        // (the report's machine: two busy loops on the same two cores).
        BusyCores busy(2, withDescendants(a.programs));
        std::cout << "  the host and the page held to cores " << busy.cores() << ", a busy loop on each\n";
        loop->runFor(1000ms);
        round("busy cores", "typing-busy", 10);
    }
    a.instance->playNoise(false);
}

PageUnderTest WindowTest::pageUnderTest(const std::filesystem::path& programs)
{
    return {
        .display = display,
        .loop = *loop,
        .host = host,
        .instance = *a.instance,
        .window = *a.window,
        .mixer = *mixer,
        .webViewPrograms = a.programs,
        .errors = errors,
        .programs = programs,
        .check = [this](bool ok, const std::string& what) { check(ok, what); },
        .shot = [this](const Image& image, const std::string& name) { shot(image, name); },
        .webProcesses = [this] { return webProcesses(a); },
        .close = [this](const std::string& when) { close(a, when); },
        .open = [this] { return open(a, HostWindow::Order::sizeThenAttach); },
        .waitForPage = [this](const std::string& what) { return waitForPage(a, what); },
        .showsPage =
            [this] {
                const auto image = capture(display, a.window->id());
                return image.width == a.window->width() && image.height == a.window->height() &&
                       showsPage(image, reference).matches;
            },
        .click = [this](int x, int y, unsigned button) { click(*a.window, x, y, button); },
        .press = [this](unsigned long keysym) { press(keysym); },
        .type = [this](const std::string& text, const std::function<void()>& watch) { typeText(text, nullptr, watch); },
        .openSaveAs = [this] { return openSaveAs(); },
    };
}

void WindowTest::onThePage(const char* title, void (*cases)(PageUnderTest& page))
{
    std::cout << title << "\n";
    const auto folder = programsFolder();
    if (!folder)
        return;
    auto page = pageUnderTest(*folder);
    const auto start = Clock::now();
    a.window->resizeFromHost(817, 322);
    a.instance->playNoise(true);
    loop->runFor(2000ms);
    cases(page);
    a.instance->playNoise(false);
    std::cout << "  the cases took " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()
              << " s\n";
}

void WindowTest::orderTheMouse()
{
    onThePage("clicks, chords, drags and the wheel among keys while the display follows a signal", checkMouseOrder);
}

void WindowTest::typeWhileThePageIsLate()
{
    onThePage("keys typed while the page is late, and keys that become accents", vst3host::typeWhileThePageIsLate);
}

void WindowTest::leaveWhileThePageIsLate()
{
    onThePage("input held for the page while the user leaves its window", vst3host::leaveWhileThePageIsLate);
}

void WindowTest::closeWhileTheProgramIsLate()
{
    onThePage("a name typed and the window closed while the web view program is late",
              vst3host::closeWhileTheProgramIsLate);
}

void WindowTest::typeInBursts()
{
    onThePage("keys in one millisecond, input as the page's web process is killed, a late input method",
              typeInBurstsAndAfterAKill);
}

void WindowTest::typeAccentsThroughAnInputMethod()
{
    onThePage("accents of dead keys and Compose through a late input method", typeAccentsThroughALateInputMethod);
}

void WindowTest::typeLongNames()
{
    onThePage("names about as long as a save can take, typed into the name dialog", checkNameLengths);
}

void WindowTest::keepTheKeyboardWhereTheUserPutIt()
{
    onThePage("the keyboard where the user put it", vst3host::keepTheKeyboardWhereTheUserPutIt);
}

void WindowTest::resizeFromHost()
{
    std::cout << "resize from the host\n";
    // What the view answers, not the size the window ends at: a refusal
    // leaves the window at 817 x 322 too.
    a.window->resizeFromHost(1000, 600);
    const auto answer = a.window->lastSizeAnswer();
    const int width = answer.rect.right - answer.rect.left;
    const int height = answer.rect.bottom - answer.rect.top;
    check(answer.result == Steinberg::kResultTrue && width == 817 && height == 322,
          "asked for 1000 x 600, checkSizeConstraint accepts and gives the window's one size, 817 x 322 (" +
              std::string(answer.result == Steinberg::kResultTrue ? "accepted, " : "refused, ") +
              std::to_string(width) + " x " + std::to_string(height) + ")");
    // A host that gives the view no area for a while (a window being made
    // or collapsed), then its size again.
    a.window->sizeViewTo(0, 0);
    loop->runFor(300ms);
    a.window->sizeViewTo(1, 1);
    loop->runFor(300ms);
    a.window->sizeViewTo(817, 322);
    waitForPage(a, "after the host sized it to 0 x 0, 1 x 1 and back");
}

// The window a drag of the grip ends at: the largest width whose height
// fits the rectangle of the window's size at the press plus the pointer's
// travel, within 545 to 1308 pixels; the height follows from the width
// (aspect 2.81593108 below a 32-pixel header).
std::pair<int, int> gripTarget(int width, int height, int dx, int dy)
{
    constexpr float aspect = 2.81593108f;
    const int fitted = std::min(static_cast<int>(static_cast<float>(height + dy - 32) * aspect), width + dx);
    const int w = std::clamp(fitted, 545, 1308);
    return {w, static_cast<int>(static_cast<float>(w) / aspect + 32.0f)};
}

void WindowTest::resizeFromGrip()
{
    std::cout << "resize from the page's grip\n";
    const auto dragTo = [&](int dx, int dy, const std::string& what) {
        const int width = a.window->width();
        const int height = a.window->height();
        const auto [w, h] = gripTarget(width, height, dx, dy);
        drag(*a.window, width - 12, height - 12, dx, dy);
        const bool sized = loop->runUntil([&] { return a.window->width() == w && a.window->height() == h; }, 10s);
        check(sized, "the grip " + what + " through resizeView: " + std::to_string(a.window->width()) + " x " +
                         std::to_string(a.window->height()) + " (" + std::to_string(w) + " x " + std::to_string(h) +
                         " expected)");
        return sized;
    };
    if (dragTo(200, 71, "makes the window larger"))
        waitForPage(a, "at the larger size");
    if (dragTo(-200, -71, "makes it small again"))
        waitForPage(a, "at the smaller size");
}

void WindowTest::closeAndReopen()
{
    std::cout << "close and reopen ten times\n";
    const char* phases[] = {"at once (page loading)", "once the page's engine runs", "once the page is drawn"};
    for (int i = 0; i < 10; ++i) {
        close(a, i == 0 ? "after use" : std::string("after reopening, ") + phases[(i - 1) % 3]);
        if (!open(a, i % 2 == 0 ? HostWindow::Order::attachThenSize : HostWindow::Order::sizeThenAttach))
            return;
        const int phase = i % 3;
        if (phase == 1)
            check(loop->runUntil([&] { return pageEngineRuns(a); }, 60s), "the page's engine starts");
        else if (phase == 2)
            waitForPage(a, "after reopening (" + std::to_string(i + 1) + ")");
    }
    close(a, std::string("after reopening, ") + phases[9 % 3]);
    openWithTheOtherCoresBusy();
    if (open(a, HostWindow::Order::sizeThenAttach))
        waitForPage(a, "after ten closes");
}

void WindowTest::openWithTheOtherCoresBusy()
{
    // Every program watched starts while the host is held to its cores.
    if (a.window->isOpen())
        close(a, "before the cores are watched");
    CoreWatch watch;
    if (!watch.watching()) {
        std::cout << "  skipped: the cores watch needs two cores, this process may use one\n";
        return;
    }
    const std::string cores = "the host on cores " + watch.hostCores() + ", cores " + watch.otherCores() + " busy";
    std::cout << "  " << cores << std::endl;
    for (int i = 0; i < 2; ++i)
        if (open(a, HostWindow::Order::sizeThenAttach))
            close(a, "at once (page loading), " + cores);
    if (open(a, HostWindow::Order::sizeThenAttach)) {
        waitForPage(a, "with " + cores);
        close(a, "once its page is drawn, " + cores);
    }
    std::string strays;
    for (const auto& stray : watch.strays())
        strays += "\n    " + stray;
    check(strays.empty(),
          "the page's processes keep to the host's cores " + watch.hostCores() + " while they start" + strays);
}

void WindowTest::twoInstances()
{
    std::cout << "two instances\n";
    if (!newInstance(b))
        return;
    b.window = std::make_unique<HostWindow>(display, *loop, "vst3_window_host B", 80, 420);
    if (!open(b, HostWindow::Order::attachThenSize))
        return;
    check(b.programs.size() == 1 && b.programs != a.programs, "a web view program of its own for the second window");
    waitForPage(b, "beside the first");
    waitForPage(a, "beside the second");
    std::set<pid_t> both = a.programs;
    both.insert(b.programs.begin(), b.programs.end());
    const auto memory = memoryOf(withDescendants(both));
    char line[200];
    std::snprintf(line, sizeof line,
                  "  the page's processes of both windows: memory %.0f MB resident, %.0f MB proportional, %.0f MB "
                  "private\n",
                  memory.residentMB, memory.proportionalMB, memory.privateMB);
    std::cout << line;
}

void WindowTest::removeTheOtherView()
{
    std::cout << "one view removed while the other stays\n";
    using RunLoops = HostWindow::RunLoops;
    using Closing = HostWindow::Closing;
    if (b.instance == nullptr && !newInstance(b))
        return;
    if (b.window == nullptr)
        b.window = std::make_unique<HostWindow>(display, *loop, "vst3_window_host B", 80, 420);

    // Both views get the host's one run loop object (Ardour's way).
    if (!b.window->isOpen()) {
        if (!open(b, HostWindow::Order::attachThenSize))
            return;
        waitForPage(b, "beside the first");
    }
    std::cout << "  both views attached: " << loop->registrations() << " registrations on the one run loop\n";
    close(b, "while A stays open");
    checkStillFollows(a, "after B's view was removed (one run loop object for both)");

    // The same, B removed while its page still loads.
    if (open(b, HostWindow::Order::sizeThenAttach)) {
        loop->runFor(300ms);
        close(b, "while its page loads");
        checkStillFollows(a, "after B's view was removed while its page loaded");
    }

    // Each view gets a run loop object of its own, and the host clears a
    // view's frame before removing it (as the VST3 SDK's editor host does).
    // The view removed is the one whose run loop holds the plug-in's
    // handlers: they must move to the run loop of the view that stays.
    close(a, "to open it with a run loop of its own");
    if (!open(a, HostWindow::Order::sizeThenAttach, RunLoops::perView, Closing::clearFrameThenRemove) ||
        !waitForPage(a, "with a run loop of its own") ||
        !open(b, HostWindow::Order::attachThenSize, RunLoops::perView, Closing::clearFrameThenRemove) ||
        !waitForPage(b, "with a run loop of its own"))
        return;
    Slot& removed = loop->registrationsThrough(&b.window->runLoop()) > 0 ? b : a;
    Slot& stays = &removed == &b ? a : b;
    std::cout << "  the plug-in's handlers are on " << removed.name << "'s run loop; " << removed.name
              << "'s view is removed\n";
    close(removed, "while the other stays open");
    checkStillFollows(stays,
                      std::string("after ") + removed.name + "'s view was removed (a run loop object for each view)");

    // The later steps use both windows, each with the host's one run loop.
    // The plug-in makes no second view while one is open, so the window that
    // stayed (A or B, whichever held the handlers' run loop) closes first.
    close(stays, "to open it with the one run loop again");
    if (open(a, HostWindow::Order::sizeThenAttach))
        waitForPage(a, "again with the one run loop");
    if (open(b, HostWindow::Order::attachThenSize))
        waitForPage(b, "again with the one run loop");
}

void WindowTest::attachOneViewTwice()
{
    std::cout << "one view attached twice, then every view removed\n";
    using RunLoops = HostWindow::RunLoops;
    if (b.instance == nullptr && !newInstance(b))
        return;
    if (b.window == nullptr)
        b.window = std::make_unique<HostWindow>(display, *loop, "vst3_window_host B", 80, 420);
    for (auto* slot : {&a, &b})
        if (slot->window != nullptr && slot->window->isOpen())
            close(*slot, "to attach a view twice");
    const auto attachATwice = [&](RunLoops runLoops, const std::string& what) {
        if (!open(a, HostWindow::Order::sizeThenAttach, runLoops))
            return false;
        const bool again = a.window->attachAgain();
        check(again, "A's view takes attached() a second time without removed() (" + what + ")");
        return again && waitForPage(a, "after its view was attached twice (" + what + ")") &&
               open(b, HostWindow::Order::attachThenSize, runLoops) && waitForPage(b, "beside it (" + what + ")");
    };

    // The host's one run loop object for both views (Ardour's way): once
    // both views are removed, and before the host releases them, nothing of
    // the plug-in's may be left on it, whether the host releases a removed
    // view at once or later.
    if (!attachATwice(RunLoops::shared, "one run loop object"))
        return;
    a.window->remove();
    b.window->remove();
    const auto left = loop->registrations();
    check(left == 0, "both views removed: no handler of the plug-in is left on the host's one run loop (" +
                         std::to_string(left) + ")");
    close(a, "after its view was attached twice and removed");
    close(b, "after A's");

    // A run loop object for each view, which the host destroys with the
    // view's window: none of the plug-in's handlers may stay on the run
    // loop of A's view, attached twice, once it is removed, nor be moved
    // onto it when B's view is removed.
    const long lateBefore = loop->callsAfterRetirement();
    if (!attachATwice(RunLoops::perView, "a run loop object for each view"))
        return;
    const auto* ofA = &a.window->runLoop();
    const auto* ofB = &b.window->runLoop();
    close(a, "after its view was attached twice (a run loop object for each view)");
    const auto onA = loop->registrationsThrough(ofA);
    check(onA == 0,
          "A's view removed: no handler of the plug-in is left on its run loop (" + std::to_string(onA) + ")");
    checkStillFollows(b, "after A's view, attached twice, was removed");
    close(b, "after A's (a run loop object for each view)");
    const auto onEither = loop->registrationsThrough(ofA) + loop->registrationsThrough(ofB);
    check(onEither == 0 && loop->registrations() == 0,
          "every view removed: no handler of the plug-in is left on the views' run loops (" + std::to_string(onEither) +
              ")");
    const long late = loop->callsAfterRetirement() - lateBefore;
    check(late == 0, "no call of the plug-in reached the run loop of a removed view (" + std::to_string(late) + ")");

    // The later steps use both windows, each with the host's one run loop.
    if (open(a, HostWindow::Order::sizeThenAttach))
        waitForPage(a, "again with the one run loop");
    if (open(b, HostWindow::Order::attachThenSize))
        waitForPage(b, "again with the one run loop");
}

void WindowTest::killTheProgram()
{
    std::cout << "the web view program killed while the window is open\n";
    const auto killAndWaitForNoPage = [&](const std::string& what) {
        for (const auto pid : a.programs)
            ::kill(pid, SIGKILL);
        Image image;
        auto looked = Clock::time_point();
        const bool blank = loop->runUntil(
            [&] {
                if (Clock::now() - looked < 150ms)
                    return false;
                looked = Clock::now();
                image = capture(display, a.window->id());
                return showsNoKnobs(image);
            },
            10s);
        check(blank, "the window no longer shows the page (a message or nothing) " + what);
    };

    killAndWaitForNoPage("after its program was killed");
    if (b.window != nullptr && b.window->isOpen())
        waitForPage(b, "while the other window's program is gone");
    // The host goes on using the window: resized, then hidden and shown
    // again, as hosts do that close a plug-in's window by hiding it: that
    // starts a new program.
    a.window->resizeFromHost(900, 400);
    a.window->sizeViewTo(817, 322);
    loop->runFor(300ms);
    auto image = capture(display, a.window->id());
    shot(image, "A-program-killed");
    check(showsNoKnobs(image), "the window still shows no page after the host resized it");
    const auto before = webViewPrograms();
    a.window->hide();
    loop->runUntil([&] { return !a.window->isMapped(); }, 10s);
    a.window->show();
    const bool restarted = loop->runUntil([&] { return webViewPrograms().size() > before.size(); }, 10s);
    check(restarted, "showing the hidden window again starts a new web view program");
    a.programs.clear();
    for (const auto pid : webViewPrograms())
        if (before.count(pid) == 0)
            a.programs.insert(pid);
    waitForPage(a, "after it was hidden and shown again");

    // Killed again, then closed and reopened.
    killAndWaitForNoPage("after its new program was killed");
    close(a, "after its program was killed");
    if (open(a, HostWindow::Order::sizeThenAttach)) {
        check(a.programs.size() == 1, "reopening starts a new web view program (" + describe(a.programs) + ")");
        waitForPage(a, "after reopening");
    }
}

void WindowTest::closeWithTheProgramStopped(const std::string& when, const char* figureName)
{
    const auto programs = a.programs;
    for (const auto pid : programs)
        ::kill(pid, SIGSTOP);
    const auto stopped = [&] {
        for (const auto& p : listProcesses())
            if (programs.count(p.pid) != 0 && p.state != 'T')
                return false;
        return true;
    };
    check(!programs.empty() && loop->runUntil(stopped, 5s), "the web view program is stopped " + when);
    const auto processes = withDescendants(programs);
    const auto start = Clock::now();
    a.window->close();
    const double took = secondsSince(start);
    a.programs.clear();
    // The close's time is a figure (its goal, 100 ms, is bench/window/'s),
    // not a check: on two cores with busy loops on each a close that did not
    // wait took 3.6 s. What only a close that waits or kills there does is
    // checked below: the stopped program ends only when the reaper kills it,
    // 2 s after the close handed it over, so a close that waited for it
    // would return no sooner, or never, and find it gone.
    figure(std::string("close-stopped-") + figureName, 1000.0 * took, "ms");
    // The host's thread hands the program over to be ended and reaped
    // later, off that thread, after a grace of its own (2 s): it neither
    // waits for it nor kills it there. Right after the close and half a
    // second on, the stopped program is still there, no zombie.
    const auto alive = [&] { return !programs.empty() && stillRunning(programs).size() == programs.size(); };
    const bool aliveAtClose = alive();
    loop->runFor(500ms);
    const bool aliveLater = alive();
    check(aliveAtClose && aliveLater, "the host's close returns without waiting for the stopped program or "
                                      "killing it: it is alive right after the close " +
                                          when + " (" + milliseconds(took) + ") and 0.5 s later (" +
                                          (aliveAtClose ? "alive" : "gone") + ", then " +
                                          (aliveLater ? "alive" : "gone") + ")");
    // Killed and reaped later: not even a zombie is left of the program.
    const auto gone = [&] {
        for (const auto pid : programs)
            if (std::filesystem::exists("/proc/" + std::to_string(pid)))
                return false;
        return stillRunning(processes).empty();
    };
    // A minute: what is left after it is left for good. A busy machine was
    // seen to take 13 s (the host's own thread took 2.6 s for the close);
    // the time stands in the line either way.
    const bool ended = loop->runUntil(gone, 60s);
    char after[32];
    std::snprintf(after, sizeof after, "%.1f s after the close", secondsSince(start));
    check(ended,
          "the stopped web view program and its engine processes are gone, reaped, " + when + " (" + after +
              (ended ? "" : "; left: " + describe(programs) + ", running: " + describe(stillRunning(processes))) + ")");
    if (!ended)
        std::cout << "  left, of " << describe(programs) << " and the processes under it:\n"
                  << describeInDetail(stillRunning(processes)) << std::flush;
    for (const auto pid : programs)
        ::kill(pid, SIGCONT);
}

void WindowTest::closeWhileTheProgramIsStopped()
{
    std::cout << "the window closed while its web view program is stopped\n";
    const auto reopen = [&](const std::string& what) {
        return (a.window->isOpen() || open(a, HostWindow::Order::sizeThenAttach)) && waitForPage(a, what);
    };
    if (!reopen("before its program is stopped"))
        return;
    closeWithTheProgramStopped("on a quiet machine", "quiet");

    // Two busy loops on each core this process may use.
    if (!reopen("before its program is stopped again"))
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    {
        BusyCores first(CPU_COUNT(&allowed), {});
        BusyCores second(CPU_COUNT(&allowed), {});
        closeWithTheProgramStopped("with two busy loops on each of cores " + first.cores(), "busy");
    }
    reopen("after it was closed with its program stopped");
}

void WindowTest::killTheWebProcess()
{
    std::cout << "the page's browser engine process killed\n";
    const auto killAndWait = [&](const std::string& what) {
        const auto engines = webProcesses(a);
        check(!engines.empty(), "window A's page has a browser engine process (" + describe(engines) + ")");
        for (const auto pid : engines)
            ::kill(pid, SIGKILL);
        const bool gone = loop->runUntil([&] { return stillRunning(engines).empty(); }, 10s);
        check(gone, "the browser engine process ended " + what);
    };
    const auto before = setDecay(a, 0.2);
    const auto changed = setDecay(a, 0.8);

    // Killed while the window is shown; the host changes Decay meanwhile.
    // Until the page is back, the window shows its last picture (the knob
    // at the earlier value), or nothing.
    const auto programs = a.programs;
    killAndWait("while the window is shown");
    a.instance->setParameter("Decay", 0.2);
    const auto start = Clock::now();
    const bool back = loop->runUntil(
        [&] {
            loop->runFor(150ms);
            return differingPixels(decayKnob(a), before) < 40;
        },
        30s);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", secondsSince(start));
    check(back, std::string("the page came back with the host's current Decay while the view stays attached (after ") +
                    seconds + " s)");

    waitForPage(a, "again after its browser engine process was killed");
    check(!stillRunning(programs).empty() && a.window->isOpen(), "the same web view program shows it");
    check(differingPixels(setDecay(a, 0.8), changed) < 40, "the page follows the host again");

    // Killed while the window is hidden, then shown again.
    a.window->hide();
    loop->runUntil([&] { return !a.window->isMapped(); }, 10s);
    loop->runFor(500ms);
    killAndWait("while the window is hidden");
    a.instance->setParameter("Decay", 0.2);
    loop->runFor(1000ms);
    a.window->show();
    loop->runUntil([&] { return a.window->isMapped(); }, 10s);
    waitForPage(a, "when shown again after its browser engine process was killed while hidden", 30s);
    const bool current = loop->runUntil(
        [&] {
            loop->runFor(150ms);
            return differingPixels(decayKnob(a), before) < 40;
        },
        10s);
    check(current, "the page shown again has the host's current Decay");
}

void WindowTest::moveWhileLoading()
{
    std::cout << "the second window moved while its page loads\n";
    if (b.instance == nullptr && !newInstance(b))
        return;
    if (b.window == nullptr)
        b.window = std::make_unique<HostWindow>(display, *loop, "vst3_window_host B", 80, 420);
    close(b, "before the move");
    if (!open(b, HostWindow::Order::sizeThenAttach))
        return;
    // The window moves every 150 ms until its page shows; the first moves
    // come while the page still loads.
    int moves = 0;
    bool drawnWhileMoving = false;
    const auto start = Clock::now();
    while (!drawnWhileMoving && secondsSince(start) < 90) {
        b.window->move(80 + 40 * (moves % 5), 420 + 20 * (moves % 3));
        ++moves;
        loop->runFor(150ms);
        drawnWhileMoving = showsPage(capture(display, b.window->id()), reference).matches;
    }
    check(moves > 1, "moved " + std::to_string(moves) + " times while the page loaded");
    waitForPage(b, "after it moved while loading");
}

void WindowTest::hideAndMinimise()
{
    std::cout << "withdrawn and minimised\n";
    const std::pair<const char*, void (HostWindow::*)()> ways[] = {{"withdrawn", &HostWindow::hide},
                                                                   {"minimised", &HostWindow::minimise}};
    for (const auto& [name, hide] : ways) {
        ((*a.window).*hide)();
        check(loop->runUntil([&] { return !a.window->isMapped(); }, 10s), std::string("the window is ") + name);
        double percent = 0;
        const bool stopped = cpuStops(a, percent);
        char text[200];
        std::snprintf(text, sizeof text,
                      "the page's processes stop using CPU while the window is %s (%.1f %% of a core)", name, percent);
        check(stopped, text);
        a.window->show();
        check(loop->runUntil([&] { return a.window->isMapped(); }, 10s), "the window is shown again");
        waitForPage(a, std::string("again after being ") + name);
    }
}

void WindowTest::costWithSignal()
{
    std::cout << "what the page costs while the display follows a signal\n";
    // The window at its first size, noise playing, the display settled.
    a.window->resizeFromHost(817, 322);
    a.instance->playNoise(true);
    loop->runFor(3000ms);
    reportCost(a, 20000ms,
               std::to_string(a.window->width()) + " x " + std::to_string(a.window->height()) + ", noise playing",
               "page-noise");
    a.instance->playNoise(false);
}

void WindowTest::unloadUnderAPassingHandler()
{
    std::cout << "the module unloaded while a handler set over the plug-in's passes X errors on to it\n";
    // Every view closed and every instance released first: no handler of
    // the plug-in's is in the chain.
    for (auto* slot : {&a, &b}) {
        if (slot->window != nullptr && slot->window->isOpen())
            close(*slot, "before the unload");
        slot->window.reset();
        slot->instance.reset();
    }
    // A host that counts X errors and goes on, from before the view opens;
    // the plug-in's handler goes in over it, a library's over that.
    const XErrorHandler xlibDefault = XSetErrorHandler(countHostError);
    hostErrors = 0;
    if (newInstance(a)) {
        a.window = std::make_unique<HostWindow>(display, *loop, "vst3_window_host A", 40, 40);
        if (open(a, HostWindow::Order::sizeThenAttach)) {
            replacedByPassing = XSetErrorHandler(passErrorOn);
            check(replacedByPassing != countHostError, "the open view's handler is in the chain over the host's");
            close(a, "under the handler set over the plug-in's");
        }
    }
    a.window.reset();
    a.instance.reset();
    module.reset();
    std::cout << "  the module unloaded (ModuleExit, dlclose)" << std::endl;

    // A request on a window that no longer exists, as a frame the window
    // manager destroyed: its error goes to the library's handler, which
    // passes it on to the plug-in's.
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    XMapWindow(display, gone);
    XSync(display, False);
    const std::string counted = std::to_string(hostErrors);
    check(hostErrors == 1,
          "after the unload, the host's X error passes through the plug-in's handler to its own (" + counted + ")");
    XSetErrorHandler(xlibDefault);
}

void WindowTest::closeAll()
{
    std::cout << "close everything\n";
    for (auto* slot : {&a, &b}) {
        if (slot->window != nullptr && slot->window->isOpen())
            close(*slot, "at the end");
        slot->window.reset();
        slot->instance.reset();
    }
    mixer.reset();
    loop->runFor(100ms);
    check(webViewPrograms().empty(), "no web view program runs");
}

int WindowTest::run()
{
    const std::pair<const char*, void (WindowTest::*)()> steps[] = {
        {"keys", &WindowTest::typeIntoThePage},
        {"typing", &WindowTest::typeWhileTheDisplayAnimates},
        {"order-mouse", &WindowTest::orderTheMouse},
        {"order-keys", &WindowTest::typeWhileThePageIsLate},
        {"order-leave", &WindowTest::leaveWhileThePageIsLate},
        {"order-close", &WindowTest::closeWhileTheProgramIsLate},
        {"order-burst", &WindowTest::typeInBursts},
        {"order-input-method", &WindowTest::typeAccentsThroughAnInputMethod},
        {"names", &WindowTest::typeLongNames},
        {"focus", &WindowTest::keepTheKeyboardWhereTheUserPutIt},
        {"host-resize", &WindowTest::resizeFromHost},
        {"grip", &WindowTest::resizeFromGrip},
        {"reopen", &WindowTest::closeAndReopen},
        {"two", &WindowTest::twoInstances},
        {"remove", &WindowTest::removeTheOtherView},
        {"attach-twice", &WindowTest::attachOneViewTwice},
        {"kill", &WindowTest::killTheProgram},
        {"close-stopped", &WindowTest::closeWhileTheProgramIsStopped},
        {"web-process", &WindowTest::killTheWebProcess},
        {"move", &WindowTest::moveWhileLoading},
        {"hide", &WindowTest::hideAndMinimise},
        {"cpu", &WindowTest::costWithSignal},
        {"unload", &WindowTest::unloadUnderAPassingHandler}, // last: the module goes
    };
    for (const auto& name : options.steps)
        if (std::none_of(std::begin(steps), std::end(steps), [&](const auto& known) { return name == known.first; })) {
            std::cerr << "error: no step \"" << name << "\" (--steps takes";
            for (const auto& known : steps)
                std::cerr << " " << known.first;
            std::cerr << ")\n";
            return 2;
        }

    loop = std::make_unique<HostRunLoop>(display, [this](const XEvent& event) {
        for (auto* slot : {&a, &b})
            if (slot->window != nullptr)
                slot->window->handle(event);
        if (mixer != nullptr)
            mixer->handle(event);
    });
    loop->setIdleCallback([this] {
        for (auto* slot : {&a, &b})
            if (slot->window != nullptr)
                slot->window->idle();
        if (mixer != nullptr)
            mixer->idle();
    });
    mixer = std::make_unique<HostWindow>(display, *loop, "vst3_window_host mixer", 1000, 560);
    mixer->show();
    std::string error;
    module = Vst3Module::load(options.bundle, error);
    if (module == nullptr) {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    std::cout << "loaded \"" << module->effectName() << "\" from " << options.bundle << "\n";

    const auto start = Clock::now();
    openAndDraw();
    // Every step selected runs and reports, also after a failed one, each
    // on window A open and showing the page.
    for (const auto& [name, step] : steps)
        if ((options.steps.empty() || options.steps.count(name) != 0) && readyForStep(name))
            (this->*step)();
    closeAll();
    module.reset();
    std::printf("%d check(s) failed; %.1f s\n", failures, secondsSince(start));
    return failures == 0 ? 0 : 1;
}

} // namespace
} // namespace vst3host

int main(int argc, char** argv)
{
    using namespace vst3host;
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr
            << "usage: vst3_window_host <bundle.vst3> --reference page-817.png [--window-manager openbox] "
               "[--shots folder] [--steps keys,typing,order-mouse,order-keys,order-leave,order-close,order-burst,"
               "order-input-method,names,focus,host-resize,grip,reopen,two,remove,attach-twice,kill,close-stopped,"
               "web-process,move,hide,cpu,unload]\n";
        return 2;
    }
    auto reference = readPng(options.reference);
    if (!reference || reference->width != 817) {
        std::cerr << "error: cannot read the 817-pixel page reference " << options.reference << "\n";
        return 2;
    }
    if (!options.shots.empty()) {
        // The screenshots of this run only.
        std::error_code error;
        std::filesystem::create_directories(options.shots, error);
        for (const auto& entry : std::filesystem::directory_iterator(options.shots, error))
            if (entry.path().extension() == ".png")
                std::filesystem::remove(entry.path(), error);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::cerr << "error: no X display\n";
        return 1;
    }
    int status = 1;
    {
        std::unique_ptr<testsupport::ScopedWindowManager> manager;
        if (!options.windowManager.empty()) {
            manager = std::make_unique<testsupport::ScopedWindowManager>(options.windowManager);
            if (!manager->isRunning()) {
                std::cerr << "error: the window manager " << options.windowManager << " did not start\n";
                XCloseDisplay(display);
                return 1;
            }
        }
        // Only the case that holds a key until it repeats wants the repeat.
        const RepeatOff noRepeat(display);
        // GTK's own input method in every web view program (they inherit
        // this environment), whatever GTK would pick (IBus, once installed,
        // for every language): only the input method case starts IBus.
        ::setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        status = WindowTest(display, options, std::move(*reference)).run();
    }
    XCloseDisplay(display);
    return status;
}
