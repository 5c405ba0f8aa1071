#include "NameLength.h"

#include "KeyboardSettings.h"
#include "PageInput.h"
#include "PageLayout.h"
#include "ProgramFiles.h"

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vst3host {
namespace {

using namespace std::chrono_literals;

// A quick typist's pace; each key is held half of it.
constexpr std::chrono::milliseconds keyEvery = 25ms;
// Left of the dialog's Cancel button, where it says why a name was not
// saved, or that the field takes no more.
constexpr Area messageArea{256, 181, 150, 30};

std::string repeated(const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

std::vector<Stroke> repeatedStrokes(KeySym key, std::size_t times) { return std::vector<Stroke>(times, Stroke{key}); }

const std::string eAcute = "\xC3\xA9"; // é in UTF-8: two bytes

// Whether the dialog shows its message: red text left of its buttons.
bool messageShows(Display* display, Window window)
{
    const auto area =
        capture(display, window, messageArea.left, messageArea.top, messageArea.width, messageArea.height);
    int red = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const auto* p = area.at(x, y);
            if (p[0] > 140 && p[0] > p[1] + 50 && p[0] > p[2] + 50)
                ++red;
        }
    return red >= 10;
}

class NameCases
{
public:
    explicit NameCases(PageUnderTest& p) : page(p), display(p.display), loop(p.loop), input(p.display, p.loop) {}

    // Names past what a save can take: saved as the field took them, or
    // refused with a message, never lost with the dialog closed.
    void longNames(const std::string& layout, const std::vector<std::pair<std::string, std::vector<Stroke>>>& typed,
                   const std::vector<std::string>& taken);
    // A name whose file the plug-in cannot write: the dialog, the name and
    // a message stay, nothing is written; Save then saves it once it can.
    void nameThePlugInCannotWrite();

private:
    struct Outcome
    {
        std::filesystem::path saved; // the new program file, if any
        bool dialogStays = false;
        bool fieldHoldsText = false;
        bool messageShows = false;
    };

    // The name dialog opened, its field emptied, `strokes` typed and Save
    // clicked; waits until a new program file shows or the dialog closes,
    // 30 s at most, and a second more for a file.
    Outcome typeAndSave(const std::vector<Stroke>& strokes);
    // Save clicked again in a dialog that stayed.
    Outcome saveAgain();
    Outcome outcome(const std::set<std::filesystem::path>& existing);
    // The file of a case removed, a dialog left open closed.
    void cleanUp(const Outcome& outcome);
    bool dialogShows() const { return nameDialogShows(display, page.window.id()); }

    PageUnderTest& page;
    Display* display;
    HostRunLoop& loop;
    PageInput input;
    // The folder the plug-in saved the last name in (below page.programs).
    std::filesystem::path savedIn;
};

NameCases::Outcome NameCases::typeAndSave(const std::vector<Stroke>& strokes)
{
    const auto existing = programFiles(page.programs);
    if (!page.openSaveAs()) {
        page.check(false, "the save menu's SAVE AS item opens the name dialog");
        page.shot(capture(display, page.window.id()), "A-no-name-dialog");
        return {};
    }
    input.click(page.window.id(), fieldPoint);
    loop.runFor(200ms);
    loop.runUntil([&] { return !page.window.holdsKeyboard(); }, 5s);
    input.type({{XK_a, {XK_Control_L}}, {XK_BackSpace}}, 60ms);
    loop.runUntil([&] { return !nameFieldShowsText(display, page.window.id()); }, 10s);
    input.pointTo(page.window.id(), saveButton);
    loop.runFor(100ms);
    if (!input.type(strokes, keyEvery)) {
        page.check(false, "the keyboard layout has a key for every character of the name");
        return {};
    }
    input.clickHere();
    return outcome(existing);
}

NameCases::Outcome NameCases::saveAgain()
{
    const auto existing = programFiles(page.programs);
    input.pointTo(page.window.id(), saveButton);
    loop.runFor(100ms);
    input.clickHere();
    return outcome(existing);
}

NameCases::Outcome NameCases::outcome(const std::set<std::filesystem::path>& existing)
{
    Outcome result;
    // The page may take the keys of a long name and the click many seconds
    // late on a busy machine: a dialog still open before then is no answer.
    loop.runUntil([&] { return !(result.saved = newProgramFile(page.programs, existing)).empty() || !dialogShows(); },
                  30s);
    if (result.saved.empty())
        loop.runUntil([&] { return !(result.saved = newProgramFile(page.programs, existing)).empty(); }, 1s);
    else
        loop.runUntil([&] { return !dialogShows(); }, 5s);
    loop.runFor(300ms);
    result.dialogStays = dialogShows();
    result.fieldHoldsText = result.dialogStays && nameFieldShowsText(display, page.window.id());
    result.messageShows = result.dialogStays && messageShows(display, page.window.id());
    return result;
}

void NameCases::cleanUp(const Outcome& outcome)
{
    std::error_code error;
    if (!outcome.saved.empty())
        std::filesystem::remove(outcome.saved, error);
    if (dialogShows()) {
        input.type({{XK_Escape}}, 60ms);
        input.click(page.window.id(), panel);
    }
    loop.runFor(400ms);
}

std::string describe(const std::filesystem::path& saved)
{
    if (saved.empty())
        return "nothing saved";
    const auto stem = saved.stem().string();
    return "saved as a name of " + std::to_string(stem.size()) + " bytes";
}

void NameCases::longNames(const std::string& layout,
                          const std::vector<std::pair<std::string, std::vector<Stroke>>>& typed,
                          const std::vector<std::string>& taken)
{
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const auto& [what, strokes] = typed[i];
        const std::string& expected = taken[i];
        const auto result = typeAndSave(strokes);
        const bool savedAsTaken = !result.saved.empty() && result.saved.stem().string() == expected;
        const bool refusedAndSaid =
            result.saved.empty() && result.dialogStays && result.fieldHoldsText && result.messageShows;
        page.check(savedAsTaken || refusedAndSaid,
                   what + " typed (" + layout + ") and Save clicked: saved as the field takes it (" +
                       std::to_string(expected.size()) + " bytes, whole characters) or kept in the dialog with a " +
                       "message, never a dialog closed with nothing saved (" + describe(result.saved) +
                       (result.dialogStays ? "; the dialog stays" : "; the dialog closed") +
                       (result.dialogStays ? (result.messageShows ? " with a message" : " with no message") : "") +
                       ")");
        if (!(savedAsTaken || refusedAndSaid))
            page.shot(capture(display, page.window.id()), "A-name-" + std::to_string(strokes.size()));
        if (!result.saved.empty())
            savedIn = result.saved.parent_path();
        cleanUp(result);
    }
}

void NameCases::nameThePlugInCannotWrite()
{
    // A folder where the program's file would go: the plug-in refuses to
    // write over it.
    const std::string name = "blocked";
    page.check(!savedIn.empty(), "a name saved before shows the plug-in's programs folder");
    if (savedIn.empty())
        return;
    const auto blocker = savedIn / (name + ".qvp");
    std::error_code error;
    std::filesystem::create_directories(blocker, error);
    const std::string what = "a name whose file the plug-in cannot write (a folder stands there)";
    const auto refused = typeAndSave(strokesOf(name));
    const bool folderKept = std::filesystem::is_directory(blocker) && std::filesystem::is_empty(blocker, error);
    page.check(refused.saved.empty() && folderKept && refused.dialogStays && refused.fieldHoldsText &&
                   refused.messageShows,
               what + ", Save clicked: nothing is written, the dialog stays with the name and a message (" +
                   describe(refused.saved) + (refused.dialogStays ? "; the dialog stays" : "; the dialog closed") +
                   (refused.fieldHoldsText ? "" : "; its field is empty") +
                   (refused.messageShows ? "" : "; no message") + ")");
    page.shot(capture(display, page.window.id()), "A-name-not-written");
    std::filesystem::remove(blocker, error);
    if (!refused.dialogStays) {
        cleanUp(refused);
        return;
    }
    const auto saved = saveAgain();
    page.check(!saved.saved.empty() && saved.saved.stem().string() == name && !saved.dialogStays,
               what + ", the folder then gone and Save clicked again: the name kept in the field is saved (" +
                   describe(saved.saved) + (saved.dialogStays ? "; the dialog stays" : "") + ")");
    cleanUp(saved);
}

} // namespace

