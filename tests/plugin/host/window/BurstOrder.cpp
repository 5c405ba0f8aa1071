#include "BurstOrder.h"

#include "BusyCores.h"
#include "InputMethod.h"
#include "KeyboardSettings.h"
#include "PageInput.h"
#include "PageLayout.h"
#include "PageProcesses.h"
#include "ProgramFiles.h"
#include "WindowPixels.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace vst3host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the web view program says when it loads the page again only once
// the window is next shown.
constexpr const char* tooOftenLine = "loaded again when next shown";

// The cases; the user's keys and clicks go through XTest to whatever
// window X gives them.
class BurstCases
{
public:
    explicit BurstCases(PageUnderTest& p) : page(p), display(p.display), loop(p.loop), input(p.display, p.loop)
    {
        own = XOpenDisplay(DisplayString(display));
    }
    ~BurstCases()
    {
        if (own != nullptr)
            XCloseDisplay(own);
    }
    BurstCases(const BurstCases&) = delete;
    BurstCases& operator=(const BurstCases&) = delete;

    void wordsInOneMillisecond();
    void inputAsTheWebProcessIsKilled();
    void lateInputMethod();
    void accentsThroughALateInputMethod();
    void lostAnswers();

private:
    // The rounds of inputAsTheWebProcessIsKilled on a machine so described,
    // `knobs` showing Decay at 20 and 80 %.
    void killRounds(const std::string& machine, const Image (&knobs)[2]);
    // The window's web view program started again with IBus as its input
    // method, a daemon of the case's own with `engine` ("" for none: keys
    // pass through), on a session bus of its own with `sessionBus` (the
    // program then on it too); `cases` run on its page. Afterwards the
    // daemon is ended, the environment is as before and the program is
    // started again with it.
    void withInputMethod(const std::string& engine, bool sessionBus,
                         const std::function<void(InputMethodDaemon&)>& cases);
    // The names of lateInputMethod, typed into a page whose program uses
    // IBus with `daemon`.
    void typeNamesWhileLate(InputMethodDaemon& daemon);
    // The names of accentsThroughALateInputMethod, likewise, and whether
    // the daemon has the page's keys.
    void typeAccentsWhileLate(InputMethodDaemon& daemon);
    void keysGoToTheDaemon(InputMethodDaemon& daemon);

    // A key pressed and let go 30 ms later, with the keys `held` down
    // around it; the loop runs 30 ms more.
    void strike(KeySym keysym, const std::vector<KeySym>& held = {});

    int hostKeys() const { return page.window.keyEvents() + page.mixer.keyEvents(); }
    bool nameDialogShows() const { return vst3host::nameDialogShows(display, page.window.id()); }
    bool fieldShowsText() const { return nameFieldShowsText(display, page.window.id()); }

    // The name dialog opened from the save menu, its field emptied (its
    // name selected and deleted) and the pointer on Save; `typeName` types
    // the name, Save is clicked as it returns, and `afterSave` runs right
    // after the click. Gives the name of the program file saved ("" for
    // none) and removes the file.
    std::string saveName(const std::function<void()>& typeName, const std::function<void()>& afterSave = {});
    // A right-click on Decay, `text` (a value in percent) typed into the
    // value editor it opens, and Return: whether the host got the value
    // within 5 s of Return, and `took` the time it took.
    bool enterValue(const std::string& text, Clock::duration& took);
    // The keys of `text`, each pressed and let go, sent through XTest on the
    // case's own connection in one flush, no time between them.
    void sendBurst(const std::string& text);
    // After sendBurst: whether the server made every key event of it in one
    // of its milliseconds (so every two presses of a key there have one
    // time).
    bool burstInOneMillisecond(const std::string& text);

    PageUnderTest& page;
    Display* display;
    HostRunLoop& loop;
    PageInput input;
    // A connection of the case's own, which sends the bursts and hears of
    // their key events; the host's loop does not read it.
    Display* own = nullptr;
    int inputOpcode = -1; // of the X Input extension, -1 without it
};

void BurstCases::strike(KeySym keysym, const std::vector<KeySym>& held)
{
    input.strike(keysym, 30ms, held);
    loop.runFor(30ms);
}

