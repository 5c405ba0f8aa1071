#include "KeyOrder.h"

#include "KeyboardSettings.h"
#include "PageInput.h"
#include "PageLayout.h"
#include "PageProcesses.h"
#include "ProgramFiles.h"
#include "WindowPixels.h"

#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

namespace vst3host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the web view program prints when it forgets input it held for the
// page.
constexpr const char* droppedLine = "keys and pointer events dropped";

// The X server's time at `when`, as Xvfb keeps it: milliseconds of the
// monotonic clock (the steady clock's), in 32 bits.
Time serverTime(Clock::time_point when)
{
    const auto count = std::chrono::duration_cast<milliseconds>(when.time_since_epoch()).count();
    return static_cast<Time>(static_cast<std::uint64_t>(count) & 0xFFFFFFFFu);
}

// The key window of a host's top-level window: its input-only child.
Window keyWindowOf(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.c_class == InputOnly)
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// What the X server does to a host's top-level window and the windows in it
// (the plug-in's socket, the page's window), each with the server's time:
// the focus changes (the X Input extension's focus events) and the changes
// of the properties of the windows in it, which the page's program makes as
// it takes a click (GTK marks the user's time, the program reads the
// server's). On a connection of its own: the host's loop reads none of it.
class FocusChanges
{
public:
    FocusChanges(Display* hostDisplay, Window w, Window k)
        : own(XOpenDisplay(DisplayString(hostDisplay))), window(w), keyWindow(k)
    {
        int event = 0, error = 0;
        int major = 2, minor = 0;
        if (own == nullptr || !XQueryExtension(own, "XInputExtension", &opcode, &event, &error) ||
            XIQueryVersion(own, &major, &minor) != Success) {
            opcode = -1;
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_FocusIn);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        std::vector<Window> windows{window};
        for (std::size_t i = 0; i < windows.size(); ++i) {
            XISelectEvents(own, windows[i], &mask, 1);
            if (windows[i] != window && windows[i] != keyWindow)
                XSelectInput(own, windows[i], PropertyChangeMask);
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(own, windows[i], &root, &parent, &children, &count) != 0 && children != nullptr) {
                windows.insert(windows.end(), children, children + count);
                XFree(children);
            }
        }
        userTime = XInternAtom(own, "_NET_WM_USER_TIME", False);
        XSync(own, False);
    }
    ~FocusChanges()
    {
        if (own != nullptr)
            XCloseDisplay(own);
    }
    FocusChanges(const FocusChanges&) = delete;
    FocusChanges& operator=(const FocusChanges&) = delete;

    bool watching() const { return opcode >= 0; }
    // Reads the changes that came so far.
    void read()
    {
        while (XPending(own) > 0) {
            XEvent event;
            XNextEvent(own, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == userTime && !userMarked)
                userMarked = event.xproperty.time;
            else if (event.type == PropertyNotify && !pageProperty)
                pageProperty = event.xproperty.time;
            if (event.type != GenericEvent || event.xcookie.extension != opcode || !XGetEventData(own, &event.xcookie))
                continue;
            const auto* focus = static_cast<const XIFocusInEvent*>(event.xcookie.data);
            // The window that takes the focus itself: not one on its way
            // there, nor one that holds the pointer inside the window that
            // takes it.
            const bool taken = focus->detail == XINotifyAncestor || focus->detail == XINotifyNonlinear;
            if (event.xcookie.evtype == XI_FocusIn && taken) {
                if (focus->event == window && !hostWindow)
                    hostWindow = focus->time;
                else if (focus->event != window && focus->event != keyWindow && !page)
                    page = focus->time;
            }
            XFreeEventData(own, &event.xcookie);
        }
    }
    // Forgets the changes read so far.
    void clear()
    {
        hostWindow.reset();
        page.reset();
        userMarked.reset();
        pageProperty.reset();
    }
    // The first change read since `clear` that focused the host's window
    // itself (the window manager's), and the first that focused a window in
    // it other than the host's key window (the page's), with its time.
    std::optional<Time> hostWindowFocused() const { return hostWindow; }
    std::optional<Time> pageFocused() const { return page; }
    // The first change read since `clear` of GTK's mark of the user's time
    // (_NET_WM_USER_TIME) on a window in the host's window, and the first of
    // another property there (the program's own), but on the host's key
    // window.
    std::optional<Time> userTimeMarked() const { return userMarked; }
    std::optional<Time> pagePropertyChanged() const { return pageProperty; }

