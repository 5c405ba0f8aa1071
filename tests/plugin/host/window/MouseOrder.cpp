#include "MouseOrder.h"

#include "PageInput.h"
#include "PageLayout.h"
#include "PageProcesses.h"
#include "ProgramFiles.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

namespace vst3host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the web view program prints when it forgets input it held for the
// page.
constexpr const char* droppedLine = "keys and pointer events dropped";

// Points of the page at the window's 817 x 322 pixels, besides those of
// PageLayout.h.
constexpr Point amountKnob{741, 245};
constexpr Point volumeKnob{741, 130};
constexpr Point amountPanel{690, 305}; // plain panel below the Amount knob
// The name dialog: its Cancel button and a spot of its own ground.
constexpr Point cancelButton{450, 195};
constexpr Point dialogGround{250, 190};
// Below the Decay knob, where its value editor shows the value typed (and
// the value shows while the pointer is over the knob).
constexpr int decayValueX = 225, decayValueY = 280, decayValueWidth = 90, decayValueHeight = 30;

// How long a value typed and confirmed, or a key, may take to reach the
// host or to show: the page takes either in tens of milliseconds on a quiet
// machine and well under a second on two busy cores; input held by a fault
// waits for good (nothing releases it by a clock).
constexpr double promptly = 2.5;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string milliseconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", 1000.0 * seconds);
    return text;
}

// The pixels of `area` light enough for text.
int lightPixels(const Image& area)
{
    int count = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const auto* p = area.at(x, y);
            if (p[0] + p[1] + p[2] > 3 * 150)
                ++count;
        }
    return count;
}

std::string contentsOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MouseOrder
{
public:
    explicit MouseOrder(PageUnderTest& p) : page(p), input(p.display, p.loop) {}

    void run();

private:
    // Runs a case; then no line of input dropped may have come since it
    // began: the page lived all along, and what it was given waits for it.
    // A case whose page goes on purpose names why the program drops what
    // waits, and that line must have come, and no other.
    // With `pageWent`, the web view program must say once that it dropped
    // what waited as `pageWent`, unless `killedFirst` is set by then: the
    // program outlived the reaper's grace (a machine too busy to run it), so
    // it was killed before it could say anything.
    void inCase(const std::string& what, const std::function<void()>& body, const char* pageWent = nullptr,
                const bool* killedFirst = nullptr);

    void chords();
    void chordInTheNameDialog();
    void chordThenSaveOverAProgram();
    void dragOutOfTheField();
    void heldDoubleClick();
    void otherButtonsAndTheWheel();
    void movesAmongHeldKeys();
    void heldClickThenTheHostsWindow();
    void closedWhileHeld(bool withdrawn);

    // The pointer to a point of the page, where it rests 100 ms.
    void moveTo(Point point);
    // Ctrl+A: selects all of a text field.
    void selectAll();
    // Until X's input focus has left the host's own window after a click in
    // the page (the page takes it back from the host's late answer).
    void waitForTheKeyboard();
    // Both buttons pressed at `where` in that order and let go in the
    // other, 80 ms apart; then a click there, which closes the page's menu
    // that the right button opens.
    void chord(Point where, unsigned held, unsigned second);

    // A right-click on Decay, `text` typed and Enter: the time from Enter
    // until the host had text's value, or nothing when it did not within
    // 6 s.
    std::optional<double> typeIntoDecay(const std::string& text);
    // The same, checked: the host gets the value promptly.
    void checkDecayTyped(const std::string& text, const std::string& after);
    // The name dialog opened, its field clicked and its text selected; the
    // pointer then rests on Save.
    bool openNameDialog(const std::string& when);
    // `name` typed into the dialog's field and Save clicked 30 ms after the
    // last key (or once `beforeSave` returns), `watch` called while the
    // keys go; the stem of the program file that then appeared (within
    // 8 s), or "".
    std::string typeNameAndSave(const std::string& name, const std::function<void()>& watch = {},
                                const std::function<void()>& beforeSave = {});
    // The file of a program that appears in the folder within `timeout`,
    // of those not in `before`.
    std::filesystem::path newProgramFile(const std::set<std::filesystem::path>& before,
                                         std::chrono::milliseconds timeout);
    // Closes a name dialog left open (nothing was saved).
    void closeNameDialog();
    // Whether Decay's value editor shows (with the pointer off the page).
    bool decayEditorShows(const std::string& shotName);
    double decay() const;

    PageUnderTest& page;
    PageInput input;
    Steinberg::Vst::ParamID decayId = 0;
    Steinberg::Vst::ParamID amountId = 0;
};