std::string BurstCases::saveName(const std::function<void()>& typeName, const std::function<void()>& afterSave)
{
    const auto existing = programFiles(page.programs);
    if (!page.openSaveAs()) {
        page.check(false, "the save menu's SAVE AS item opens the name dialog");
        return "";
    }
    input.click(page.window.id(), fieldPoint);
    loop.runFor(200ms);
    loop.runUntil([&] { return !page.window.holdsKeyboard(); }, 5s);
    strike(XK_a, {XK_Control_L});
    strike(XK_BackSpace);
    loop.runUntil([&] { return !fieldShowsText(); }, 10s);
    input.pointTo(page.window.id(), saveButton);
    loop.runFor(100ms);

    typeName();
    input.clickHere();
    if (afterSave)
        afterSave();
    std::filesystem::path saved;
    const auto clicked = Clock::now();
    loop.runUntil([&] { return !(saved = newProgramFile(page.programs, existing)).empty(); }, 10s);
    if (saved.empty()) {
        // What the user sees then says where the name went: a dialog still
        // open (with or without text) kept the click or the keys from the
        // page; a closed one saved late, or lost the save.
        const bool open = nameDialogShows();
        std::cout << "      nothing saved 10 s after Save was clicked; the name dialog is "
                  << (open ? (fieldShowsText() ? "open, its field showing text" : "open, its field empty") : "closed")
                  << "\n";
        // A dialog left open (nothing saved) is closed.
        if (open) {
            strike(XK_Escape);
            input.click(page.window.id(), panel);
        } else if (loop.runUntil([&] { return !(saved = newProgramFile(page.programs, existing)).empty(); }, 20s)) {
            std::cout << "      saved after "
                      << std::chrono::duration_cast<milliseconds>(Clock::now() - clicked).count() << " ms\n";
        }
    }
    loop.runFor(400ms);
    if (saved.empty())
        return "";
    std::error_code error;
    std::filesystem::remove(saved, error);
    return saved.stem().string();
}

bool BurstCases::enterValue(const std::string& text, Clock::duration& took)
{
    const auto decay = page.instance.parameterId("Decay");
    if (!decay)
        return false;
    const double normalised = std::stod(text) / 100.0;
    input.pointTo(page.window.id(), decayKnob);
    loop.runFor(100ms);
    // The first digit goes once the editor shows (the knob and the value
    // under it change from how they look still, under the pointer), as a
    // user looks before typing: the window manager's grab that the
    // right-click goes through, starved on a busy machine, handed the click
    // to the page after the first digit typed 60 ms later.
    const auto knobAndValue = [&] { return decayKnobAndValuePicture(display, page.window.id()); };
    const Image closed = stillPicture(loop, knobAndValue);
    input.clickHere(3);
    loop.runFor(60ms);
    loop.runUntil([&] { return differingPixels(knobAndValue(), closed) > 20; }, 5s);
    loop.runUntil([&] { return !page.window.holdsKeyboard(); }, 5s);
    input.type(strokesOf(text), 60ms);
    const auto entered = input.strike(XK_Return, 30ms);
    const bool reached = loop.runUntil(
        [&] {
            const auto last = page.host.lastEdit(*decay);
            return last.has_value() && std::abs(*last - normalised) < 1e-4;
        },
        5s);
    took = Clock::now() - entered;
    if (!reached) {
        const auto last = page.host.lastEdit(*decay);
        std::cout << "      " << text << " typed into Decay's value editor: the host holds "
                  << (last ? std::to_string(*last * 100.0) : std::string("nothing")) << " %\n";
        // The editor left open is closed.
        strike(XK_Escape);
        input.click(page.window.id(), panel);
    }
    loop.runFor(300ms);
    return reached;
}

