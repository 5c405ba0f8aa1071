#include "editor/webview/host/PageFocus.h"

#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace QV {
namespace {

// XEmbed's messages to the embedded side that GTK's plug acts on.
enum XEmbedMessage : long {
    xembedWindowActivate = 1,
    xembedWindowDeactivate = 2,
    xembedFocusIn = 4,
    xembedFocusOut = 5,
};

constexpr const char* serverTimeProperty = "_VRB_SERVER_TIME";
// Sent to the plug's window after a change told: when it comes back, the
// plug has taken the XEmbed messages sent before it.
constexpr const char* toldMarker = "_VRB_FOCUS_TOLD";

// How long the focus must stay away before the page hears that it left.
constexpr guint leftAfterMs = 50;
// How long a click made in the page may be held from it (a window
// manager's grab, the manager late) and still keep the page from hearing
// that the focus left.
constexpr gint64 heldClickMicroseconds = 2'000'000;

void sendClientMessage(GdkDisplay* display, Window window, const char* type, long message)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(gdk_x11_display_get_user_time(display));
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = 0; // XEMBED_FOCUS_CURRENT
    XSendEvent(GDK_DISPLAY_XDISPLAY(display), window, False, NoEventMask, &event);
}

// The parent of `window`, None when it is the root (or gone).
Window parentOf(Display* x, Window window)
{
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, window, &root, &parent, &children, &count) == 0)
        return None;
    if (children != nullptr)
        XFree(children);
    return window == root ? None : parent;
}

// Adds `events` to (or takes them from) what this client selected of the X
// Input extension's events on `window` for every master device, keeping
// the rest: GDK selects its own there on its windows.
void selectXInput(Display* x, Window window, std::initializer_list<int> events, bool on)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    int count = 0;
    if (XIEventMask* selected = XIGetSelectedEvents(x, window, &count)) {
        for (int i = 0; i < count; ++i)
            if (selected[i].deviceid == XIAllMasterDevices && selected[i].mask_len > 0)
                std::memcpy(bits, selected[i].mask,
                            std::min(sizeof bits, static_cast<std::size_t>(selected[i].mask_len)));
        XFree(selected);
    }
    for (const int event : events) {
        if (on)
            XISetMask(bits, event);
        else
            bits[event >> 3] &= static_cast<unsigned char>(~(1 << (event & 7)));
    }
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(x, window, &mask, 1);
}

// Whether a window manager runs: a client redirects the root's children's
// requests to itself.
bool windowManaged(Display* x)
{
    XWindowAttributes root{};
    return XGetWindowAttributes(x, DefaultRootWindow(x), &root) != 0 &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

} // namespace

PageFocus::PageFocus(std::function<void(bool)> changedFunction, std::function<void()> toldFunction)
    : changed(std::move(changedFunction)), told(std::move(toldFunction))
{}

PageFocus::~PageFocus() { detach(); }

GdkWindow* PageFocus::pageWindow() const { return plug != nullptr ? gtk_widget_get_window(plug) : nullptr; }