private:
    Display* own;
    Window window;
    Window keyWindow;
    int opcode = -1;
    std::optional<Time> hostWindow;
    std::optional<Time> page;
    std::optional<Time> userMarked;
    std::optional<Time> pageProperty;
    Atom userTime = 0;
};

std::string percentText(double normalised)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", normalised * 100.0);
    return text;
}

// The cases, each with checks of its own and then those of caseEnds; the
// user's keys and clicks go through XTest to whatever window X gives them.
class KeyCases
{
public:
    explicit KeyCases(PageUnderTest& p) : page(p), display(p.display), loop(p.loop), input(p.display, p.loop) {}

    void lateNames();
    void lateValues();
    void focusAfterEachClick();
    void deadKeys();
    void composedAndHeldKeys();
    void keysWhileThePageReloads();

private:
    // SIGSTOP to the page's web process (a page that takes nothing for a
    // while); SIGCONT.
    bool stopPage() { return stopped.stop(page.webProcesses()); }
    void resumePage() { stopped.resume(); }

    bool fieldShowsText() const { return nameFieldShowsText(display, page.window.id()); }
    bool nameDialogShows() const { return vst3host::nameDialogShows(display, page.window.id()); }
    int hostKeys() const { return page.window.keyEvents() + page.mixer.keyEvents(); }
    // Whether the X server's time (of its events and focus changes) is the
    // steady clock's in milliseconds, as Xvfb keeps it (CLOCK_MONOTONIC).
    bool serverClockIsSteady();
    Window focusNow() const;

    // A name typed into a fresh name dialog, the pointer resting on Save,
    // and Save clicked as the keys end (`every` after the last went down);
    // `before(i)` is called before key i, `afterSave` right after the click.
    // Gives the name of the program file saved ("" for none) and removes it.
    std::string saveName(const std::vector<Stroke>& strokes, milliseconds every,
                         const std::function<void(std::size_t)>& before = {},
                         const std::function<void()>& afterSave = {});
    // saveName with the page's web process stopped for 0.5 s from the first
    // key on, so that the keys and the click wait for the page, however
    // quick the machine.
    std::string saveNameWhileLate(const std::vector<Stroke>& strokes, milliseconds every);
    // A value typed into Decay's value editor right after the right-click
    // that opens it, Enter right after the last digit and a click on the
    // panel 30 ms later (it ends an edit not yet confirmed);
    // `afterRightClick` and `afterClick` run at those points. Whether the
    // host received `text` (in percent) within 5 s of the click; `took`
    // gives the time from Enter, `received` the host's last value.
    bool enterValue(const std::string& text, const std::function<void()>& afterRightClick,
                    const std::function<void()>& afterClick, Clock::duration* took = nullptr,
                    std::optional<double>* received = nullptr);
    // Where a case starts: the end of the web view program's stderr, and
    // the keys that reached the host so far.
    struct CaseStart
    {
        std::size_t output;
        int hostKeys;
    };
    CaseStart caseStarts() const { return {page.errors.lineCount(), hostKeys()}; }
    // After a case: no key of it reached the host; a right-click on Decay,
    // a value and Enter then reach the host within 2.5 s of Enter; and,
    // when the page lived all along (its web process never ended), the web
    // view program dropped none of the input it held for the page.
    void caseEnds(const std::string& after, const CaseStart& start, bool pageLived = true);
    // Lets the stopped page go on once `length` has passed since
    // `stoppedAt`, the host's loop running meanwhile.
    void resumeAt(Clock::time_point stoppedAt, milliseconds length);

    PageUnderTest& page;
    Display* display;
    HostRunLoop& loop;
    PageInput input;
    // A page stopped is never left so.
    StoppedPage stopped;
    int edits = 0; // values entered after the cases so far
};

Window KeyCases::focusNow() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

bool KeyCases::serverClockIsSteady()
{
    bool steady = true;
    for (int i = 0; i < 5 && steady; ++i) {
        const auto before = serverTime(Clock::now());
        const Time stamped = input.serverTimeNow();
        const auto after = serverTime(Clock::now());
        steady = stamped != CurrentTime && stamped - before <= after - before;
    }
    return steady;
}

void KeyCases::resumeAt(Clock::time_point stoppedAt, milliseconds length)
{
    input.runUntil(stoppedAt + length);
    resumePage();
}