void BurstCases::sendBurst(const std::string& text)
{
    std::vector<KeyCode> codes;
    for (const char c : text)
        codes.push_back(keyOf(own, static_cast<KeySym>(static_cast<unsigned char>(c))).code);
    // The case's connection hears of every key event the server makes, with
    // its time: the X Input extension's raw events, on the root window.
    int major = 2, minor = 2;
    int firstEvent = 0, firstError = 0;
    if (!XQueryExtension(own, "XInputExtension", &inputOpcode, &firstEvent, &firstError) ||
        XIQueryVersion(own, &major, &minor) != Success) {
        inputOpcode = -1;
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(own, DefaultRootWindow(own), &mask, 1);
    XSync(own, False);
    // With the server held for this connection alone, it takes the burst in
    // one go, no other client's request in between: a busy machine rarely
    // lets its clock tick in there then.
    XGrabServer(own);
    for (const auto code : codes) {
        XTestFakeKeyEvent(own, code, True, CurrentTime);
        XTestFakeKeyEvent(own, code, False, CurrentTime);
    }
    XUngrabServer(own);
    // The burst is made before the click on Save that follows it on the
    // host's connection: a flush only writes it, and a server that gets to
    // both connections late (a busy machine) may read the click first, which
    // met an empty field and closed the dialog, nothing saved.
    XSync(own, False);
}

bool BurstCases::burstInOneMillisecond(const std::string& text)
{
    if (inputOpcode < 0)
        return false;
    std::vector<Time> times;
    const auto start = Clock::now();
    while (times.size() < 2 * text.size() && Clock::now() - start < 2s) {
        while (XPending(own) > 0) {
            XEvent event;
            XNextEvent(own, &event);
            if (event.type == GenericEvent && event.xcookie.extension == inputOpcode &&
                XGetEventData(own, &event.xcookie)) {
                if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease)
                    times.push_back(static_cast<const XIRawEvent*>(event.xcookie.data)->time);
                XFreeEventData(own, &event.xcookie);
            }
        }
        loop.runFor(1ms);
    }
    unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask noMask{XIAllMasterDevices, static_cast<int>(sizeof none), none};
    XISelectEvents(own, DefaultRootWindow(own), &noMask, 1);
    XSync(own, False);
    std::cout << "      \"" << text << "\": " << times.size() << " key events";
    if (!times.empty())
        std::cout << " in " << (times.back() - times.front() + 1) << " ms of the server's clock";
    std::cout << "\n";
    return times.size() == 2 * text.size() && times.back() == times.front();
}

void BurstCases::wordsInOneMillisecond()
{
    // Words with a key twice or more: each typed into an emptied name
    // field in one burst of XTest, all its key events in one millisecond
    // of the server's, and Save clicked right after. Two presses of one key
    // in one millisecond are two keys, each in its place: the name is
    // saved as typed, whatever the burst's timing. A burst the server's
    // clock ticked in is sent again (in a new dialog), ten times at most: on
    // a busy machine the server is sometimes preempted inside every one of
    // a word's bursts, which is load, not a fault, and says so. At least
    // one word must have been made in one millisecond, or the case tried
    // nothing it is for.
    std::cout << "    words typed in one burst of keys\n";
    page.check(own != nullptr, "the case opens a connection of its own to the X server");
    if (own == nullptr)
        return;
    const int keysBefore = hostKeys();
    const char* words[] = {"dad", "level", "aba", "abba", "noon"};
    int inOneMillisecond = 0;
    for (const std::string word : words) {
        bool oneMillisecond = false;
        int attempts = 0;
        std::string wrong; // the first name saved other than the word, if any
        bool whole = true;
        for (; attempts < 10 && !oneMillisecond; ++attempts) {
            const auto saved =
                saveName([&] { sendBurst(word); }, [&] { oneMillisecond = burstInOneMillisecond(word); });
            if (saved != word && whole) {
                whole = false;
                wrong = saved;
            }
        }
        if (oneMillisecond)
            ++inOneMillisecond;
        else
            std::cout << "      \"" << word << "\": the server's clock ticked inside each of " << attempts
                      << " bursts (a busy machine)\n";
        page.check(whole, "\"" + word + "\" typed in one burst and Save clicked right after, " +
                              std::to_string(attempts) + " time(s): the program is saved under the word typed" +
                              (whole ? std::string(" each time") : " (once \"" + wrong + "\")"));
    }
    page.check(inOneMillisecond > 0, "the X server made every key event of a word's burst in one of its "
                                     "milliseconds, for " +
                                         std::to_string(inOneMillisecond) + " of 5 words");
    const int keys = hostKeys() - keysBefore;
    page.check(keys == 0, "no key of the bursts reached the host (" + std::to_string(keys) + ")");
}

void BurstCases::inputAsTheWebProcessIsKilled()
{
    // The page's web process killed, and the page clicked and typed into at
    // once, twenty times on a quiet machine and twenty with its cores busy.
    // What the user does as the page goes is dropped by the web view
    // program (its line on stderr) or reaches the new page, within 2 s:
    // nothing waits for a page that is not there. Then, once the new page
    // is up, the next edit works at once.
    std::cout << "    the page's web process killed, the page clicked and typed into at once\n";
    const int keysBefore = hostKeys();
    input.pointTo(page.window.id(), panel);
    loop.runFor(100ms);
    const auto settle = [&](double value) {
        page.instance.setParameter("Decay", value);
        return stillPicture(loop, [&] { return decayKnobPicture(display, page.window.id()); });
    };
    const Image knobs[] = {settle(0.2), settle(0.8)};
    page.check(differingPixels(knobs[0], knobs[1]) > 100, "the Decay knob looks different at 20 % and at 80 %");
    killRounds("a quiet machine", knobs);
    {
        // The host and the page held to two cores, a busy loop on each.
        BusyCores busy(2, withDescendants(page.webViewPrograms));
        std::cout << "    the host and the page held to cores " << busy.cores() << ", a busy loop on each\n";
        loop.runFor(1000ms);
        killRounds("busy cores", knobs);
    }
    const int keys = hostKeys() - keysBefore;
    page.check(keys == 0, "no key typed as the web process was killed reached the host (" + std::to_string(keys) + ")");
}

