#include "FocusOrder.h"

#include "PageInput.h"
#include "PageLayout.h"
#include "PageProcesses.h"
#include "testsupport/WindowManager.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace vst3host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Where Decay's value editor shows its text, below the knob.
constexpr Point decayEditor{270, 290};

// The window manager started again after the case without one, stopped when
// the program ends, as the one it replaced.
std::unique_ptr<testsupport::ScopedWindowManager> restartedManager;

// The window manager this test started (openbox, a child of this process),
// 0 when another runs.
pid_t windowManagerProcess()
{
    for (const auto& p : listProcesses())
        if (p.parent == ::getpid() && p.name == "openbox")
            return p.pid;
    return 0;
}

// A strip of the host's own along the bottom of its plug-in window, over
// the view, as a host's toolbar in the window it gives a plug-in (Ardour's):
// a child window of the host's top-level that takes its clicks.
class HostToolbar
{
public:
    HostToolbar(Display* d, const HostWindow& window) : display(d)
    {
        const int screen = DefaultScreen(display);
        id = XCreateSimpleWindow(display, window.id(), 0, window.height() - height, width, height, 0,
                                 BlackPixel(display, screen), WhitePixel(display, screen));
        XSelectInput(display, id, ButtonPressMask | ButtonReleaseMask);
        XMapRaised(display, id);
        XFlush(display);
    }
    ~HostToolbar()
    {
        XDestroyWindow(display, id);
        XFlush(display);
    }
    HostToolbar(const HostToolbar&) = delete;
    HostToolbar& operator=(const HostToolbar&) = delete;

    static constexpr int width = 160;
    static constexpr int height = 24;
    Window id = 0;

private:
    Display* display;
};