void checkNameLengths(PageUnderTest& page)
{
    // A key held through a stall of the host would repeat and lengthen
    // a name.
    RepeatOff repeatOff(page.display);
    NameCases cases(page);

    std::cout << "  names of 243, 244 and 300 bytes\n";
    cases.longNames("the layout in force",
                    {
                        {"a name of 243 bytes", repeatedStrokes(XK_a, 243)},
                        {"a name of 244 bytes", repeatedStrokes(XK_b, 244)},
                        {"a name of 300 bytes", repeatedStrokes(XK_c, 300)},
                    },
                    {std::string(243, 'a'), std::string(243, 'b'), std::string(243, 'c')});

    std::cout << "  a name the plug-in cannot write\n";
    cases.nameThePlugInCannotWrite();

    // é has a key of its own on the French layout.
    KeyboardLayout layout(page.display);
    const bool set = layout.set({"fr", "-variant", "", "-option", ""});
    page.check(set, "setxkbmap sets the French layout");
    if (!set)
        return;
    page.loop.runFor(300ms);
    std::cout << "  names of two-byte characters past 243 bytes\n";
    // "x" appended to, not added with operator+: GCC 12 warns (-Wrestrict)
    // of a copy that operator+ inlined here never makes.
    cases.longNames("French layout",
                    {
                        {"x and 122 times \xC3\xA9 (245 bytes)", strokesOf("x") + repeatedStrokes(XK_eacute, 122)},
                        {"122 times \xC3\xA9 (244 bytes)", repeatedStrokes(XK_eacute, 122)},
                    },
                    {std::string("x").append(repeated(eAcute, 121)), repeated(eAcute, 121)});
}

} // namespace vst3host