std::string KeyCases::saveName(const std::vector<Stroke>& strokes, milliseconds every,
                               const std::function<void(std::size_t)>& before, const std::function<void()>& afterSave)
{
    const auto folder = page.programs;
    const auto existing = programFiles(folder);
    if (!page.openSaveAs()) {
        page.check(false, "the save menu's SAVE AS item opens the name dialog");
        return "";
    }
    // A click into the field once the dialog shows; the keys once the
    // page has the keyboard. The field emptied: its name selected and
    // deleted.
    input.click(page.window.id(), fieldPoint);
    loop.runFor(200ms);
    loop.runUntil([&] { return !page.window.holdsKeyboard(); }, 5s);
    input.type({{XK_a, {XK_Control_L}}, {XK_BackSpace}}, 60ms);
    loop.runUntil([&] { return !fieldShowsText(); }, 10s);
    input.pointTo(page.window.id(), saveButton);
    loop.runFor(100ms);

    input.type(strokes, every, before);
    input.clickHere();
    if (afterSave)
        afterSave();
    std::filesystem::path saved;
    loop.runUntil([&] { return !(saved = newProgramFile(folder, existing)).empty(); }, 10s);
    // A dialog left open (nothing saved) is closed.
    if (saved.empty() && nameDialogShows()) {
        input.type({{XK_Escape}}, 60ms);
        input.click(page.window.id(), panel);
    }
    loop.runFor(400ms);
    if (saved.empty())
        return "";
    std::error_code error;
    std::filesystem::remove(saved, error);
    return saved.stem().string();
}

std::string KeyCases::saveNameWhileLate(const std::vector<Stroke>& strokes, milliseconds every)
{
    Clock::time_point stoppedAt;
    bool wasStopped = false;
    const auto saved = saveName(
        strokes, every,
        [&](std::size_t i) {
            if (i == 0) {
                wasStopped = stopPage();
                stoppedAt = Clock::now();
            }
        },
        [&] { resumeAt(stoppedAt, 500ms); });
    page.check(wasStopped, "the page has a web process to stop");
    return saved;
}

bool KeyCases::enterValue(const std::string& text, const std::function<void()>& afterRightClick,
                          const std::function<void()>& afterClick, Clock::duration* took,
                          std::optional<double>* received)
{
    const auto decay = page.instance.parameterId("Decay");
    if (!decay)
        return false;
    const double normalised = std::stod(text) / 100.0;
    input.pointTo(page.window.id(), decayKnob);
    loop.runFor(100ms);
    const auto knobAndValue = [&] { return decayKnobAndValuePicture(display, page.window.id()); };
    const Image closed = stillPicture(loop, knobAndValue);
    input.clickHere(3);
    if (afterRightClick)
        afterRightClick();
    loop.runFor(60ms);
    // A page that goes on shows the editor: the digits go once it shows,
    // as a user looks before typing. The window manager's grab that the
    // right-click goes through, starved on a busy machine, hands the click
    // on late; a digit typed before then reaches the page before the click,
    // with no editor to take it.
    if (!afterRightClick)
        loop.runUntil([&] { return differingPixels(knobAndValue(), closed) > 20; }, 5s);
    loop.runUntil([&] { return !page.window.holdsKeyboard(); }, 5s);
    input.type(strokesOf(text), 60ms);
    const auto entered = input.strike(XK_Return, 30ms);
    loop.runFor(30ms);
    input.pointTo(page.window.id(), panel);
    input.clickHere();
    if (afterClick)
        afterClick();
    const bool reached = loop.runUntil(
        [&] {
            const auto last = page.host.lastEdit(*decay);
            return last.has_value() && std::abs(*last - normalised) < 1e-4;
        },
        5s);
    if (took != nullptr)
        *took = Clock::now() - entered;
    if (received != nullptr)
        *received = page.host.lastEdit(*decay);
    loop.runFor(400ms);
    return reached;
}