void MouseOrder::moveTo(Point point)
{
    input.pointTo(page.window.id(), point);
    page.loop.runFor(100ms);
}

void MouseOrder::selectAll()
{
    input.key(XK_Control_L, true);
    page.press(XK_a);
    input.key(XK_Control_L, false);
    page.loop.runFor(30ms);
}

void MouseOrder::waitForTheKeyboard()
{
    page.loop.runFor(60ms);
    page.loop.runUntil([&] { return !page.window.holdsKeyboard(); }, 5s);
}

void MouseOrder::chord(Point where, unsigned held, unsigned second)
{
    moveTo(where);
    input.button(held, true);
    page.loop.runFor(80ms);
    input.button(second, true);
    page.loop.runFor(80ms);
    input.button(second, false);
    page.loop.runFor(80ms);
    input.button(held, false);
    page.loop.runFor(100ms);
    page.click(where.x, where.y, 1);
    page.loop.runFor(200ms);
}

double MouseOrder::decay() const { return page.instance.controller().getParamNormalized(decayId); }

std::optional<double> MouseOrder::typeIntoDecay(const std::string& text)
{
    const double value = std::stod(text) / 100.0; // Decay is 0 to 100 %
    // The digits go once the value editor shows, as a user looks before
    // typing: the window manager's grab that the right-click goes through,
    // starved on a busy machine, hands the click on late, and a digit typed
    // before then reaches the page before the click, with no editor to
    // take it.
    moveTo(decayKnob);
    const auto knobAndValue = [&] { return decayKnobAndValuePicture(page.display, page.window.id()); };
    const Image closed = stillPicture(page.loop, knobAndValue);
    input.clickHere(3);
    page.loop.runFor(60ms);
    page.loop.runUntil([&] { return differingPixels(knobAndValue(), closed) > 20; }, 5s);
    waitForTheKeyboard();
    page.type(text, {});
    const auto enter = input.strike(XK_Return, 30ms);
    const bool taken = page.loop.runUntil(
        [&] {
            const auto last = page.host.lastEdit(decayId);
            return last.has_value() && std::abs(*last - value) < 1e-4;
        },
        6s);
    if (!taken)
        return std::nullopt;
    return secondsSince(enter);
}

void MouseOrder::checkDecayTyped(const std::string& text, const std::string& after)
{
    const auto taken = typeIntoDecay(text);
    std::string got;
    if (!taken) {
        const auto last = page.host.lastEdit(decayId);
        got = "not within 6 s; the host's last edit " + (last ? std::to_string(*last) : std::string("none"));
    } else {
        got = "after " + milliseconds(*taken);
    }
    page.check(taken.has_value() && *taken <= promptly, after + ": " + text +
                                                            " typed into Decay's value editor and Enter reach the "
                                                            "host within 2.5 s (" +
                                                            got + ")");
}

void MouseOrder::inCase(const std::string& what, const std::function<void()>& body, const char* pageWent,
                        const bool* killedFirst)
{
    std::cout << "  " << what << std::endl;
    const auto first = page.errors.lineCount();
    const auto start = Clock::now();
    body();
    const auto dropped = page.errors.linesWith(droppedLine, first);
    for (const auto& line : dropped)
        std::cout << "    the web view program said: " << line << "\n";
    if (pageWent == nullptr) {
        page.check(dropped.empty(), what + ": the web view program drops no input held for the page (" +
                                        std::to_string(dropped.size()) + " lines)");
    } else {
        // Once, and said: the program, running while its page is stopped,
        // drops what waited when its window goes, before it ends (the
        // reaper's kill comes 2 s after the close).
        const bool said = dropped.size() == 1 && dropped.front().find(pageWent) != std::string::npos;
        const bool killed = killedFirst != nullptr && *killedFirst && dropped.empty();
        if (killed)
            std::cout << "    the web view program outlived the reaper's grace and was killed before it said "
                         "anything\n";
        page.check(said || killed, what +
                                       ": the web view program says once that it dropped the input held for the "
                                       "page as " +
                                       pageWent + " (" + std::to_string(dropped.size()) + " lines)");
    }
    char took[64];
    std::snprintf(took, sizeof took, "  (%.1f s)\n", secondsSince(start));
    std::cout << took;
}