// Whether a window manager runs: a client redirects the root's children's
// requests to itself.
bool windowManaged(Display* display)
{
    XWindowAttributes root{};
    return XGetWindowAttributes(display, DefaultRootWindow(display), &root) != 0 &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

class FocusCases
{
public:
    explicit FocusCases(PageUnderTest& p) : page(p), display(p.display), loop(p.loop), input(p.display, p.loop) {}

    void briefFocusAway();
    void clickOnTheHostsPart();
    void switchWhileTheHostHasTheKeyboard();
    void activatedWhileTheProgramIsStopped();
    void withoutAWindowManager();

    // The name dialog opened for the cases that type into its field, and
    // closed after them.
    bool openNameDialog();
    void closeNameDialog();

private:
    // Which process is stopped around a moment of the focus away.
    enum class Late { nothing, webProcess, program, windowManager };
    // The click back reached the X server this long after the focus went
    // away, or later: the page is then told that the focus left, as a
    // browser tells a page whose window lost the focus for that long, and
    // the moment away was no moment.
    static constexpr Time awayForAMoment = 40;
    // One attempt of briefFocusAway's row; false, with nothing checked, when
    // the X server (busy) took the click back later than awayForAMoment.
    bool briefFocusAwayOnce(bool toTheMixer, Late late, const char* typed, const std::string& what,
                            Steinberg::Vst::ParamID decay);
    // Whether X's input focus is in `window` (its own or a child's).
    bool focusIsIn(Window window) const;
    // Whether the page has the keyboard: X's focus in the plug-in's
    // window, not on the host's own windows there.
    bool pageHasTheKeyboard() const { return focusIsIn(page.window.id()) && !page.window.holdsKeyboard(); }
    // A click in the name field, then until the page has the keyboard.
    bool fieldTakesTheKeyboard(const std::string& what);
    // A click in the host's other window, until it has the keyboard and the
    // page has been told so.
    bool leaveForTheMixer(const std::string& what);
    // "Bz" typed as a user types; the key presses that reached each of the
    // host's windows.
    struct KeysTo
    {
        int window;
        int mixer;
    };
    KeysTo typeKeys();
    // The window manager's title bar of the plug-in's window, a point in
    // its middle (root coordinates); none without a frame.
    std::optional<Point> titleBar() const;
    // A click at (x, y) of the root: press and release sent together, or the
    // button held `hold`.
    void clickAt(Point root, milliseconds hold);
    // The host's window manager asked to activate `window`, as a pager does
    // (_NET_ACTIVE_WINDOW from a pager, with the server's time now).
    void activate(Window window);

    PageUnderTest& page;
    Display* display;
    HostRunLoop& loop;
    PageInput input;
};

bool FocusCases::focusIsIn(Window window) const { return vst3host::focusIsIn(display, window); }

bool FocusCases::openNameDialog()
{
    // A second try when the menu did not show (the window just taken out
    // of its frame, the page still placing it).
    bool open = page.openSaveAs();
    if (!open) {
        page.click(panel.x, panel.y, 1);
        loop.runFor(500ms);
        open = page.openSaveAs();
    }
    page.check(open, "the save menu's SAVE AS item opens the name dialog for the focus cases");
    if (!open)
        page.shot(capture(display, page.window.id()), "A-no-name-dialog");
    return open;
}

void FocusCases::closeNameDialog()
{
    if (!nameDialogShows(display, page.window.id()))
        return;
    page.click(fieldPoint.x, fieldPoint.y, 1);
    loop.runUntil([&] { return pageHasTheKeyboard(); }, 5s);
    page.press(XK_Escape);
    page.click(panel.x, panel.y, 1);
    loop.runFor(300ms);
}

bool FocusCases::fieldTakesTheKeyboard(const std::string& what)
{
    input.click(page.window.id(), fieldPoint);
    const bool taken = loop.runUntil([&] { return pageHasTheKeyboard(); }, 5s);
    if (!taken)
        page.check(false, what + ": a click in the name field gives the page the keyboard");
    loop.runFor(200ms);
    return taken;
}

bool FocusCases::leaveForTheMixer(const std::string& what)
{
    input.click(page.mixer.id(), inTheMixer);
    const bool left = loop.runUntil([&] { return page.mixer.holdsKeyboard() && focusIsIn(page.mixer.id()); }, 5s);
    if (!left)
        page.check(false, what + ": a click in the host's other window gives it the keyboard");
    // Longer than the page waits before it hears that the focus left.
    loop.runFor(300ms);
    return left;
}

FocusCases::KeysTo FocusCases::typeKeys()
{
    const KeysTo before{page.window.keyEvents(), page.mixer.keyEvents()};
    input.type({{'B'}, {'z'}}, 70ms);
    loop.runFor(200ms);
    return {page.window.keyEvents() - before.window, page.mixer.keyEvents() - before.mixer};
}

std::optional<Point> FocusCases::titleBar() const
{
    Window root = 0, frame = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, page.window.id(), &root, &frame, &children, &count) == 0)
        return std::nullopt;
    if (children != nullptr)
        XFree(children);
    int windowX = 0, windowY = 0, frameX = 0, frameY = 0;
    Window child = 0;
    XTranslateCoordinates(display, page.window.id(), root, 0, 0, &windowX, &windowY, &child);
    XTranslateCoordinates(display, frame, root, 0, 0, &frameX, &frameY, &child);
    if (frame == root || windowY - frameY < 8)
        return std::nullopt;
    return Point{windowX + page.window.width() / 2, (frameY + windowY) / 2};
}

void FocusCases::clickAt(Point root, milliseconds hold)
{
    XTestFakeMotionEvent(display, DefaultScreen(display), root.x, root.y, CurrentTime);
    XFlush(display);
    loop.runFor(100ms);
    if (hold == 0ms) {
        input.clickHere(1);
    } else {
        input.button(1, true);
        input.runUntil(Clock::now() + hold);
        input.button(1, false);
    }
}

