#include "editor/webview/host/PageFocus.h"

#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>

#include <cstdint>
#include <utility>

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

} // namespace

PageFocus::PageFocus(std::function<void(bool)> changedFunction, std::function<void()> toldFunction)
    : changed(std::move(changedFunction)), told(std::move(toldFunction))
{}

PageFocus::~PageFocus() { detach(); }

GdkWindow* PageFocus::pageWindow() const { return plug != nullptr ? gtk_widget_get_window(plug) : nullptr; }

// GTK's plug does not ask X for its window's focus events (it counts on
// XEmbed alone): they are asked for here, with its property changes (the
// server's time, serverTimeNow). The filter of all events sees the marker
// of a change told and the host's top-level's focus.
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
}

void PageFocus::detach()
{
    if (plug == nullptr)
        return;
    if (GdkWindow* window = pageWindow())
        gdk_window_remove_filter(window, onPageWindowEvent, this);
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
// the keyboard coming back to it. None when the page's window is gone.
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
        if (topLevel != None)
            XSelectInput(x, topLevel, NoEventMask);
        XSelectInput(x, found, FocusChangeMask);
        topLevel = found;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return topLevel;
}

bool PageFocus::isWithinTopLevel(Window window)
{
    GdkWindow* page = pageWindow();
    if (page == nullptr || topLevel == None || window == None || window == PointerRoot)
        return false;
    GdkDisplay* display = gdk_window_get_display(page);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    bool within = false;
    gdk_x11_display_error_trap_push(display);
    for (int depth = 0; depth < 64 && window != None && !within; ++depth) {
        within = window == topLevel;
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

// Gives the page's window X's input focus once the server's time, read
// now, is two milliseconds past: no time a host's answer to the window
// manager can carry (that of the click or the activation, no later than
// the window manager's focus, which came before this) ties with it, even
// where the server's clock ticked in between. The answer then counts for
// nothing whenever it comes. A focus taken at once as well would tie with
// an answer that carried its millisecond. The program waits for it, a few
// milliseconds; not with a timer, which a program short of CPU runs late.
void PageFocus::takeFocus()
{
    const Time from = serverTimeNow();
    for (int tries = 0; from != 0 && tries < 100; ++tries) {
        const Time now = serverTimeNow();
        if (now == 0 || static_cast<std::int32_t>(now - from) >= 2)
            break;
        g_usleep(100);
    }
    GdkWindow* window = pageWindow();
    if (window == nullptr)
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), RevertToParent, CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(display);
}

bool PageFocus::pressWaits()
{
    GdkWindow* window = pageWindow();
    if (window == nullptr)
        return false;
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
    XSync(x, False);
    struct Seen
    {
        int xinputOpcode;
        bool press;
    } seen{xinputOpcode, false};
    const auto look = [](Display*, XEvent* event, XPointer data) -> Bool {
        auto* s = reinterpret_cast<Seen*>(data);
        s->press = s->press || event->type == ButtonPress ||
                   (event->type == GenericEvent && event->xcookie.extension == s->xinputOpcode &&
                    event->xcookie.evtype == XI_ButtonPress);
        return False; // nothing is taken from the queue
    };
    XEvent event;
    XCheckIfEvent(x, &event, look, reinterpret_cast<XPointer>(&seen));
    return seen.press;
}

void PageFocus::clicked()
{
    restoreOnReturn = false;
    takeFocus();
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
    if (now != GDK_WINDOW_XID(window)) {
        focus.findTopLevel();
        focus.restoreOnReturn = !focus.isWithinTopLevel(now);
        focus.want(false);
    }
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

// Every event before GDK's own filters: the marker of a change told, and
// the focus of the host's top-level, which GDK does not know.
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
        if (event->type == FocusIn)
            focus.topLevelFocused(event->xfocus.detail, event->xfocus.mode);
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

// The keyboard came into the host's top-level from outside (its frame's
// FocusIn of any detail but Inferior, which is a move within it, and the
// pointer's). When the page had the keyboard as the user left, it takes it
// back, unless a click brought the window back: then where it was made
// decides (a click in the page takes the keyboard itself, onButtonPress;
// one outside it is the host's, and so is the keyboard). A click is seen
// as a button down, or as a press of the page's that waits to be read: the
// window manager passes the click on after it focused the window, and a
// short click is over before this program sees it.
void PageFocus::topLevelFocused(int detail, int mode)
{
    if (detail == NotifyInferior || detail == NotifyPointer || detail == NotifyPointerRoot ||
        detail == NotifyDetailNone || mode == NotifyGrab || mode == NotifyUngrab || !restoreOnReturn)
        return;
    GdkWindow* window = pageWindow();
    if (window == nullptr || !gdk_window_is_viewable(window))
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    Window root = None;
    Window child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned buttons = 0;
    gdk_x11_display_error_trap_push(display);
    const bool onScreen = XQueryPointer(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), &root, &child, &rootX,
                                        &rootY, &x, &y, &buttons) != False;
    gdk_x11_display_error_trap_pop_ignored(display);
    const bool pressed =
        onScreen && (buttons & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
    restoreOnReturn = false;
    if (!pressed && !pressWaits())
        takeFocus();
}

} // namespace QV