void KeyCases::caseEnds(const std::string& after, const CaseStart& start, bool pageLived)
{
    const int keys = hostKeys() - start.hostKeys;
    page.check(keys == 0, after + ": no key reached the host (" + std::to_string(keys) + ")");
    // A value of its own each time: 21.5, 22.5 and so on.
    const std::string text = std::to_string(21 + edits++ % 20) + ".5";
    Clock::duration took{};
    const bool reached = enterValue(text, {}, {}, &took);
    std::cout << "    " << after << ": the next edit took effect " << millisecondsText(took) << " after Enter\n";
    // Nothing releases held input by a clock: input left waiting after a case
    // waits for good. A page on two busy cores takes well under a second;
    // two and a half tell a slow page from held input, or from an answer of
    // the page lost and asked for again a second later.
    page.check(reached && took < 2500ms, after + ": a right-click on Decay, " + text +
                                             " and Enter then reach the host within 2.5 s (" +
                                             (reached ? millisecondsText(took) : std::string("not within 5 s")) + ")");
    const auto dropped = page.errors.linesWith(droppedLine, start.output);
    for (const auto& line : dropped)
        std::cout << "    the web view program said: " << line << "\n";
    if (pageLived)
        page.check(dropped.empty(), after + ": the web view program drops no input held for the page (" +
                                        std::to_string(dropped.size()) + " lines)");
}

void KeyCases::lateNames()
{
    // A name typed and Save clicked 30 ms after its last key; the page's
    // web process stopped just before the third key from the end, so that
    // the click comes while the page still has keys to take (0.2 s into
    // the stop: the longer stops keep it waiting more than 3 s), and the
    // page let go again once the stop's time is over. Whatever the stop,
    // the page takes the keys before the click: the whole name is saved.
    const std::pair<const char*, milliseconds> stops[] = {
        {"pausedhalf", 500ms}, {"pausedone", 1000ms}, {"pausedthree5", 3500ms}, {"pausedten", 10000ms}};
    for (const auto& [name, length] : stops) {
        const auto start = caseStarts();
        const auto strokes = strokesOf(name);
        const std::string stop = secondsText(length);
        Clock::time_point stoppedAt;
        bool wasStopped = false;
        const auto saved = saveName(
            strokes, 60ms,
            [&](std::size_t i) {
                if (i + 3 == strokes.size()) {
                    wasStopped = stopPage();
                    stoppedAt = Clock::now();
                }
            },
            [&] { resumeAt(stoppedAt, length); });
        const std::string what = "the page's web process stopped for " + stop + " while \"" + name + "\" is typed";
        page.check(wasStopped, what + ": the page has a web process to stop");
        page.check(saved == name,
                   what + ", Save clicked 30 ms after the last key: the whole name is saved (\"" + saved + "\")");
        caseEnds("after a stop of " + stop + " while a name was typed", start);
    }
}

void KeyCases::lateValues()
{
    // The page's web process stopped right after the right-click that opens
    // Decay's value editor, the value typed at once and Enter pressed; the
    // page let go again once the stop's time is over. It must take the
    // click, then the digits, then Enter: the host receives the whole value.
    const std::pair<const char*, milliseconds> stops[] = {{"63.5", 1000ms}, {"61.5", 3500ms}, {"62.5", 10000ms}};
    for (const auto& [text, length] : stops) {
        const auto start = caseStarts();
        const std::string stop = secondsText(length);
        Clock::time_point stoppedAt;
        bool wasStopped = false;
        std::optional<double> received;
        const bool reached = enterValue(
            text,
            [&] {
                wasStopped = stopPage();
                stoppedAt = Clock::now();
            },
            [&] { resumeAt(stoppedAt, length); }, nullptr, &received);
        const std::string what = "the page's web process stopped for " + stop + " after the right-click on Decay";
        page.check(wasStopped, what + ": the page has a web process to stop");
        page.check(reached, what + ": " + text + " typed and Enter reach the host whole (it holds " +
                                (received ? percentText(*received) : std::string("nothing")) + ")");
        caseEnds("after a stop of " + stop + " while a value was typed", start);
    }
}