void FocusCases::activate(Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager, as the user asked it
    event.xclient.data.l[1] = static_cast<long>(input.serverTimeNow());
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

void FocusCases::briefFocusAway()
{
    // Each click in an inactive plug-in window focuses the host's window
    // for a moment before the page takes the keyboard, and a host may take
    // it for a moment too: told of it, the page's field loses its focus,
    // and a knob's value editor closes.
    // The page or the program late, as on a busy machine: stopped from
    // before the focus goes until 200 ms after the click back, longer than
    // the page waits before it hears that the focus left.
    struct Row
    {
        bool toTheMixer;
        Late late;
        const char* typed;
        const char* how;
    };
    const Row rows[] = {
        {false, Late::nothing, "42", "on the host's own window"},
        {true, Late::nothing, "47", "on the host's other window"},
        {true, Late::webProcess, "52", "on the host's other window, the page late"},
        {true, Late::program, "57", "on the host's other window, the web view program late"},
        {true, Late::windowManager, "62", "on the host's other window, the window manager late"},
    };
    const auto decay = page.instance.parameterId("Decay");
    page.check(decay.has_value(), "the controller has a parameter Decay");
    if (!decay)
        return;
    for (const auto& row : rows) {
        const std::string what =
            std::string("Decay's value editor open, X's focus 5 ms ") + row.how + ", then a click back into the editor";
        std::cout << "  " << what << std::endl;
        bool made = false;
        for (int attempt = 0; attempt < 3 && !made; ++attempt)
            made = briefFocusAwayOnce(row.toTheMixer, row.late, row.typed, what, *decay);
        if (!made)
            std::cout << "    note: not checked, the X server took the click back later than " << awayForAMoment
                      << " ms after the focus went, each of 3 times (a busy machine)" << std::endl;
    }
}

bool FocusCases::briefFocusAwayOnce(bool toTheMixer, Late late, const char* typed, const std::string& what,
                                    Steinberg::Vst::ParamID decay)
{
    page.instance.setParameter("Decay", 0.3);
    loop.runFor(600ms);
    page.click(decayKnob.x, decayKnob.y, 3);
    const bool open = loop.runUntil([&] { return pageHasTheKeyboard(); }, 5s);
    page.check(open, what + ": a right-click on Decay gives the page the keyboard");
    loop.runFor(400ms);
    input.pointTo(page.window.id(), decayEditor);
    loop.runFor(100ms);
    const Window away = toTheMixer ? page.mixer.id() : page.window.id();
    StoppedPage stopped;
    if (late == Late::webProcess)
        stopped.stop(page.webProcesses());
    else if (late == Late::program)
        stopped.stop(page.webViewPrograms);
    else if (late == Late::windowManager)
        stopped.stop({windowManagerProcess()});
    const int requests = page.window.focusRequests();
    XSetInputFocus(display, away, RevertToParent, CurrentTime);
    const Time awayServerTime = input.serverTimeNow();
    const auto awayAt = Clock::now();
    input.runUntil(awayAt + 5ms);
    const auto clickedAt = Clock::now();
    input.clickHere(1);
    // No earlier than the server took the click: made after it.
    const Time clickServerTime = input.serverTimeNow();
    // The window manager asks the host's window to take the focus for the
    // click (WM_TAKE_FOCUS, which the host answers 30 ms later); what was
    // stopped goes on 200 ms after the focus went. A window manager late
    // (stopped, or starved on busy cores) holds the click in its grab
    // until it has acted on it: meanwhile the focus stays where it went.
    while ((page.window.focusRequests() == requests || stopped.stoppedAny()) && Clock::now() < awayAt + 2s) {
        if (stopped.stoppedAny() && Clock::now() >= awayAt + 200ms)
            stopped.resume();
        loop.runFor(1ms);
    }
    stopped.resume();
    if (page.window.focusRequests() > requests)
        std::cout << "    the window manager asked the host to take the focus "
                  << std::chrono::duration_cast<milliseconds>(page.window.lastFocusRequest() - clickedAt).count()
                  << " ms after the click" << std::endl;
    const bool back = loop.runUntil([&] { return pageHasTheKeyboard(); }, 5s);
    loop.runFor(300ms);
    const auto closeTheEditor = [&] {
        page.press(XK_Escape);
        page.click(panel.x, panel.y, 1);
        loop.runFor(300ms);
    };
    const auto serverGap = static_cast<Time>(static_cast<std::uint32_t>(clickServerTime - awayServerTime));
    if (awayServerTime == CurrentTime || clickServerTime == CurrentTime || serverGap > awayForAMoment) {
        std::cout << "    the X server took the click back " << serverGap
                  << " ms after the focus went, not within a moment: again" << std::endl;
        closeTheEditor();
        return false;
    }
    const int edits = page.host.editCount();
    // The text after the caret, then all of it, deleted, and the value
    // typed.
    std::vector<Stroke> strokes{{XK_End}};
    for (int i = 0; i < 6; ++i)
        strokes.push_back({XK_BackSpace});
    input.type(strokes + strokesOf(typed), 60ms);
    page.press(XK_Return);
    const double value = std::stod(typed) / 100.0;
    const bool set = loop.runUntil(
        [&] {
            const auto last = page.host.lastEdit(decay);
            return page.host.editCount() > edits && last.has_value() && std::abs(*last - value) < 1e-4;
        },
        5s);
    const auto last = page.host.lastEdit(decay);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", last.value_or(-1.0));
    page.check(back && set, what + ": the editor stays open, and the host gets " + typed +
                                " % typed into it (its last edit " + text +
                                (back ? "" : "; the page did not get the keyboard back") + ")");
    closeTheEditor();
    return true;
}

void FocusCases::clickOnTheHostsPart()
{
    // The name field has the keyboard; the user works in the host's other
    // window, then brings the plug-in's window back with a click on the
    // host's part of it, and types: the click is the host's, and so are
    // the keys, however short the click.
    struct Row
    {
        bool titleBar;
        milliseconds hold;
        bool late;
        const char* how;
    };
    const Row rows[] = {
        {false, 0ms, false, "a tap (press and release together) on the host's toolbar in the window"},
        {false, 0ms, true, "a tap on the host's toolbar in the window, the web view program late"},
        {false, 80ms, false, "a click held 80 ms on the host's toolbar in the window"},
        {true, 0ms, false, "a tap on the window's title bar"},
        {true, 80ms, false, "a click held 80 ms on the window's title bar"},
    };
    constexpr int tries = 3;
    for (const auto& row : rows) {
        const std::string what = std::string("the window brought back by ") + row.how;
        std::cout << "  " << what << std::endl;
        int kept = 0;
        std::string counts;
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (!fieldTakesTheKeyboard(what) || !leaveForTheMixer(what))
                return;
            std::optional<HostToolbar> toolbar;
            std::optional<Point> at;
            if (row.titleBar) {
                at = titleBar();
            } else {
                toolbar.emplace(display, page.window);
                loop.runFor(100ms);
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates(display, toolbar->id, DefaultRootWindow(display), HostToolbar::width / 2,
                                      HostToolbar::height / 2, &x, &y, &child);
                at = Point{x, y};
            }
            if (!at) {
                page.check(false, what + ": the window has a title bar");
                return;
            }
            // The program late, as one busy drawing the page is: it sees
            // the window's focus once the click is over.
            StoppedPage program;
            if (row.late)
                program.stop(page.webViewPrograms);
            clickAt(*at, row.hold);
            if (row.late) {
                loop.runFor(150ms);
                program.resume();
            }
            const bool back = loop.runUntil([&] { return focusIsIn(page.window.id()); }, 5s);
            // The host answers the window manager 30 ms late; the page has
            // had time to do wrong.
            loop.runFor(500ms);
            const auto keys = typeKeys();
            const bool hosts = back && page.window.holdsKeyboard() && keys.window >= 2 && keys.mixer == 0;
            kept += hosts ? 1 : 0;
            counts += (attempt == 0 ? "" : ", ") + std::to_string(keys.window) + (back ? "" : " (not activated)");
        }
        page.check(kept == tries, what + ": the keys typed then reach the host, in " + std::to_string(kept) + " of " +
                                      std::to_string(tries) + " (key presses on its window: " + counts + ")");
    }
}

