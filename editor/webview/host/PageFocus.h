#pragma once

// Where the keyboard goes for the page's window, and what the page is told
// of it.
//
// The page's window is a GTK plug that no embedder speaks XEmbed to: the
// host only gives us an X window to live in. So this program plays the
// embedder's part for its own window, and the window manager's part a GTK
// window would play for its focus widget:
//
// - A click in the page gives it X's input focus, two milliseconds of the
//   server's time past the click. The same click makes the window manager
//   focus the host's top-level, and a host answers that (WM_TAKE_FOCUS) by
//   focusing a window of its own with the click's time, often after this
//   program has; X accepts a focus change whose time is not earlier than
//   the last one, so a focus taken at the click's own millisecond tied with
//   the host's and lost (GTK 2 hosts such as Ardour: the keys typed then
//   went to the host).
// - The page is told when its window gains and loses X's focus (XEmbed's
//   WINDOW_ACTIVATE/FOCUS_IN, FOCUS_OUT/WINDOW_DEACTIVATE, sent to its own
//   plug): WebKit draws the caret only in a focused page of an active
//   window, and a page never told keeps a field "focused" while the keys go
//   elsewhere. GTK's plug asks X for no focus events, so they are asked for
//   here and kept from GDK. The focus leaving is told once it stayed away
//   50 ms: each click in the page briefly focuses the host's top-level
//   first, and told of that, the page's field lost its focus for a moment
//   with every click (a knob's value editor closes then). A click made in
//   the page that has not reached it yet (a window manager's grab holds it
//   until the manager has acted on it, late on a busy machine) puts the
//   telling off until it has, for two seconds at most: the click brings
//   the focus back.
// - What the page is told goes through the input order (InputOrder.h), as
//   keys and clicks do: `changed` hands the change to the order, and when
//   its turn comes the order calls `tell`. A value typed while the page is
//   late, then a click in another window, reaches the editor before the
//   blur that closes it. `told` follows once the plug has taken the change,
//   so that the order asks its question after it.
// - The keyboard comes back with the window: when the user left the host's
//   top-level (another window clicked, Alt+Tab) while the page had the
//   keyboard, and the top-level is activated again, the page takes the
//   keyboard back, as a GTK window gives it back to its focus widget. Not
//   when the top-level comes back through a click outside the page, however
//   short (a touchpad's tap): that click is the host's, and so is the
//   keyboard. Nor when the keyboard has gone on to another window by the
//   time this program acts: the page never takes it from another window.
// - Without a window manager nobody moves the keyboard on a click: a click
//   outside the page gives the keyboard back to where it was before the
//   page took it, and a page's window that goes leaves it where the pointer
//   is, not with no window.
//
// One thread: the program's main loop. Requests on windows that may be
// destroyed at any time are made under an X error trap.

#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <functional>
#include <vector>

namespace QV {

class PageFocus
{
public:
    // `changed(focused)`: the page is to be told that it has (or lost) the
    // keyboard, in its turn. `told()`: a change given to `tell` has been
    // taken by the plug, and WebKit has had its turn to pass it on.
    PageFocus(std::function<void(bool focused)> changed, std::function<void()> told);
    ~PageFocus();
    PageFocus(const PageFocus&) = delete;
    PageFocus& operator=(const PageFocus&) = delete;

    // The plug's window exists (GTK's realize): its focus events are asked
    // for. `xinputOpcode` is the X Input extension's, -1 without it.
    void attach(GtkWidget* plug, int xinputOpcode);
    // The plug is gone.
    void detach();
    // The plug's window is mapped (again): the host's top-level it is in is
    // found and watched.
    void mapped();

    // A press made in the page, handled as GTK hands it on (not one the
    // order passes on later): the page takes the keyboard.
    void clicked();

    // The change the order passes on now; `told` follows.
    void tell(bool focused);
    // The page went with changes not yet told: the plug hears what holds
    // now, at once, as nothing waits for it to keep an order with.
    void catchUp();

private:
    static GdkFilterReturn onPageWindowEvent(GdkXEvent* native, GdkEvent*, gpointer data);
    static GdkFilterReturn onAnyEvent(GdkXEvent* native, GdkEvent*, gpointer data);
    static gboolean onFocusLeft(gpointer data);
    static gboolean onTold(gpointer data);

    GdkWindow* pageWindow() const;
    void want(bool focused);
    void send(bool focused);
    void takeFocus(Time after);
    Time serverTimeNow();
    Window findTopLevel();
    // Whether `window` is `ancestor` or lies within it.
    bool isWithin(Window window, Window ancestor);
    std::vector<Window> windowsUnderPointer();
    void pressed(Time time, int button);
    void topLevelFocusChanged(bool in, int detail, int mode, Time time);

    std::function<void(bool)> changed;
    std::function<void()> told;
    GtkWidget* plug = nullptr;
    int xinputOpcode = -1;
    guint focusLeftSource = 0;
    guint toldSource = 0;
    bool wanted = false;     // what the order was last handed
    bool toldPlug = false;   // what the plug was last told
    bool markerSent = false; // a change told, its marker not yet back
    Window topLevel = None;  // the host's top-level (the root's child) watched
    bool restoreOnReturn = false;
    bool clickedHere = false; // the last press on the top-level since it lost the keyboard
    // When a press was last seen in the page's window (monotonic µs) that
    // has not reached the page yet (`clicked`); 0: none.
    gint64 pressInPageAt = 0;
    // What had X's focus before the page took it, and its revert-to.
    Window focusBefore = PointerRoot;
    int focusBeforeRevert = RevertToPointerRoot;
};

} // namespace QV