// GTK's plug does not ask X for its window's focus events (it counts on
// XEmbed alone): they are asked for here, with its property changes (the
// server's time, serverTimeNow). The filter of all events sees the marker
// of a change told, the host's top-level's focus and every button pressed
// on the screen (the X Input extension's raw presses, which reach a client
// that asks for them on the root whatever window or grab takes the press).
void PageFocus::attach(GtkWidget* newPlug, int opcode)
{
    detach();
    plug = newPlug;
    xinputOpcode = opcode;
    GdkWindow* window = pageWindow();
    if (window == nullptr)
        return;
    gdk_window_add_filter(window, onPageWindowEvent, this);
    gdk_window_add_filter(nullptr, onAnyEvent, this);
    gdk_window_set_events(window, static_cast<GdkEventMask>(gdk_window_get_events(window) | GDK_FOCUS_CHANGE_MASK |
                                                            GDK_PROPERTY_CHANGE_MASK));
    if (xinputOpcode >= 0) {
        GdkDisplay* display = gdk_window_get_display(window);
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        gdk_x11_display_error_trap_push(display);
        selectXInput(x, DefaultRootWindow(x), {XI_RawButtonPress}, true);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
}

void PageFocus::detach()
{
    if (plug == nullptr)
        return;
    if (GdkWindow* window = pageWindow()) {
        gdk_window_remove_filter(window, onPageWindowEvent, this);
        if (xinputOpcode >= 0) {
            GdkDisplay* display = gdk_window_get_display(window);
            Display* x = GDK_DISPLAY_XDISPLAY(display);
            gdk_x11_display_error_trap_push(display);
            selectXInput(x, DefaultRootWindow(x), {XI_RawButtonPress}, false);
            gdk_x11_display_error_trap_pop_ignored(display);
        }
    }
    gdk_window_remove_filter(nullptr, onAnyEvent, this);
    for (guint* source : {&focusLeftSource, &toldSource})
        if (*source != 0)
            g_source_remove(std::exchange(*source, 0));
    plug = nullptr;
    topLevel = None;
}

void PageFocus::mapped() { findTopLevel(); }

// The host's top-level the page is in (the root window's child: the
// window manager's frame, or the host's window without one), watched for
// the keyboard leaving it and coming back: the X Input extension's focus
// events, which carry the server's time of the change, where the server
// has it. None when the page's window is gone.
Window PageFocus::findTopLevel()
{
    GdkWindow* window = pageWindow();
    if (window == nullptr)
        return None;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window)));
    Window current = GDK_WINDOW_XID(window);
    Window found = None;
    for (int depth = 0; depth < 64 && current != None; ++depth) {
        const Window parent = parentOf(x, current);
        if (parent == root) {
            found = current;
            break;
        }
        current = parent;
    }
    if (found != None && found != topLevel) {
        const auto watch = [&](Window watched, bool on) {
            if (xinputOpcode >= 0)
                selectXInput(x, watched, {XI_FocusIn, XI_FocusOut}, on);
            else
                XSelectInput(x, watched, on ? FocusChangeMask : NoEventMask);
        };
        if (topLevel != None)
            watch(topLevel, false);
        watch(found, true);
        topLevel = found;
        clickedHere = false;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return topLevel;
}