void BurstCases::killRounds(const std::string& machine, const Image (&knobs)[2])
{
    // Each round: the web process killed, and 0 to 9 ms later (a different
    // time each round) a click on a plain panel and three keys. Every
    // second round the new page is late on purpose, as WebKit was seen to
    // start the new load 5 to 33 s late (a new web process that starts
    // slowly on a busy machine): the keys and the click come right after
    // the program says the web process ended, and the new web process is
    // stopped (SIGSTOP) for 4 s as soon as it runs. As every fourth round
    // finds the page ended too often, half of these rounds load the page
    // again at once and half show the program's message page.
    //
    // The host changes Decay meanwhile, and the new page is up once its
    // knob shows the host's value. A page whose web process ends more than
    // three times within a minute is loaded again only when the window is
    // next shown: when the program says so, or no page is up after 10 s,
    // the window is hidden and shown again. Then a right-click on Decay, a
    // value and Return must reach the host within 2.5 s (as in the other
    // order steps, time for a page on two busy cores): nothing the program
    // waits for around the restart (an answer of the page's, say) holds the
    // next edit back.
    constexpr int rounds = 20;
    constexpr auto lateFor = 4s;
    const double values[] = {0.2, 0.8};
    const KeyCode abc[] = {keyOf(display, XK_a).code, keyOf(display, XK_b).code, keyOf(display, XK_c).code};
    int settled = 0;
    int prompt = 0;
    int shown = 0;
    int lateRounds = 0;
    int stoppedRounds = 0;
    Clock::duration slowestSettled{};
    Clock::duration slowest{};
    std::string unsettled;
    std::string late;
    for (int round = 0; round < rounds; ++round) {
        const auto engines = page.webProcesses();
        if (engines.empty()) {
            page.check(false,
                       machine + ", round " + std::to_string(round + 1) + ": the page has a web process to kill");
            return;
        }
        const bool lateLoad = round % 2 == 1;
        lateRounds += lateLoad ? 1 : 0;
        input.pointTo(page.window.id(), panel);
        loop.runFor(100ms);
        const auto output = page.errors.lineCount();
        for (const auto pid : engines)
            ::kill(pid, SIGKILL);
        const auto killed = Clock::now();
        // The new web process, stopped as soon as it runs in a late round.
        pid_t stopped = 0;
        Clock::time_point stoppedAt;
        const auto stopNewEngine = [&] {
            if (!lateLoad || stopped != 0)
                return;
            for (const auto pid : page.webProcesses())
                if (engines.count(pid) == 0 && ::kill(pid, SIGSTOP) == 0) {
                    stopped = pid;
                    stoppedAt = Clock::now();
                    return;
                }
        };
        const auto poll = [&](const std::function<bool()>& done, Clock::duration limit) {
            const auto start = Clock::now();
            while (!done() && Clock::now() - start < limit) {
                loop.runFor(5ms);
                stopNewEngine();
            }
            return done();
        };
        if (lateLoad)
            poll([&] { return !page.errors.linesWith("web process ended", output).empty(); }, 5s);
        else
            input.runUntil(killed + milliseconds(round % 10));
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        for (const auto code : abc) {
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
        }
        XFlush(display);
        const auto sent = Clock::now();
        const Image& expected = knobs[round % 2];
        page.instance.setParameter("Decay", values[round % 2]);
        const auto isUp = [&] { return differingPixels(decayKnobPicture(display, page.window.id()), expected) < 40; };
        const auto up = [&] {
            loop.runFor(100ms);
            return isUp();
        };
        // Dropped (the program's line) or taken by the new page, within 2 s
        // of the input, or of the killed process's end where that came
        // later: until the kernel has ended it (a busy machine was seen to
        // take seconds), nobody can know it is gone, and what the user did
        // waits for it as for a late page.
        Clock::duration tookToSettle{};
        bool settledAtAll = false;
        std::optional<Clock::time_point> endedAt;
        bool described = false;
        const auto settledOrOverdue = [&] {
            if (!endedAt && stillRunning(engines).empty())
                endedAt = Clock::now();
            if (!endedAt && !described && Clock::now() - killed > 10s) {
                described = true;
                std::cout << "    " << machine << ", round " << round + 1
                          << ": the killed web process still runs 10 s after its SIGKILL:\n"
                          << describeInDetail(stillRunning(engines), "      ") << std::flush;
            }
            if (!page.errors.linesWith("keys and pointer events dropped", output).empty() || isUp()) {
                tookToSettle = Clock::now() - std::max(sent, endedAt.value_or(sent));
                settledAtAll = true;
                return true;
            }
            return endedAt && Clock::now() - std::max(sent, *endedAt) >= 2s;
        };
        poll(settledOrOverdue, 60s);
        const bool settledNow = settledAtAll && tookToSettle <= 2s;
        if (endedAt.value_or(Clock::now()) - killed > 1s)
            std::cout << "    " << machine << ", round " << round + 1 << ": the killed web process "
                      << (endedAt ? "ended " + millisecondsText(*endedAt - killed) + " after its SIGKILL"
                                  : "had not ended " + millisecondsText(Clock::now() - killed) + " after its SIGKILL")
                      << std::endl;
        if (settledNow) {
            ++settled;
            slowestSettled = std::max(slowestSettled, tookToSettle);
        } else {
            unsettled.append(" ").append(std::to_string(round + 1));
        }
        if (lateLoad) {
            poll([&] { return stopped != 0; }, 5s);
            if (stopped != 0) {
                ++stoppedRounds;
                input.runUntil(stoppedAt + lateFor);
                ::kill(stopped, SIGCONT);
            }
        }
        // The program says when it waits for the window to be shown.
        const auto waitsForShow = [&] { return !page.errors.linesWith(tooOftenLine, output).empty(); };
        bool back = loop.runUntil([&] { return up() || waitsForShow(); }, 10s) && !waitsForShow();
        if (!back) {
            ++shown;
            page.window.hide();
            loop.runUntil([&] { return !page.window.isMapped(); }, 10s);
            page.window.show();
            loop.runUntil([&] { return page.window.isMapped(); }, 10s);
            back = loop.runUntil(up, 60s);
        }
        if (!back) {
            page.check(false, machine + ", round " + std::to_string(round + 1) +
                                  ": a new page is up after the web process was killed (shown again if need be)");
            return;
        }
        const std::string text = std::to_string(31 + round) + ".5";
        Clock::duration took{};
        const bool reached = enterValue(text, took);
        if (reached && took <= 2500ms) {
            ++prompt;
        } else {
            // Appended piece by piece: GCC 12 warns (-Wrestrict) of a copy
            // that operator+ inlined here never makes.
            late.append(" ").append(std::to_string(round + 1));
            late.append(reached ? " (" + millisecondsText(took) + ")" : std::string(" (over 5 s)"));
        }
        slowest = std::max(slowest, took);
    }
    std::cout << "    " << machine << ": the window was hidden and shown again for a new page in " << shown << " of "
              << rounds << " rounds\n";
    page.check(stoppedRounds == lateRounds, machine + ": the new web process was stopped for " + secondsText(lateFor) +
                                                " as it started, " + std::to_string(stoppedRounds) + " of " +
                                                std::to_string(lateRounds) + " times");
    page.check(settled == rounds,
               machine +
                   ": the page's web process killed and the page clicked and typed into at once (also with the new "
                   "page 4 s late): what was done is dropped with a line on stderr, or taken by the new page, "
                   "within 2 s, " +
                   std::to_string(settled) + " of " + std::to_string(rounds) + " times (the slowest " +
                   millisecondsText(slowestSettled) + (unsettled.empty() ? "" : "; not in round" + unsettled) + ")");
    page.check(prompt == rounds,
               machine +
                   ": the page's web process killed and the page clicked and typed into at once, then the new page "
                   "up: a right-click on Decay, a value and Return reach the host within 2.5 s, " +
                   std::to_string(prompt) + " of " + std::to_string(rounds) + " times (the slowest " +
                   millisecondsText(slowest) + (late.empty() ? "" : "; late in round" + late) + ")");
}