bool MouseOrder::openNameDialog(const std::string& when)
{
    const bool open = page.openSaveAs();
    page.check(open, "the save menu's SAVE AS item opens the name dialog " + when);
    if (!open) {
        page.shot(capture(page.display, page.window.id()), "A-no-name-dialog");
        return false;
    }
    page.click(nameField.x, nameField.y, 1);
    waitForTheKeyboard();
    selectAll();
    moveTo(saveButton);
    return true;
}

std::filesystem::path MouseOrder::newProgramFile(const std::set<std::filesystem::path>& before,
                                                 std::chrono::milliseconds timeout)
{
    std::filesystem::path found;
    page.loop.runUntil(
        [&] {
            for (const auto& file : programFiles(page.programs))
                if (before.count(file) == 0) {
                    found = file;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

std::string MouseOrder::typeNameAndSave(const std::string& name, const std::function<void()>& watch,
                                        const std::function<void()>& beforeSave)
{
    const auto before = programFiles(page.programs);
    page.type(name, watch);
    if (beforeSave)
        beforeSave();
    input.button(1, true);
    input.button(1, false);
    const auto saved = newProgramFile(before, 8s);
    // Whatever the page still had to take, before the next case.
    page.loop.runFor(500ms);
    return saved.empty() ? std::string() : saved.stem().string();
}

void MouseOrder::closeNameDialog()
{
    page.press(XK_Escape);
    page.click(panel.x, panel.y, 1);
    page.loop.runFor(300ms);
}

bool MouseOrder::decayEditorShows(const std::string& shotName)
{
    // The pointer on the host's other window: the page shows the value of
    // a knob the pointer is over.
    input.pointTo(page.mixer.id(), inTheMixer);
    page.loop.runFor(500ms);
    page.shot(capture(page.display, page.window.id()), shotName);
    const auto area =
        capture(page.display, page.window.id(), decayValueX, decayValueY, decayValueWidth, decayValueHeight);
    return lightPixels(area) > 10;
}

void MouseOrder::chords()
{
    struct Chord
    {
        unsigned held;
        unsigned second;
        const char* what;
    };
    const Chord pairs[] = {
        {1, 3, "left held, right pressed"},   {1, 2, "left held, middle pressed"}, {3, 1, "right held, a left click"},
        {3, 2, "right held, middle pressed"}, {2, 1, "middle held, left pressed"}, {2, 3, "middle held, right pressed"},
    };
    int value = 61;
    for (const auto& pair : pairs) {
        const std::string what = std::string("a chord (") + pair.what + ") on the page";
        inCase(what, [&] {
            chord(amountPanel, pair.held, pair.second);
            checkDecayTyped(std::to_string(value++), "after " + what);
        });
    }
    const std::string what = "a right-click during a drag of the Volume knob";
    inCase(what, [&] {
        moveTo(volumeKnob);
        input.button(1, true);
        const auto moveBy = [&](int from, int to) {
            for (int dy = from; dy <= to; dy += 4) {
                input.pointTo(page.window.id(), {volumeKnob.x, volumeKnob.y - dy});
                page.loop.runFor(30ms);
            }
        };
        moveBy(4, 20);
        input.button(3, true);
        page.loop.runFor(80ms);
        input.button(3, false);
        moveBy(24, 40);
        input.button(1, false);
        page.loop.runFor(200ms);
        checkDecayTyped(std::to_string(value++), "after " + what);
    });
}

void MouseOrder::chordInTheNameDialog()
{
    inCase("a chord in the name dialog, then a name typed and Save clicked", [&] {
        if (!page.openSaveAs()) {
            page.check(false, "the save menu's SAVE AS item opens the name dialog");
            return;
        }
        chord(dialogGround, 1, 3);
        page.click(nameField.x, nameField.y, 1);
        waitForTheKeyboard();
        selectAll();
        moveTo(saveButton);
        const std::string name = "chorded1";
        const auto saved = typeNameAndSave(name);
        page.check(saved == name, "after a chord (left held, right pressed) in the name dialog, " + name +
                                      " typed and Save clicked 30 ms after the last key is saved whole (\"" + saved +
                                      "\")");
        if (saved.empty())
            closeNameDialog();
    });
}

void MouseOrder::chordThenSaveOverAProgram()
{
    inCase("a chord, a wait, then a program of the user's saved under a new name", [&] {
        // A program of the user's is current: the name dialog shows its
        // name, selected.
        if (!openNameDialog("for the user's program"))
            return;
        const std::string current = "current1";
        page.type(current, {});
        page.loop.runFor(500ms);
        const auto before = programFiles(page.programs);
        page.press(XK_Return);
        const auto file = newProgramFile(before, 8s);
        page.check(file.stem() == current, "a program of the user's, " + current + ", saved with Enter and current (" +
                                               file.stem().string() + ")");
        if (file.empty()) {
            closeNameDialog();
            return;
        }
        page.loop.runFor(1000ms);
        // The host changes Decay: the program's file would now be written
        // differently.
        page.instance.setParameter("Decay", 0.25);
        page.loop.runFor(500ms);
        const auto kept = contentsOf(file);

        chord(amountPanel, 3, 1);
        page.loop.runFor(2000ms);
        if (!openNameDialog("after the chord"))
            return;
        const std::string name = "latent1";
        const auto saved = typeNameAndSave(name);
        page.check(saved == name, "a chord, 2 s, then the name dialog of " + current + ": " + name +
                                      " typed and Save clicked is saved under that name (\"" + saved + "\")");
        page.check(contentsOf(file) == kept, "the file of " + current + " is not written over");
        if (saved.empty())
            closeNameDialog();
    });
}

void MouseOrder::dragOutOfTheField()
{
    inCase("the name field's text dragged onto Cancel, then a new name typed and Save clicked", [&] {
        if (!openNameDialog("to drag its text"))
            return;
        page.type("dragme", {});
        page.loop.runFor(300ms);
        selectAll();
        page.loop.runFor(200ms);
        // Pressed on the selected text, dragged onto Cancel and let go.
        const Point from{nameFieldInside.left + 20, nameField.y};
        moveTo(from);
        input.button(1, true);
        page.loop.runFor(150ms);
        constexpr int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            input.pointTo(page.window.id(), {from.x + (cancelButton.x - from.x) * i / steps,
                                             from.y + (cancelButton.y - from.y) * i / steps});
            page.loop.runFor(40ms);
        }
        page.loop.runFor(150ms);
        input.button(1, false);
        page.loop.runFor(500ms);

        // A new name: the field clicked, its text selected, the name typed,
        // Save clicked. The first key shows when the field's text shrinks
        // to its one letter; should it not have shown when the last key
        // is let go, Save waits for it (a second at most).
        page.click(nameField.x, nameField.y, 1);
        waitForTheKeyboard();
        selectAll();
        moveTo(saveButton);
        const auto field = [&] {
            return textRight(capture(page.display, page.window.id(), nameFieldInside.left, nameFieldInside.top,
                                     nameFieldInside.width, nameFieldInside.height));
        };
        const int whole = field();
        std::optional<Clock::time_point> firstKey;
        std::optional<double> shown;
        const auto watch = [&] {
            if (!firstKey)
                firstKey = Clock::now();
            else if (!shown && field() < whole - 20)
                shown = secondsSince(*firstKey);
        };
        const auto firstKeyShown = [&] {
            page.loop.runUntil(
                [&] {
                    watch();
                    return shown.has_value() || secondsSince(*firstKey) > promptly;
                },
                2s);
        };
        const std::string name = "dragged1";
        const auto saved = typeNameAndSave(name, watch, firstKeyShown);
        page.check(saved == name, "after a drag out of the field, " + name +
                                      " typed and Save clicked 30 ms after the last key is saved whole (\"" + saved +
                                      "\")");
        page.check(shown.has_value() && *shown <= promptly,
                   "after a drag out of the field, the first key typed shows within 2.5 s (" +
                       (shown ? milliseconds(*shown) : std::string("not within 2.5 s")) + ")");
        if (saved.empty())
            closeNameDialog();
    });
}

void MouseOrder::heldDoubleClick()
{
    // The host's edits of Amount from `edits` on end with `value` within
    // `within`. (The host's own changes make no edits.)
    const auto amountEdited = [&](int edits, double value, std::chrono::milliseconds within) {
        return page.loop.runUntil(
            [&] {
                const auto last = page.host.lastEdit(amountId);
                return page.host.editCount() > edits && last.has_value() && std::abs(*last - value) < 1e-4;
            },
            within);
    };
    const auto doubleClick = [&] {
        for (int i = 0; i < 2; ++i) {
            input.button(1, true);
            page.loop.runFor(30ms);
            input.button(1, false);
            page.loop.runFor(80ms);
        }
    };
    inCase("a double-click on the Amount knob", [&] {
        page.instance.setParameter("Amount", 0.3);
        page.loop.runFor(600ms);
        moveTo(amountKnob);
        const int edits = page.host.editCount();
        doubleClick();
        // Amount's default is 100 %.
        page.check(amountEdited(edits, 1.0, 3s), "a double-click on the Amount knob resets it: the host gets 100 %");
    });
    inCase("a double-click on the Amount knob while the page is busy", [&] {
        page.instance.setParameter("Amount", 0.3);
        page.loop.runFor(600ms);
        moveTo(amountKnob);
        waitForTheKeyboard();
        // A key typed, then the double-click, while the page takes nothing
        // for 0.7 s: the double-click waits behind the key.
        StoppedPage busy(page.webProcesses());
        page.check(busy.stoppedAny(),
                   "the page has a web process to stop (" + std::to_string(busy.processes().size()) + ")");
        const int edits = page.host.editCount();
        const auto start = Clock::now();
        page.press(XK_x);
        page.loop.runFor(50ms);
        doubleClick();
        page.loop.runFor(
            std::max(0ms, 700ms - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)));
        busy.resume();
        page.check(amountEdited(edits, 1.0, 4s),
                   "a double-click on the Amount knob made while the page was busy resets it: the host gets 100 %");
    });
}

void MouseOrder::otherButtonsAndTheWheel()
{
    inCase("the middle and side buttons and the wheel over the page", [&] {
        moveTo(amountPanel);
        for (const unsigned number : {2u, 8u, 9u, 4u, 5u, 4u, 5u}) {
            input.button(number, true);
            input.button(number, false);
            page.loop.runFor(80ms);
        }
        moveTo(decayKnob);
        for (const unsigned number : {4u, 5u}) {
            input.button(number, true);
            input.button(number, false);
            page.loop.runFor(80ms);
        }
        checkDecayTyped("69", "after a middle click, the side buttons and the wheel");
    });
}

void MouseOrder::closedWhileHeld(bool withdrawn)
{
    const std::string how =
        withdrawn ? "withdrawn (as Ardour closes it) and shown again" : "closed (its view removed) and opened again";
    bool killedFirst = false;
    inCase(
        "the window " + how + " while a value typed into Decay is held",
        [&] {
            page.instance.setParameter("Decay", 0.3);
            page.loop.runFor(600ms);
            const double before = decay();
            const std::string text = withdrawn ? "72" : "73";
            const double typed = std::stod(text) / 100.0;
            {
                StoppedPage busy(page.webProcesses());
                page.click(decayKnob.x, decayKnob.y, 3);
                page.loop.runFor(100ms);
                page.type(text, {});
                page.press(XK_Return);
                page.loop.runFor(100ms);
                if (withdrawn) {
                    page.window.hide();
                    page.loop.runUntil([&] { return !page.window.isMapped(); }, 10s);
                    page.loop.runFor(300ms);
                    busy.resume();
                    page.loop.runFor(1000ms);
                    page.window.show();
                    page.loop.runUntil([&] { return page.window.isMapped(); }, 10s);
                    page.waitForPage("shown again after it was withdrawn while input was held");
                } else {
                    // The web view program is stopped too as the window
                    // closes, and goes on 0.3 s later: it then finds both
                    // ends of the close at once, the socket shut and its X
                    // connection closed (the plug-in frees the page's
                    // windows right after it shuts the socket), as a busy
                    // machine often has it. The page goes on 0.8 s after the
                    // close, as a page that was busy; the window's processes
                    // must end then.
                    const auto stopped = busy.processes();
                    const auto program = page.webViewPrograms;
                    for (const auto pid : program)
                        ::kill(pid, SIGSTOP);
                    std::thread later([stopped, program] {
                        std::this_thread::sleep_for(300ms);
                        for (const auto pid : program)
                            ::kill(pid, SIGCONT);
                        std::this_thread::sleep_for(500ms);
                        for (const auto pid : stopped)
                            ::kill(pid, SIGCONT);
                    });
                    // Whether the program is still there when the reaper's
                    // grace (2 s) is nearly over: then it is killed.
                    const auto programs = page.webViewPrograms;
                    std::thread graceWatch([programs, &killedFirst] {
                        std::this_thread::sleep_for(1900ms);
                        killedFirst = !stillRunning(programs).empty();
                    });
                    page.close("while input was held");
                    later.join();
                    graceWatch.join();
                    busy.resume();
                    if (!page.open() || !page.waitForPage("opened again after it was closed while input was held"))
                        return;
                }
            }
            page.loop.runFor(1000ms);
            const bool editing = decayEditorShows(withdrawn ? "A-withdrawn-while-held" : "A-closed-while-held");
            page.check(!editing,
                       "the window " + how + " while a value typed into Decay was held: no value editor shows");
            // Withdrawn, the page takes what it was given while the window
            // stays hidden: the value typed takes effect. Closed, the view and
            // its page are gone, and what waited for them with it: the page
            // opened again shows the plug-in's Decay, with no half-done edit.
            const double now = decay();
            const double expected = withdrawn ? typed : before;
            char values[96];
            std::snprintf(values, sizeof values, " (%.3f; %.3f before, %.3f typed)", now, before, typed);
            page.check(std::abs(now - expected) < 1e-4,
                       std::string("then Decay is ") + (withdrawn ? "the value typed" : "the value it had") + values);
            // A click in the page gives it the keyboard: no edit left half done
            // opens then either.
            page.click(amountPanel.x, amountPanel.y, 1);
            page.loop.runFor(300ms);
            const bool editingAfterClick =
                decayEditorShows(withdrawn ? "A-withdrawn-while-held-clicked" : "A-closed-while-held-clicked");
            page.check(!editingAfterClick, "and after a click in the page, no value editor shows either");
        },
        withdrawn ? nullptr : "the window closed", &killedFirst);
}

void MouseOrder::movesAmongHeldKeys()
{
    inCase("a name typed with the pointer moving while the page is busy, then Save clicked", [&] {
        if (!openNameDialog("to type a name among pointer moves"))
            return;
        // The page takes nothing for a second: every key, move and the Save
        // click wait in the order. Moves that follow each other may fold
        // into one, but never into a key's press or release before them (the
        // name would lose its letters).
        StoppedPage busy(page.webProcesses());
        page.check(busy.stoppedAny(),
                   "the page has a web process to stop (" + std::to_string(busy.processes().size()) + ")");
        const auto start = Clock::now();
        const std::string name = "movedkeys";
        const auto before = programFiles(page.programs);
        for (const char letter : name) {
            const auto keysym = static_cast<unsigned long>(letter); // lower-case letters are their codes
            input.key(keysym, true);
            // Over Save, where the pointer rests for the click.
            for (const int dx : {-6, 6, 0}) {
                page.loop.runFor(12ms);
                input.pointTo(page.window.id(), {saveButton.x + dx, saveButton.y + dx / 2});
            }
            page.loop.runFor(12ms);
            input.key(keysym, false);
            page.loop.runFor(20ms);
        }
        input.button(1, true);
        input.button(1, false);
        page.loop.runFor(
            std::max(0ms, 1000ms - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)));
        busy.resume();
        const auto file = newProgramFile(before, 8s);
        page.loop.runFor(500ms);
        const auto saved = file.empty() ? std::string() : file.stem().string();
        page.check(saved == name, "the pointer moved between each key's press and release while the page was busy: " +
                                      name + " typed and Save clicked is saved whole (\"" + saved + "\")");
        if (saved.empty())
            closeNameDialog();
    });
}

void MouseOrder::heldClickThenTheHostsWindow()
{
    inCase("a click in the page held, then the host's other window clicked and typed into", [&] {
        moveTo({amountPanel.x - 30, amountPanel.y});
        // The page takes nothing for a second: the click on the panel waits
        // behind the move that brings the pointer there. It gave the page
        // the keyboard when it was made; passed on later, after the click in
        // the host's other window, it must not take it again.
        StoppedPage busy(page.webProcesses());
        page.check(busy.stoppedAny(),
                   "the page has a web process to stop (" + std::to_string(busy.processes().size()) + ")");
        const auto start = Clock::now();
        page.click(amountPanel.x, amountPanel.y, 1);
        page.loop.runFor(200ms);
        input.pointTo(page.mixer.id(), inTheMixer);
        page.loop.runFor(100ms);
        input.button(1, true);
        input.button(1, false);
        page.loop.runFor(100ms);
        page.loop.runUntil([&] { return page.mixer.holdsKeyboard(); }, 2s);
        page.loop.runFor(100ms);
        constexpr unsigned long keys[] = {XK_q, XK_w, XK_e};
        constexpr int typed = static_cast<int>(std::size(keys));
        const auto typeIntoTheMixer = [&] {
            const int before = page.mixer.keyEvents();
            for (const auto keysym : keys)
                page.press(keysym);
            page.loop.runFor(200ms);
            return page.mixer.keyEvents() - before;
        };
        const int whileBusy = typeIntoTheMixer();
        page.check(whileBusy == typed, "keys typed into the host's other window after a click there, while a click in "
                                       "the page waits for the page, reach the host (" +
                                           std::to_string(whileBusy) + " of " + std::to_string(typed) + ")");
        page.loop.runFor(
            std::max(0ms, 1000ms - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)));
        busy.resume();
        // The page takes what waited, the click among it.
        page.loop.runFor(1000ms);
        const int after = typeIntoTheMixer();
        page.check(after == typed, "and once the page has taken the click that waited, keys typed still reach the "
                                   "host (" +
                                       std::to_string(after) + " of " + std::to_string(typed) + ")");
    });
}

void MouseOrder::run()
{
    const auto decay = page.instance.parameterId("Decay");
    const auto amount = page.instance.parameterId("Amount");
    page.check(decay && amount, "the controller has the parameters Decay and Amount");
    if (!decay || !amount)
        return;
    decayId = *decay;
    amountId = *amount;
    page.instance.setParameter("Decay", 0.3);
    page.loop.runFor(500ms);

    chords();
    chordInTheNameDialog();
    chordThenSaveOverAProgram();
    dragOutOfTheField();
    heldDoubleClick();
    otherButtonsAndTheWheel();
    movesAmongHeldKeys();
    heldClickThenTheHostsWindow();
    closedWhileHeld(true);
    closedWhileHeld(false);

    for (const auto& file : programFiles(page.programs)) {
        std::error_code error;
        std::filesystem::remove(file, error);
    }
}

} // namespace

void checkMouseOrder(PageUnderTest& page) { MouseOrder(page).run(); }

} // namespace vst3host
