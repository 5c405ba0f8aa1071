// vst3_window_host: opens the plug-in's window the way a host does and puts
// it through what hosts and users do to it.
//
//   vst3_window_host <bundle.vst3> --reference page-817.png
//                    [--window-manager openbox] [--shots folder]
//                    [--steps keys,host-resize,grip,reopen,two,remove,
//                             attach-twice,kill,web-process,move,hide,cpu,
//                             unload]
//
// The bundle is loaded through its VST3 entry points; each instance
// processes silence on an audio thread of its own in real time while its
// view is attached to a top-level X window of this program, under a window
// manager (started here when one is named, and stopped at the end). Xlib's
// default error handler stays in force: any X request of the plug-in or of
// this program that the server refuses ends the process with the error.
//
// In one run, each step checked by what the screen shows and by the
// processes that run: the page is drawn; a resize from the host; a resize
// from the page's grip (through the frame's resizeView); close and reopen
// ten times at different points of the page's loading, no web view program
// left after each close; two instances at once; one of the two views
// removed, whatever run loop objects the host hands out, while the other
// goes on following the host; one view attached twice without removed()
// in between, then every view removed, no handler of the plug-in left on
// the host's run loops; keys typed into the page after a click in
// another window of the host; the web view program killed while the window
// is open, then the window resized, closed and reopened; the page's browser
// engine process killed, shown and hidden; the window moved while its page
// loads; the window withdrawn and minimised, the page's processes then
// using no CPU, and shown again; last, the module unloaded while a handler
// of the host's, set over the plug-in's while a view was open, passes X
// errors on to it, and an X error of the host's then handled. It prints the
// CPU and memory the page's processes use, also while noise plays, and
// exits with 1 when a check fails.

#include "HostRunLoop.h"
#include "HostWindow.h"
#include "PageProcesses.h"
#include "Vst3Plugin.h"
#include "WindowPixels.h"
#include "testsupport/WindowManager.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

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
    // the slot's page processes used meanwhile, and their sum.
    void reportCost(const Slot& slot, std::chrono::milliseconds during, const std::string& what);
    // The CPU the slot's page processes use while `during` runs the loop, in
    // percent of one core.
    double cpuPercent(const Slot& slot, std::chrono::milliseconds during);
    // Waits until the slot's page processes use (nearly) no CPU.
    bool cpuStops(const Slot& slot, double& lastPercent);

    void openAndDraw();
    void typeIntoThePage();
    void resizeFromHost();
    void resizeFromGrip();
    void closeAndReopen();
    void twoInstances();
    void removeTheOtherView();
    void attachOneViewTwice();
    void killTheProgram();
    void killTheWebProcess();
    void costWithSignal();
    void moveWhileLoading();
    void hideAndMinimise();
    void unloadUnderAPassingHandler();
    void closeAll();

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

// The pixels of two pictures of one size that differ by more than 48 in a
// channel.
int differingPixels(const Image& one, const Image& other)
{
    if (one.width != other.width || one.height != other.height || one.width == 0)
        return -1;
    int count = 0;
    for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(one.at(x, y)[c] - other.at(x, y)[c]) > 48) {
                    ++count;
                    break;
                }
    return count;
}

Image WindowTest::setDecay(Slot& slot, double value)
{
    slot.instance->setParameter("Decay", value);
    Image last = decayKnob(slot);
    auto stillSince = Clock::now();
    loop->runUntil(
        [&] {
            loop->runFor(100ms);
            const auto now = decayKnob(slot);
            if (differingPixels(now, last) != 0) {
                last = now;
                stillSince = Clock::now();
            }
            return Clock::now() - stillSince > 500ms;
        },
        5s);
    return last;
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

void WindowTest::reportCost(const Slot& slot, std::chrono::milliseconds during, const std::string& what)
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
    print("all", total, memoryOf(processes));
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
    reportCost(a, 3000ms, "window shown, silence");
}

void WindowTest::typeIntoThePage()
{
    std::cout << "the keyboard in the page\n";
    // The plug-in keeps programs in the user's configuration folder
    // (~/.config); the test runs with a home of its own.
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        std::cout << "  skipped: HOME is not set\n";
        return;
    }
    const auto programs = std::filesystem::path(home) / ".config" / "Quorrel";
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
    // The dialog is open once its red Save button shows.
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
        10s);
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

void WindowTest::resizeFromHost()
{
    std::cout << "resize from the host\n";
    const auto applied = a.window->resizeFromHost(1000, 600);
    check(applied.right - applied.left == 817 && applied.bottom - applied.top == 322,
          "checkSizeConstraint keeps the window's one size, 817 x 322");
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
    if (open(a, HostWindow::Order::sizeThenAttach))
        waitForPage(a, "after ten closes");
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
               std::to_string(a.window->width()) + " x " + std::to_string(a.window->height()) + ", noise playing");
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
    const std::pair<const char*, void (WindowTest::*)()> steps[] = {
        {"keys", &WindowTest::typeIntoThePage},
        {"host-resize", &WindowTest::resizeFromHost},
        {"grip", &WindowTest::resizeFromGrip},
        {"reopen", &WindowTest::closeAndReopen},
        {"two", &WindowTest::twoInstances},
        {"remove", &WindowTest::removeTheOtherView},
        {"attach-twice", &WindowTest::attachOneViewTwice},
        {"kill", &WindowTest::killTheProgram},
        {"web-process", &WindowTest::killTheWebProcess},
        {"move", &WindowTest::moveWhileLoading},
        {"hide", &WindowTest::hideAndMinimise},
        {"cpu", &WindowTest::costWithSignal},
        {"unload", &WindowTest::unloadUnderAPassingHandler}, // last: the module goes
    };
    for (const auto& [name, step] : steps)
        if (failures == 0 && (options.steps.empty() || options.steps.count(name) != 0))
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
               "[--shots folder] [--steps keys,host-resize,grip,reopen,two,remove,attach-twice,kill,web-process,move,"
               "hide,cpu,unload]\n";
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
        status = WindowTest(display, options, std::move(*reference)).run();
    }
    XCloseDisplay(display);
    return status;
}