void BurstCases::lostAnswers()
{
    // The web view program started with the answer to every eighth of the
    // page's questions lost on purpose (VRB_WEBVIEW_LOSE_ANSWERS, read by a
    // build with tests): the answer a lost one would have given comes from
    // the question asked again after it was overdue. A name typed and Save
    // clicked right after are saved whole, the program saying it asked
    // again. Afterwards the program runs as before.
    std::cout << "    a name typed while answers of the page's are lost\n";
    {
        const ScopedVariable lose("VRB_WEBVIEW_LOSE_ANSWERS", std::string("8"));
        page.close("to start its web view program losing answers");
        if (page.open() && page.waitForPage("with answers lost")) {
            const auto output = page.errors.lineCount();
            const std::string name = "answerslost";
            const auto saved = saveName([&] { input.type(strokesOf(name), 60ms); });
            const auto askedAgain = page.errors.linesWith("asked again, answered", output).size();
            page.check(askedAgain > 0, "the program asked the page again for answers lost, and had them (" +
                                           std::to_string(askedAgain) + " times)");
            page.check(saved == name, "\"" + name +
                                          "\" typed while every eighth answer of the page's is lost, Save clicked "
                                          "right after: the whole name is saved (\"" +
                                          saved + "\")");
        }
    }
    page.close("to start its web view program as before");
    if (page.open())
        page.waitForPage("as before");
}