void KeyCases::focusAfterEachClick()
{
    // The user works in the host's other window, then clicks into the
    // page's name field and types at once, twenty times. For each click the
    // window manager focuses the host's window and asks the host to take
    // the keyboard, and a GTK 2 host answers 30 ms later with the click's
    // time (as HostWindow does). The X server takes a focus change whose
    // time is not earlier than the last one's, so that answer wins over a
    // page that took the keyboard within the click's own millisecond, as a
    // quick machine often makes it. The test makes the tie on purpose: the
    // host answers as if the click had come in the millisecond of the
    // page's focus. That is the latest a click the page answered at once
    // can have, unless the page took the keyboard more than 1 ms after it
    // first saw the click: then the answer has the millisecond 1 ms after
    // that sight, one later than any click the page saw can have. The test
    // reads from the server the time of the page's focus and of the first
    // change the page's program made to its window after the click (GTK
    // marks the user's time there as it takes the click, and the program
    // reads the server's time there): the sight. A page that takes the
    // keyboard sooner than 2 ms past the click's coming then ties with the
    // answer and loses the keyboard, whatever the time between the window
    // manager's focus and the click's coming. The page must hold the
    // keyboard after every answer: no key reaches the host, and the name
    // typed over the twenty clicks is saved whole.
    const auto start = caseStarts();
    const bool clockKnown = serverClockIsSteady();
    page.check(clockKnown, "the X server's time is the steady clock's in milliseconds (so the test knows the "
                           "millisecond of a click it sends)");
    if (!clockKnown)
        return;
    const auto existing = programFiles(page.programs);
    if (!page.openSaveAs()) {
        page.check(false, "the save menu's SAVE AS item opens the name dialog");
        return;
    }
    const Window hostKeyWindow = keyWindowOf(display, page.window.id());
    const Window mixerKeyWindow = keyWindowOf(display, page.mixer.id());
    FocusChanges changes(display, page.window.id(), hostKeyWindow);
    page.check(changes.watching(), "the test hears of the focus changes in the host's window with the server's "
                                   "time (the X Input extension's focus events)");
    if (!changes.watching())
        return;
    // The field emptied first: its name selected and deleted.
    input.click(page.window.id(), fieldPoint);
    loop.runFor(200ms);
    loop.runUntil([&] { return !page.window.holdsKeyboard(); }, 5s);
    input.type({{XK_a, {XK_Control_L}}, {XK_BackSpace}}, 60ms);
    loop.runUntil([&] { return !fieldShowsText(); }, 10s);
    const int before = hostKeys();
    constexpr int clicks = 20;
    int focused = 0;                // clicks after which the page took the keyboard
    int tied = 0;                   // clicks whose answer ties a focus 1 ms past the page's sight
    std::map<long, int> afterSight; // the page's focus, in ms after its sight of the click: clicks
    for (int i = 0; i < clicks; ++i) {
        // The host holds the keyboard, in its other window.
        input.click(page.mixer.id(), inTheMixer);
        loop.runUntil([&] { return focusNow() == mixerKeyWindow; }, 2s);
        loop.runFor(50ms);
        input.pointTo(page.window.id(), fieldPoint);
        loop.runFor(100ms);
        changes.read();
        changes.clear();
        const auto sent = Clock::now();
        input.clickHere();
        while (!changes.pageFocused() && Clock::now() - sent < 1s) {
            loop.runFor(1ms);
            changes.read();
        }
        if (const auto pageFocus = changes.pageFocused()) {
            ++focused;
            // The page's sight of the click: its program's first reading of
            // the server's time; where none was seen, GTK's mark of the
            // user's time, the window manager's focus (which came before
            // the click was passed on), or the click's sending.
            const auto reading = changes.pagePropertyChanged();
            const Time sight = reading.value_or(
                changes.userTimeMarked().value_or(changes.hostWindowFocused().value_or(serverTime(sent))));
            const Time answer = std::min(*pageFocus, sight + 1);
            ++afterSight[static_cast<long>(*pageFocus) - static_cast<long>(sight)];
            if (reading && answer == sight + 1)
                ++tied;
            input.runUntil(sent + 30ms);
            setInputFocusTrapped(display, hostKeyWindow, answer);
        }
        // The keys as a quick user types them after a click (the page
        // takes the keyboard a few milliseconds after it): to the end of
        // the field, then three letters.
        loop.runFor(10ms);
        input.type(std::vector<Stroke>{{XK_End}} + strokesOf("abc"), 60ms);
    }
    loop.runFor(300ms);
    const int keys = hostKeys() - before;
    std::cout << "    the page took the keyboard after " << focused << " of " << clicks
              << " clicks; its focus came, after its sight of the click:";
    for (const auto& [after, count] : afterSight)
        std::cout << " " << after << " ms " << count << " times;";
    std::cout << "\n";
    page.check(tied == clicks, "the host's answer had the millisecond 1 ms past the page's sight of the click (its "
                               "program's reading of the server's time), with which a focus taken then ties, after " +
                                   std::to_string(tied) + " of 20 clicks");
    page.check(keys == 0 && focused == clicks,
               "20 clicks into the page's name field, each followed at once by four keys, the host answering with "
               "the millisecond of the page's focus or 1 ms past its sight of the click: no key reaches the host (" +
                   std::to_string(keys) + " of 80)");
    // The name typed, saved.
    input.pointTo(page.window.id(), saveButton);
    loop.runFor(100ms);
    input.clickHere();
    std::filesystem::path saved;
    loop.runUntil([&] { return !(saved = newProgramFile(page.programs, existing)).empty(); }, 10s);
    std::string name;
    for (int i = 0; i < clicks; ++i)
        name += "abc";
    page.check(saved.stem().string() == name, "the keys typed after the 20 clicks reach the page's name field: Save "
                                              "saves the program as \"abc\" twenty times (\"" +
                                                  saved.stem().string() + "\")");
    if (saved.empty() && nameDialogShows())
        input.type({{XK_Escape}}, 60ms);
    std::error_code error;
    std::filesystem::remove(saved, error);
    input.click(page.window.id(), panel);
    loop.runFor(500ms);
    caseEnds("after 20 clicks each followed by keys", start);
}