void FocusCases::switchWhileTheHostHasTheKeyboard()
{
    // The host took the keyboard from the page (the user clicked the
    // window's title bar); the user switches to the other window and back
    // with a pager: the page, which did not have the keyboard as the user
    // left, does not take it.
    const std::string what =
        "the other window and the plug-in's activated with a pager while the host has the keyboard";
    std::cout << "  " << what << std::endl;
    if (!fieldTakesTheKeyboard(what) || !leaveForTheMixer(what))
        return;
    const auto at = titleBar();
    if (!at) {
        page.check(false, what + ": the window has a title bar");
        return;
    }
    clickAt(*at, 80ms);
    loop.runUntil([&] { return focusIsIn(page.window.id()); }, 5s);
    loop.runFor(500ms);
    if (!page.window.holdsKeyboard())
        page.check(false, what + ": a click on the title bar gives the host the keyboard");
    const auto go = [&](const HostWindow& to) {
        activate(to.id());
        const bool there = loop.runUntil([&] { return focusIsIn(to.id()); }, 5s);
        loop.runFor(500ms);
        return there;
    };
    const bool away = go(page.mixer);
    const bool back = go(page.window);
    const auto keys = typeKeys();
    page.check(away && back && page.window.holdsKeyboard() && keys.window >= 2 && keys.mixer == 0,
               what + ": the keys typed then reach the host (key presses on its window: " +
                   std::to_string(keys.window) + ", on the other: " + std::to_string(keys.mixer) +
                   (away && back ? "" : "; the window manager did not switch") + ")");
}