void BurstCases::lateInputMethod()
{
    std::cout << "    names typed while the IBus input method's daemon is late\n";
    // On a session bus, where IBus's module hands the page's keys to the
    // daemon (InputMethodDaemon).
    withInputMethod("", true, [&](InputMethodDaemon& daemon) {
        keysGoToTheDaemon(daemon);
        typeNamesWhileLate(daemon);
    });
}

void BurstCases::withInputMethod(const std::string& engine, bool sessionBus,
                                 const std::function<void(InputMethodDaemon&)>& cases)
{
    // GTK 3's im-ibus.so as the program's input method; the program gets
    // neither IBUS_ENABLE_SYNC_MODE nor IBUS_DISABLE_SNOOPER from the host:
    // what it does about a late daemon is its own.
    const char* home = std::getenv("HOME");
    page.check(home != nullptr, "HOME is set: the input method's daemon keeps its folders under it");
    if (home == nullptr)
        return;
    {
        InputMethodDaemon daemon(std::filesystem::path(home) / ".cache" / "vst3_window_host-ibus", sessionBus);
        if (sessionBus)
            page.check(!daemon.sessionBus().empty(), "a D-Bus session bus of the case's own starts and listens");
        bool ready = loop.runUntil([&] { return daemon.listens(); }, 10s);
        page.check(ready, "an IBus daemon of the case's own starts and listens on " + daemon.address());
        if (ready && !engine.empty()) {
            const auto named = daemon.setEngine(engine);
            ready = named == engine;
            page.check(ready, "the IBus daemon's engine is " + engine + " (it names \"" + named + "\")");
        }
        const ScopedVariable module("GTK_IM_MODULE", std::string("ibus"));
        const ScopedVariable address("IBUS_ADDRESS", daemon.address());
        const ScopedVariable sync("IBUS_ENABLE_SYNC_MODE", std::nullopt);
        const ScopedVariable snooper("IBUS_DISABLE_SNOOPER", std::nullopt);
        // On the case's session bus or none; no accessibility bus is looked
        // for on it.
        const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS",
                                 sessionBus ? std::optional<std::string>(daemon.sessionBus()) : std::nullopt);
        const ScopedVariable accessibility("NO_AT_BRIDGE", sessionBus ? std::optional<std::string>("1") : std::nullopt);
        if (ready) {
            page.close("to start its web view program with the IBus input method");
            if (page.open() && page.waitForPage("with the IBus input method"))
                cases(daemon);
        }
    }
    page.close("to start its web view program with the input method of before");
    if (page.open())
        page.waitForPage("with the input method of before");
}