void KeyCases::deadKeys()
{
    // US international with dead keys: the apostrophe key, then e, gives é.
    KeyboardLayout layout(display);
    const bool set = layout.set({"us", "-variant", "intl", "-option", ""});
    page.check(set, "setxkbmap sets the layout US international with dead keys");
    if (!set)
        return;
    loop.runFor(300ms);
    const auto start = caseStarts();
    const Stroke acute{XK_dead_acute};
    const std::vector<Stroke> name = strokesOf("r") + std::vector<Stroke>{acute} + strokesOf("esum") +
                                     std::vector<Stroke>{acute} + strokesOf("ecaf") + std::vector<Stroke>{acute} +
                                     strokesOf("e");
    const std::string accented = "r\u00e9sum\u00e9caf\u00e9";
    const auto saved = saveNameWhileLate(name, 10ms);
    page.check(saved == accented, "a name with three dead-key accents typed at 10 ms a key while the page is late, "
                                  "Save clicked at once: the whole name is saved (\"" +
                                      saved + "\")");
    caseEnds("after dead-key accents", start);
}

void KeyCases::composedAndHeldKeys()
{
    KeyboardLayout layout(display);
    const bool set = layout.set({"us", "-variant", "", "-option", "", "-option", "compose:ralt"});
    page.check(set, "setxkbmap sets the layout US with the Compose key on the right Alt");
    loop.runFor(300ms);
    const std::string e = "\u00e9";
    {
        // Compose, apostrophe, e: é.
        const auto start = caseStarts();
        const std::vector<Stroke> composed{{XK_Multi_key}, {XK_apostrophe}, {XK_e}};
        const auto name = strokesOf("d") + composed + strokesOf("c") + composed + strokesOf("d") + composed;
        const auto saved = saveNameWhileLate(name, 10ms);
        page.check(saved == "d" + e + "c" + e + "d" + e,
                   "a name with three accents made with the Compose key, typed at 10 ms a key while the page is "
                   "late, Save clicked at once: the whole name is saved (\"" +
                       saved + "\")");
        caseEnds("after accents made with the Compose key", start);
    }
    {
        // Ctrl+Shift+U, the character's code and a space: é.
        const auto start = caseStarts();
        const std::vector<Stroke> hex{{XK_u, {XK_Control_L, XK_Shift_L}}, {XK_e}, {XK_9}, {XK_space}};
        const auto name = hex + strokesOf("b") + hex + strokesOf("n") + hex;
        const auto saved = saveNameWhileLate(name, 10ms);
        page.check(saved == e + "b" + e + "n" + e, "a name with three characters entered as Ctrl+Shift+U and a code, "
                                                   "typed at 10 ms a key while the page is late, Save clicked at "
                                                   "once: the whole name is saved (\"" +
                                                       saved + "\")");
        caseEnds("after characters entered by their code", start);
    }
    {
        // Shift, Control and Alt pressed alone between the letters.
        const auto start = caseStarts();
        const auto name = strokesOf("mo") + std::vector<Stroke>{{XK_Shift_L}} + strokesOf("dif") +
                          std::vector<Stroke>{{XK_Control_L}} + strokesOf("ier") + std::vector<Stroke>{{XK_Alt_L}} +
                          strokesOf("keys");
        const auto saved = saveNameWhileLate(name, 10ms);
        page.check(saved == "modifierkeys", "modifier keys pressed alone between the letters of a name typed at 10 ms "
                                            "a key while the page is late, Save clicked at once: the whole name is "
                                            "saved (\"" +
                                                saved + "\")");
        caseEnds("after modifier keys alone", start);
    }
    {
        // A key held for 0.6 s repeats (after 250 ms, every 30 ms).
        const auto start = caseStarts();
        QuickerRepeat repeat(display, 250, 30);
        const auto name = strokesOf("held") + std::vector<Stroke>{{XK_x, {}, 600ms}} + strokesOf("key");
        const auto saved = saveNameWhileLate(name, 60ms);
        const auto xs = saved.size() > 7 ? saved.substr(4, saved.size() - 7) : std::string();
        const bool whole = saved.rfind("held", 0) == 0 && saved.size() > 7 &&
                           saved.compare(saved.size() - 3, 3, "key") == 0 &&
                           xs.find_first_not_of('x') == std::string::npos;
        std::cout << "    the held key gave " << xs.size() << " x\n";
        page.check(whole && xs.size() >= 2, "a key held for 0.6 s in a name typed while the page is late, Save "
                                            "clicked 30 ms after the last key: the name is saved whole with the key "
                                            "repeated (\"" +
                                                saved + "\")");
        caseEnds("after a key held until it repeated", start);
    }
}