bool PageFocus::isWithin(Window window, Window ancestor)
{
    GdkWindow* page = pageWindow();
    if (page == nullptr || ancestor == None || window == None || window == PointerRoot)
        return false;
    GdkDisplay* display = gdk_window_get_display(page);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    bool within = false;
    gdk_x11_display_error_trap_push(display);
    for (int depth = 0; depth < 64 && window != None && !within; ++depth) {
        within = window == ancestor;
        window = parentOf(x, window);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return within;
}

// The server's time now: a change (of nothing) of a property of the page's
// window, waited for, whose PropertyNotify carries the time the server made
// it, after every request made before. 0 when none came (the window gone).
Time PageFocus::serverTimeNow()
{
    GdkWindow* window = pageWindow();
    if (window == nullptr)
        return 0;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    struct Wanted
    {
        Window window;
        Atom atom;
    } wantedEvent{GDK_WINDOW_XID(window), gdk_x11_get_xatom_by_name_for_display(display, serverTimeProperty)};
    gdk_x11_display_error_trap_push(display);
    XChangeProperty(x, wantedEvent.window, wantedEvent.atom, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    XEvent event;
    const auto isOurs = [](Display*, XEvent* e, XPointer data) -> Bool {
        const auto* w = reinterpret_cast<const Wanted*>(data);
        return e->type == PropertyNotify && e->xproperty.window == w->window && e->xproperty.atom == w->atom;
    };
    if (XCheckIfEvent(x, &event, isOurs, reinterpret_cast<XPointer>(&wantedEvent)) == False)
        return 0;
    return event.xproperty.time;
}

// Gives the page's window X's input focus with the server's time two
// milliseconds past `after` (the activation's time; the server's time now,
// as this program sees a click, when 0), once the server's clock is there.
// No time a host's answer to the window manager can carry (that of the
// click or the activation, no later than the window manager's focus, which
// came before this) ties with it, even where the server's clock ticked in
// between: the answer then counts for nothing whenever it comes; a focus
// taken at the click's own millisecond tied with the host's and lost. And
// a focus change later than an activation's (the user gone on to another
// window) stands: X ignores a request older than the last change, so an
// activation acted on late (the program short of CPU, or stopped) takes
// nothing. The program waits for the server's clock, a few milliseconds;
// not with a timer, which a program short of CPU runs late.
//
// Without a window manager nobody gives the keyboard back when the page's
// window goes: it then goes to where the pointer is, as X's own focus
// does, not to no window at all.
void PageFocus::takeFocus(Time after)
{
    GdkWindow* window = pageWindow();
    if (window == nullptr)
        return;
    if (after == 0)
        after = serverTimeNow();
    if (after == 0)
        return;
    const Time at = after + 2;
    for (int tries = 0; tries < 100; ++tries) {
        const Time now = serverTimeNow();
        if (now == 0 || static_cast<std::int32_t>(now - at) >= 0)
            break;
        g_usleep(100);
    }
    window = pageWindow();
    if (window == nullptr)
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window page = GDK_WINDOW_XID(window);
    gdk_x11_display_error_trap_push(display);
    Window before = None;
    int revertBefore = RevertToNone;
    XGetInputFocus(x, &before, &revertBefore);
    if (before != page) {
        focusBefore = before;
        focusBeforeRevert = revertBefore;
    }
    XSetInputFocus(x, page, windowManaged(x) ? RevertToParent : RevertToPointerRoot, at);
    gdk_x11_display_error_trap_pop_ignored(display);
}

// The windows under the pointer, the root's child first and the deepest
// last.
std::vector<Window> PageFocus::windowsUnderPointer()
{
    std::vector<Window> windows;
    GdkWindow* window = pageWindow();
    if (window == nullptr)
        return windows;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    Window current = DefaultRootWindow(x);
    for (int depth = 0; depth < 64; ++depth) {
        Window root = None;
        Window child = None;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned buttons = 0;
        if (XQueryPointer(x, current, &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons) == False ||
            child == None)
            break;
        windows.push_back(child);
        current = child;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return windows;
}

// A button pressed anywhere (the wheel's aren't clicks). Whether it was
// pressed on the host's top-level is kept until the top-level next loses
// the keyboard: a click there that brings the window back is the host's
// (or the page's, which takes the keyboard itself), however short it was.
// Without a window manager nobody moves the keyboard on a click: a click
// outside the page, while the page has the keyboard, gives it back to where
// it was before the page took it, as if the page had never held it.
void PageFocus::pressed(Time time, int button)
{
    GdkWindow* window = pageWindow();
    if (window == nullptr || (button >= 4 && button <= 7))
        return;
    const auto under = windowsUnderPointer();
    const auto isUnder = [&](Window w) { return w != None && std::find(under.begin(), under.end(), w) != under.end(); };
    clickedHere = isUnder(topLevel);
    if (isUnder(GDK_WINDOW_XID(window)))
        pressInPageAt = g_get_monotonic_time();
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window page = GDK_WINDOW_XID(window);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    if (focus != page || isUnder(page) || windowManaged(x))
        return;
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(x, focusBefore, focusBeforeRevert, time);
    if (gdk_x11_display_error_trap_pop(display) != 0) {
        gdk_x11_display_error_trap_push(display);
        XSetInputFocus(x, PointerRoot, RevertToPointerRoot, time);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
}

// Not with the click's time: a host may answer the window manager with a
// time as late as this program's sight of the click (one it read from the
// server then), and the page must still win over it.
void PageFocus::clicked()
{
    pressInPageAt = 0;
    restoreOnReturn = false;
    takeFocus(0);
}

void PageFocus::want(bool focused)
{
    if (focused == wanted)
        return;
    wanted = focused;
    changed(focused);
}

void PageFocus::send(bool focused)
{
    toldPlug = focused;
    GdkWindow* window = pageWindow();
    if (window == nullptr)
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    const Window id = GDK_WINDOW_XID(window);
    gdk_x11_display_error_trap_push(display);
    static constexpr XEmbedMessage gained[] = {xembedWindowActivate, xembedFocusIn};
    static constexpr XEmbedMessage lost[] = {xembedFocusOut, xembedWindowDeactivate};
    for (const auto message : focused ? gained : lost)
        sendClientMessage(display, id, "_XEMBED", message);
    gdk_x11_display_error_trap_pop_ignored(display);
}

void PageFocus::tell(bool focused)
{
    send(focused);
    GdkWindow* window = pageWindow();
    if (window == nullptr) {
        told();
        return;
    }
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    sendClientMessage(display, GDK_WINDOW_XID(window), toldMarker, 0);
    XFlush(GDK_DISPLAY_XDISPLAY(display));
    gdk_x11_display_error_trap_pop_ignored(display);
    markerSent = true;
}

void PageFocus::catchUp()
{
    if (toldPlug != wanted)
        send(wanted);
}

// The plug took the change: the page's focus handler has run, and what
// WebKit schedules from it (a zero-delay update of the page's state) is
// due before this idle, so the order's question goes after it. Not of a
// lower priority than the default: while the page animates on a starved
// core, GTK always has a frame to draw, and an idle below it waited
// seconds, and every key with it.
gboolean PageFocus::onTold(gpointer data)
{
    auto& focus = *static_cast<PageFocus*>(data);
    focus.toldSource = 0;
    focus.told();
    return G_SOURCE_REMOVE;
}

// The focus left the page's window a while ago: the page is told so when
// it has not come back. Whether the page gets the keyboard back with the
// host's window depends on where the focus went: out of the host's
// top-level (another window, Alt+Tab), or to the host's own part of it.
gboolean PageFocus::onFocusLeft(gpointer data)
{
    auto& focus = *static_cast<PageFocus*>(data);
    focus.focusLeftSource = 0;
    GdkWindow* window = focus.pageWindow();
    if (window == nullptr)
        return G_SOURCE_REMOVE;
    Window now = None;
    int revertTo = 0;
    XGetInputFocus(GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window)), &now, &revertTo);
    if (now == GDK_WINDOW_XID(window))
        return G_SOURCE_REMOVE;
    // A click made in the page that has not reached it yet brings the
    // focus back when it does: the window manager's grab holds it until
    // the manager has acted on it, late on a busy machine. Told now, the
    // page would close its value editor under the click.
    if (focus.pressInPageAt != 0 && g_get_monotonic_time() - focus.pressInPageAt < heldClickMicroseconds) {
        focus.focusLeftSource = g_timeout_add_full(GDK_PRIORITY_EVENTS + 1, leftAfterMs, onFocusLeft, &focus, nullptr);
        return G_SOURCE_REMOVE;
    }
    focus.restoreOnReturn = !focus.isWithin(now, focus.findTopLevel());
    focus.want(false);
    return G_SOURCE_REMOVE;
}

// X's focus events of the page's window, turned into what the page is
// told. GDK takes them as the X Input extension's events where the server
// has it, and as X's core events elsewhere. The check of a focus that left
// waits behind the events GDK has queued, the click among them.
GdkFilterReturn PageFocus::onPageWindowEvent(GdkXEvent* native, GdkEvent*, gpointer data)
{
    auto& focus = *static_cast<PageFocus*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    bool focusIn = false;
    int detail = 0;
    int mode = 0;
    if (event->type == FocusIn || event->type == FocusOut) {
        focusIn = event->type == FocusIn;
        detail = event->xfocus.detail;
        mode = event->xfocus.mode;
    } else if (event->type == GenericEvent && event->xcookie.extension == focus.xinputOpcode &&
               event->xcookie.data != nullptr &&
               (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
        const auto* xi = static_cast<const XIFocusInEvent*>(event->xcookie.data);
        focusIn = event->xcookie.evtype == XI_FocusIn;
        detail = xi->detail;
        mode = xi->mode;
    } else {
        return GDK_FILTER_CONTINUE;
    }
    // Grabs (a menu, a drag) take the keyboard for a while; NotifyGrab and
    // NotifyUngrab share their values with XINotifyGrab and XINotifyUngrab.
    // GDK does not see these events: WebKit would take its focus events of
    // the plug for the page's, even those of a click's moment.
    if (detail == NotifyInferior || mode == NotifyGrab || mode == NotifyUngrab || focus.plug == nullptr)
        return GDK_FILTER_REMOVE;
    if (focus.focusLeftSource != 0)
        g_source_remove(std::exchange(focus.focusLeftSource, 0));
    if (focusIn) {
        focus.restoreOnReturn = false;
        focus.findTopLevel();
        focus.want(true);
    } else {
        focus.focusLeftSource = g_timeout_add_full(GDK_PRIORITY_EVENTS + 1, leftAfterMs, onFocusLeft, &focus, nullptr);
    }
    return GDK_FILTER_REMOVE;
}

// Every event before GDK's own filters: the marker of a change told, the
// focus of the host's top-level, which GDK does not know, and the buttons
// pressed on the screen.
GdkFilterReturn PageFocus::onAnyEvent(GdkXEvent* native, GdkEvent*, gpointer data)
{
    auto& focus = *static_cast<PageFocus*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    GdkWindow* window = focus.pageWindow();
    if (window == nullptr)
        return GDK_FILTER_CONTINUE;
    if (event->type == ClientMessage && event->xclient.window == GDK_WINDOW_XID(window) &&
        event->xclient.message_type ==
            gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), toldMarker)) {
        if (focus.markerSent && focus.toldSource == 0) {
            focus.markerSent = false;
            focus.toldSource = g_idle_add_full(G_PRIORITY_DEFAULT, onTold, &focus, nullptr);
        }
        return GDK_FILTER_REMOVE;
    }
    if ((event->type == FocusIn || event->type == FocusOut) && event->xfocus.window == focus.topLevel &&
        focus.topLevel != None) {
        // X's core events carry no time: the server's time now stands in.
        focus.topLevelFocusChanged(event->type == FocusIn, event->xfocus.detail, event->xfocus.mode, 0);
        return GDK_FILTER_REMOVE;
    }
    if (event->type != GenericEvent || event->xcookie.extension != focus.xinputOpcode || event->xcookie.data == nullptr)
        return GDK_FILTER_CONTINUE;
    if (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut) {
        const auto* xi = static_cast<const XIFocusInEvent*>(event->xcookie.data);
        if (xi->event != focus.topLevel || focus.topLevel == None)
            return GDK_FILTER_CONTINUE;
        focus.topLevelFocusChanged(event->xcookie.evtype == XI_FocusIn, xi->detail, xi->mode, xi->time);
        return GDK_FILTER_REMOVE;
    }
    if (event->xcookie.evtype == XI_RawButtonPress) {
        const auto* raw = static_cast<const XIRawEvent*>(event->xcookie.data);
        focus.pressed(raw->time, raw->detail);
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

// The keyboard came into the host's top-level from outside, or left it (its
// frame's focus events of any detail but Inferior, which is a move within
// it, and the pointer's; grabs aside). When the page had the keyboard as
// the user left, it takes it back on the way in, as a GTK window gives it
// back to its focus widget, unless
// - a click on the top-level brought the window back: a click in the page
//   takes the keyboard itself (onButtonPress); one outside it is the
//   host's, and so is the keyboard. The click is seen as a press on the
//   top-level since it lost the keyboard (pressed), however short, or a
//   button down now;
// - the keyboard has moved on since (this program was late): it takes
//   nothing from the window the user went on to, neither now nor when its
//   request reaches the server later than that window's focus.
void PageFocus::topLevelFocusChanged(bool in, int detail, int mode, Time time)
{
    if (detail == NotifyInferior || detail == NotifyPointer || detail == NotifyPointerRoot ||
        detail == NotifyDetailNone || mode == NotifyGrab || mode == NotifyUngrab)
        return;
    if (!in) {
        clickedHere = false;
        // The page's own focus left with this (X tells the focus window
        // first, then its ancestors): the user left the top-level while the
        // page had the keyboard. Known here, not only once the page is told
        // it left, which a program short of CPU may do after the top-level
        // is back.
        if (focusLeftSource != 0)
            restoreOnReturn = true;
        return;
    }
    if (!restoreOnReturn)
        return;
    restoreOnReturn = false;
    GdkWindow* window = pageWindow();
    if (window == nullptr || !gdk_window_is_viewable(window) || clickedHere)
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window root = None;
    Window child = None;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned buttons = 0;
    Window now = None;
    int revertTo = 0;
    gdk_x11_display_error_trap_push(display);
    const bool onScreen =
        XQueryPointer(x, GDK_WINDOW_XID(window), &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons) != False;
    XGetInputFocus(x, &now, &revertTo);
    gdk_x11_display_error_trap_pop_ignored(display);
    const bool buttonDown =
        onScreen && (buttons & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
    if (!buttonDown && isWithin(now, topLevel))
        takeFocus(time);
}

} // namespace QV