void BurstCases::typeNamesWhileLate(InputMethodDaemon& daemon)
{
    // Names typed into an emptied name field and Save clicked right after
    // the last key: with the daemon on time, then stopped (SIGSTOP) as the
    // first key goes down and let go on (SIGCONT) 0.5 s and 2 s later,
    // after the Save click. Each name must be saved whole.
    struct Late
    {
        const char* name;
        milliseconds stop; // 0: on time
        milliseconds every;
    };
    const Late names[] = {{"inputmethodontime", 0ms, 60ms},
                          {"inputmethodhalfsecond", 500ms, 10ms},
                          {"inputmethodtwoseconds", 2000ms, 60ms}};
    for (const auto& [name, stop, every] : names) {
        Clock::time_point stoppedAt;
        const auto saved = saveName(
            [&] {
                input.type(strokesOf(name), every, [&](std::size_t i) {
                    if (i == 0 && stop > 0ms) {
                        daemon.stop();
                        stoppedAt = Clock::now();
                    }
                });
            },
            [&] {
                if (stop > 0ms) {
                    input.runUntil(stoppedAt + stop);
                    daemon.resume();
                }
            });
        if (stop == 0ms) {
            bool loaded = false;
            for (const auto pid : page.webViewPrograms)
                loaded = loaded || maps(pid, "im-ibus.so");
            page.check(loaded, "the web view program typed into uses GTK's IBus input method (it loaded im-ibus.so)");
            if (!loaded)
                return;
        }
        const std::string when = stop > 0ms
                                     ? "the IBus daemon stopped for " + secondsText(stop) + " from the first key on"
                                     : "the IBus daemon on time";
        page.check(saved == name, std::string("\"") + name + "\" typed at " + millisecondsText(every) + " a key, " +
                                      when + ", Save clicked right after the last key: the whole name is saved (\"" +
                                      saved + "\")");
    }
}

// The strokes that type `name` on US international with the Compose key:
// ASCII as it is, \u00e9 \u00e8 \u00fb with dead keys, \u00e6 \u00f8 \u00df with Compose.
std::vector<Stroke> accentedStrokes(const std::string& name)
{
    static const std::pair<std::string, std::vector<Stroke>> made[] = {
        {"\u00e9", {{XK_dead_acute}, {XK_e}}},
        {"\u00e8", {{XK_dead_grave}, {XK_e}}},
        {"\u00fb", {{XK_dead_circumflex}, {XK_u}}},
        {"\u00e6", {{XK_Multi_key}, {XK_a}, {XK_e}}},
        {"\u00f8", {{XK_Multi_key}, {XK_o}, {XK_slash}}},
        {"\u00df", {{XK_Multi_key}, {XK_s}, {XK_s}}},
    };
    std::vector<Stroke> strokes;
    for (std::size_t i = 0; i < name.size();) {
        const auto found = std::find_if(std::begin(made), std::end(made), [&](const auto& character) {
            return name.compare(i, character.first.size(), character.first) == 0;
        });
        if (found != std::end(made)) {
            strokes = strokes + found->second;
            i += found->first.size();
        } else {
            strokes.push_back({static_cast<KeySym>(static_cast<unsigned char>(name[i]))});
            ++i;
        }
    }
    return strokes;
}

void BurstCases::accentsThroughALateInputMethod()
{
    // IBus with the engine of US international (xkb:us:intl:eng), which
    // makes the accents of dead keys and of the Compose key itself, on the
    // layout it is for with the Compose key on the right Alt.
    std::cout << "    accents and Compose through the IBus input method while its daemon or the page is late\n";
    KeyboardLayout layout(display);
    const bool set = layout.set({"us", "-variant", "intl", "-option", "", "-option", "compose:ralt"});
    page.check(set, "setxkbmap sets the layout US international with dead keys and the Compose key on the right Alt");
    if (!set)
        return;
    loop.runFor(300ms);
    for (const bool sessionBus : {false, true}) {
        std::cout << (sessionBus ? "    the daemon on a session bus, as in a desktop session\n"
                                 : "    no session bus\n");
        withInputMethod("xkb:us:intl:eng", sessionBus, [&](InputMethodDaemon& daemon) {
            if (sessionBus)
                keysGoToTheDaemon(daemon);
            typeAccentsWhileLate(daemon);
        });
    }
}

void BurstCases::keysGoToTheDaemon(InputMethodDaemon& daemon)
{
    // A key typed into the emptied name field while the daemon is stopped
    // shows only once it goes on: the daemon, not GTK's own input method,
    // has the page's keys.
    bool shownWhileStopped = true;
    bool shownAfter = false;
    saveName([&] {
        daemon.stop();
        input.type(strokesOf("x"), 60ms);
        loop.runFor(1500ms);
        shownWhileStopped = fieldShowsText();
        daemon.resume();
        shownAfter = loop.runUntil([&] { return fieldShowsText(); }, 5s);
    });
    page.check(!shownWhileStopped && shownAfter,
               std::string("the page's keys go to the IBus daemon: a key typed while it is stopped shows in the name "
                           "field ") +
                   (shownWhileStopped ? "at once"
                    : shownAfter      ? "once it goes on"
                                      : "never"));
}