void KeyCases::keysWhileThePageReloads()
{
    // The page's web process killed while the user types into the page (no
    // field focused): WebKit starts a new one and the page is loaded again
    // while the keys go on. The page is back when the window shows the page
    // and its Decay knob the host's value set meanwhile (as the knob looked
    // at that value before the kill; the old page, killed at 0.2, cannot
    // show it).
    const auto start = caseStarts();
    input.click(page.window.id(), panel);
    loop.runFor(300ms);
    const auto settle = [&] { return stillPicture(loop, [&] { return decayKnobPicture(display, page.window.id()); }); };
    page.instance.setParameter("Decay", 0.8);
    const auto atHostValue = settle();
    page.instance.setParameter("Decay", 0.2);
    const auto before = settle();
    page.check(differingPixels(atHostValue, before) > 100, "the Decay knob looks different at 0.2 and 0.8");
    const auto engines = page.webProcesses();
    page.check(!engines.empty(), "the page has a web process to kill");
    for (const auto pid : engines)
        ::kill(pid, SIGKILL);
    page.instance.setParameter("Decay", 0.8);
    // Keys every 10 ms (a quick typist, or a key held down) until the page
    // is back: 3 to 5 s on a loaded machine, 26 s once on one running
    // builds beside it; 60 s at most, which only a page that does not come
    // back reaches. The new web process is late on purpose, as
    // on a busy machine: stopped for 0.3 s once it runs, so that keys wait
    // for it while its page loads.
    const auto killed = Clock::now();
    int typed = 0;
    bool back = false;
    bool heldNew = false;
    std::optional<Clock::time_point> newStopped;
    while (!back && Clock::now() - killed < 60s) {
        input.type(strokesOf("abcdefghij"), 10ms);
        typed += 10;
        if (!newStopped && !page.webProcesses().empty()) {
            heldNew = stopPage();
            newStopped = Clock::now();
        }
        if (newStopped && Clock::now() - *newStopped > 300ms)
            resumePage();
        back = page.showsPage() && differingPixels(decayKnobPicture(display, page.window.id()), atHostValue) < 40;
    }
    resumePage();
    page.check(heldNew, "WebKit starts a new web process for the page");
    page.check(back, "the page is back with the host's Decay after its web process was killed (after " +
                         millisecondsText(Clock::now() - killed) + ", " + std::to_string(typed) +
                         " keys typed meanwhile)");
    // A few keys more into the page loaded again, as the user goes on.
    input.type(strokesOf("more"), 60ms);
    settle();
    // What waited for the page killed is rightly forgotten with it.
    caseEnds("after keys typed while the page's web process was started again", start, false);
}

} // namespace

void typeWhileThePageIsLate(PageUnderTest& page)
{
    KeyCases cases(page);
    cases.focusAfterEachClick();
    cases.lateNames();
    cases.lateValues();
    cases.deadKeys();
    cases.composedAndHeldKeys();
    cases.keysWhileThePageReloads();
}

} // namespace vst3host