void FocusCases::activatedWhileTheProgramIsStopped()
{
    // The name field has the keyboard; the user clicks the other window,
    // then activates the plug-in's window and (in the first row) the other
    // one again, while the web view program is stopped. When it goes on,
    // it acts on what it missed: the plug-in's window's activation, which
    // is over in the first row.
    struct Row
    {
        bool awayAgain;
        const char* how;
    };
    const Row rows[] = {
        {true, "the plug-in's window activated, then the other again"},
        {false, "the plug-in's window activated"},
    };
    for (const auto& row : rows) {
        const std::string what = std::string(row.how) + " while the web view program is stopped";
        std::cout << "  " << what << std::endl;
        if (!fieldTakesTheKeyboard(what) || !leaveForTheMixer(what))
            return;
        StoppedPage program;
        const auto stoppedAt = Clock::now();
        if (!program.stop(page.webViewPrograms))
            page.check(false, what + ": the window has a web view program to stop");
        activate(page.window.id());
        bool switched = loop.runUntil([&] { return page.window.holdsKeyboard(); }, 5s);
        loop.runFor(200ms);
        if (row.awayAgain) {
            activate(page.mixer.id());
            switched = loop.runUntil([&] { return page.mixer.holdsKeyboard(); }, 5s) && switched;
        }
        input.runUntil(stoppedAt + 800ms);
        program.resume();
        loop.runFor(1000ms);
        const auto keys = typeKeys();
        const std::string counts = " (key presses on the plug-in's window: " + std::to_string(keys.window) +
                                   ", on the other: " + std::to_string(keys.mixer) +
                                   (switched ? "" : "; the window manager did not switch in time") + ")";
        if (row.awayAgain)
            page.check(switched && focusIsIn(page.mixer.id()) && keys.mixer >= 2 && keys.window == 0,
                       what + ": the other window keeps the keyboard once the program goes on" + counts);
        else
            page.check(switched && pageHasTheKeyboard() && keys.mixer == 0 && keys.window == 0,
                       what + ": the page takes the keyboard back once the program goes on" + counts);
    }
}

void FocusCases::withoutAWindowManager()
{
    const std::string what = "without a window manager";
    std::cout << "  " << what << std::endl;
    // The test's own window manager, stopped for the case.
    const pid_t manager = windowManagerProcess();
    if (manager == 0) {
        std::cout << "    skipped: the window manager is not one this test started\n";
        return;
    }
    ::kill(manager, SIGTERM);
    const bool gone = loop.runUntil([&] { return !windowManaged(display); }, 10s);
    page.check(gone, what + ": the window manager stops");
    if (!gone)
        return;
    // As an X server starts: the keys go to the window under the pointer.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    loop.runFor(1000ms);

    if (openNameDialog() && fieldTakesTheKeyboard(what)) {
        const auto inPage = typeKeys();
        page.check(inPage.window == 0 && inPage.mixer == 0,
                   what + ": the keys typed into the field reach no window of the host's (" +
                       std::to_string(inPage.window + inPage.mixer) + ")");
        input.click(page.mixer.id(), inTheMixer);
        loop.runFor(500ms);
        const auto inMixer = typeKeys();
        page.check(inMixer.mixer >= 2 && inMixer.window == 0,
                   what + ": after a click in the host's other window, the keys typed reach it (key presses on it: " +
                       std::to_string(inMixer.mixer) + ")");
        if (fieldTakesTheKeyboard(what)) {
            page.close("with the page's field holding the keyboard, without a window manager");
            input.pointTo(page.mixer.id(), inTheMixer);
            loop.runFor(500ms);
            Window focus = None;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            const auto afterClose = typeKeys();
            page.check(focus != None && afterClose.mixer >= 2,
                       what +
                           ": once the window is closed, the keys typed over the host's other window reach it "
                           "(key presses on it: " +
                           std::to_string(afterClose.mixer) + (focus == None ? "; X's focus is on no window" : "") +
                           ")");
        }
    }

    // A window manager again for what follows, and the window open.
    restartedManager = std::make_unique<testsupport::ScopedWindowManager>("openbox");
    page.check(restartedManager->isRunning(), what + ": the window manager starts again");
    if (!page.window.isOpen() && page.open())
        page.waitForPage("opened again under a window manager");
    else
        closeNameDialog();
}

} // namespace

void keepTheKeyboardWhereTheUserPutIt(PageUnderTest& page)
{
    FocusCases cases(page);
    cases.briefFocusAway();
    if (cases.openNameDialog()) {
        cases.clickOnTheHostsPart();
        cases.switchWhileTheHostHasTheKeyboard();
        cases.activatedWhileTheProgramIsStopped();
        cases.closeNameDialog();
    }
    cases.withoutAWindowManager();
}

} // namespace vst3host