void BurstCases::typeAccentsWhileLate(InputMethodDaemon& daemon)
{
    // Names of 20 characters, some made with dead keys and some with the
    // Compose key, typed a key every 60 ms into an emptied name field and
    // Save clicked right after the last key: with the daemon and the page
    // on time (the accents show that the input method makes them; on a
    // session bus, keysGoToTheDaemon shows that IBus's daemon has the
    // keys), with the
    // daemon stopped (SIGSTOP) from the first key for 2 s (past Save) and
    // for 0.5 s (the rest of the name typed after it goes on), and with the
    // page's web process stopped for 2 s from the first key. Each name must
    // be saved whole, in the order typed.
    enum class Late { onTime, daemonStopped, pageStopped };
    struct Name
    {
        const char* name;
        Late late;
        milliseconds stop;
    };
    const Name names[] = {
        {"w4\u00e9h\u00e8zkq\u00fb7b2np9x\u00e96ty", Late::onTime, 0ms},
        {"pq\u00e9kqp\u00e8fq7jf4\u00fbqvuvdr", Late::daemonStopped, 2000ms},
        {"26pa\u00e90qhb\u00e8tm7\u00fbhvog1r", Late::daemonStopped, 500ms},
        {"s6w93k\u00e99lan\u00e87oue4\u00fbtr", Late::pageStopped, 2000ms},
        {"h\u00e62\u00f8r\u00dfk6vje8n\u00f8qw\u00dfi1t", Late::onTime, 0ms},
        {"fcak7v8hynn\u00e69g\u00f8\u00df35yr", Late::daemonStopped, 2000ms},
        {"m3\u00e6k0\u00f8rt\u00df8qz2wjxv\u00e61n", Late::daemonStopped, 500ms},
        {"\u00f87g\u00e6pl4\u00dfu9ckdy5\u00e6r\u00f8bz", Late::pageStopped, 2000ms},
    };
    const int keysBefore = hostKeys();
    int whole = 0;
    for (const auto& [name, late, stop] : names) {
        StoppedPage stoppedPage;
        bool stopped = false;
        Clock::time_point stoppedAt;
        const auto resume = [&] {
            if (!stopped)
                return;
            stopped = false;
            if (late == Late::daemonStopped)
                daemon.resume();
            else
                stoppedPage.resume();
        };
        bool wasStopped = late == Late::onTime;
        const auto saved = saveName(
            [&] {
                input.type(accentedStrokes(name), 60ms, [&](std::size_t i) {
                    if (i == 0 && late != Late::onTime) {
                        if (late == Late::daemonStopped)
                            daemon.stop();
                        else
                            stoppedPage.stop(page.webProcesses());
                        stopped = true;
                        wasStopped = late == Late::daemonStopped || stoppedPage.stoppedAny();
                        stoppedAt = Clock::now();
                    }
                    if (stopped && Clock::now() >= stoppedAt + stop)
                        resume();
                });
            },
            [&] {
                if (stopped)
                    input.runUntil(stoppedAt + stop);
                resume();
            });
        const std::string when =
            late == Late::daemonStopped ? "the IBus daemon stopped for " + secondsText(stop) + " from the first key on"
            : late == Late::pageStopped ? "the page's web process stopped for " + secondsText(stop) +
                                              " from the first key on, the IBus daemon on time"
                                        : "the IBus daemon and the page on time";
        page.check(wasStopped, "the case had something to stop: " + when);
        whole += saved == name ? 1 : 0;
        page.check(saved == name,
                   std::string("\"") + name +
                       "\" typed with dead keys or Compose, IBus as the input method, at 60 ms a key, " + when +
                       ", Save clicked right after the last key: the whole name is saved in its order (\"" + saved +
                       "\")");
    }
    std::cout << "    " << whole << " of " << std::size(names)
              << " names typed with IBus as the input method saved whole\n";
    const int keys = hostKeys() - keysBefore;
    page.check(keys == 0, "no key of the names typed with IBus as the input method reached the host (" +
                              std::to_string(keys) + ")");
}

} // namespace

void typeInBurstsAndAfterAKill(PageUnderTest& page)
{
    BurstCases cases(page);
    cases.wordsInOneMillisecond();
    cases.inputAsTheWebProcessIsKilled();
    cases.lateInputMethod();
    cases.lostAnswers();
}

void typeAccentsThroughALateInputMethod(PageUnderTest& page)
{
    BurstCases cases(page);
    cases.accentsThroughALateInputMethod();
}

} // namespace vst3host
