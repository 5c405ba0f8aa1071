/*
 * Takes one plug-in view through its life in a top-level X window: open() attaches it, sizes pass
 * between host and view in both directions, and remove() and close() take it out again. Size
 * changes go through applySize, which records the rectangle before the server acts on it, so
 * width() and height() give the size last asked for. Keyboard focus is given in two steps:
 * handle() notes a WM_TAKE_FOCUS and when its answer is due, and a later idle() gives it. The loop
 * must therefore pass events to handle() and keep calling idle().
 */
#include "HostWindow.h"

#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace Steinberg;

namespace vst3host {

namespace {

// The handler in force before a focus answer's trap, to which every error
// but the trapped one goes on.
XErrorHandler beforeTrap = nullptr;

// Request and error code must both match, so a BadMatch from some other request still goes on to
// the saved handler.
int ignoreRefusedFocus(Display* display, XErrorEvent* error)
{
    if (error->request_code == X_SetInputFocus && error->error_code == BadMatch)
        return 0;
    return beforeTrap != nullptr ? beforeTrap(display, error) : 0;
}

} // namespace

bool isWithin(Display* display, Window inner, Window outer)
{
    // Up the parents of `inner`, to `outer` or the root.
    while (inner != None && inner != PointerRoot) {
        // Compared before the server is asked, so a window counts as within itself and the root
        // can be `outer` too.
        if (inner == outer)
            return true;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, inner, &root, &parent, &children, &count) == 0)
            return false;
        // Xlib allocates the list of children even though only the parent is wanted; it is null
        // for a window without children.
        if (children != nullptr)
            XFree(children);
        if (inner == root)
            return false;
        inner = parent;
    }
    return false;
}

bool focusIsIn(Display* display, Window window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return isWithin(display, focus, window);
}

void setInputFocusTrapped(Display* display, Window window, Time time)
{
    // Errors of requests sent earlier arrive here, while the former handler is still in force.
    XSync(display, False);
    beforeTrap = XSetErrorHandler(ignoreRefusedFocus);
    XSetInputFocus(display, window, RevertToParent, time);
    // Waits until the server has dealt with the request, so that a refusal arrives while the trap
    // is set. Without it the error would reach the restored handler, and Xlib's default one ends
    // the program.
    XSync(display, False);
    XSetErrorHandler(beforeTrap);
    beforeTrap = nullptr;
}

HostWindow::HostWindow(Display* d, HostRunLoop& l, const std::string& title, int x, int y) : display(d), loop(l)
{
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width()),
                                 static_cast<unsigned>(height()), 0, BlackPixel(display, screen),
                                 BlackPixel(display, screen));
    // StructureNotifyMask brings the MapNotify and UnmapNotify from which handle() keeps `mapped`.
    XSelectInput(display, window, StructureNotifyMask | KeyPressMask);
    XStoreName(display, window, title.c_str());
    // The keyboard as GTK 2 takes it: the window manager asks the window to
    // take the focus (WM_TAKE_FOCUS), and the window gives it to an input-
    // only key window of its own.
    Atom takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    XSetWMProtocols(display, window, &takeFocus, 1);
    XWMHints wmHints{};
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(display, window, &wmHints);
    XSetWindowAttributes keyAttributes{};
    keyAttributes.event_mask = KeyPressMask | KeyReleaseMask;
    // At (-1, -1) and one pixel large, it lies just outside the parent's visible area. As a child
    // it goes when the window is destroyed, and isWithin counts it as inside, which is why
    // viewHasKeyboard() rules it out by name.
    keyWindow = XCreateWindow(display, window, -1, -1, 1, 1, 0, 0, InputOnly, nullptr, CWEventMask, &keyAttributes);
    // Mapped once and for all: it becomes viewable whenever the parent is, and X gives the focus
    // to viewable windows only.
    XMapWindow(display, keyWindow);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display, window, &hints);
    XFlush(display);
}

HostWindow::~HostWindow()
{
    // The view goes first, because destroying an X window destroys the windows inside it, the
    // plug-in's among them.
    close();
    XDestroyWindow(display, window);
    XFlush(display);
}

tresult PLUGIN_API HostWindow::queryInterface(const TUID wanted, void** object)
{
    if (std::memcmp(wanted, FUnknown_iid, sizeof(TUID)) == 0 ||
        std::memcmp(wanted, IPlugFrame_iid, sizeof(TUID)) == 0) {
        *object = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    // This is how a view reaches its run loop: it asks its frame for the interface, and the object
    // chosen by open() answers.
    return runLoop().queryInterface(wanted, object);
}

Linux::IRunLoop& HostWindow::runLoop() const
{
    if (ownLoop != nullptr)
        return *ownLoop;
    return loop.sharedObject();
}

tresult PLUGIN_API HostWindow::resizeView(IPlugView* from, ViewRect* newSize)
{
    // Only the view now held may resize the window; after close() `view` is null and the request
    // is refused.
    if (from == nullptr || from != view || newSize == nullptr)
        return kInvalidArgument;
    applySize(*newSize);
    // Called from within the plug-in's own request, so the view hears its new size before
    // resizeView returns.
    view->onSize(newSize);
    return kResultOk;
}

bool HostWindow::open(IPlugView* newView, Order order, RunLoops runLoops, Closing closingOrder)
{
    close();
    if (newView == nullptr)
        return false;
    // Set before the view is called, so that a resizeView from within attached() is recognised as
    // coming from this view.
    view = newView;
    closing = closingOrder;
    if (runLoops == RunLoops::perView)
        ownLoop = &loop.makeViewObject();
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
        close();
        return false;
    }
    // The frame comes before attached(), so the view can already get its run loop and ask for a
    // size while attaching.
    view->setFrame(this);
    // The pointer carries the window's id as its value; it is not an address to read from.
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    ViewRect wanted{};
    if (order == Order::sizeThenAttach) {
        if (view->getSize(&wanted) == kResultOk)
            applySize(wanted);
        show();
        if (view->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk) {
            close();
            return false;
        }
        // Passes `size`, not `wanted`: if the view asked for 800 x 600 and then called resizeView
        // with 900 x 600 while attaching, it is told 900 x 600.
        view->onSize(&size);
    } else {
        show();
        if (view->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk) {
            close();
            return false;
        }
        if (view->getSize(&wanted) == kResultOk) {
            applySize(wanted);
            view->onSize(&wanted);
        }
    }
    return true;
}

bool HostWindow::attachAgain()
{
    if (view == nullptr || viewRemoved)
        return false;
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    return view->attached(parent, kPlatformTypeX11EmbedWindowID) == kResultOk;
}

void HostWindow::remove()
{
    if (view == nullptr || viewRemoved)
        return;
    // Set before the calls into the plug-in, so that a remove() reached from within them does
    // nothing.
    viewRemoved = true;
    if (closing == Closing::removeThenClearFrame) {
        view->removed();
        view->setFrame(nullptr);
    } else {
        view->setFrame(nullptr);
        view->removed();
    }
}

void HostWindow::close()
{
    if (view == nullptr)
        return;
    remove();
    // Released before its own run loop is retired, so that what the plug-in unregisters in its
    // last release is not counted as a late call.
    view->release();
    view = nullptr;
    viewRemoved = false;
    // A host destroys a closed window's own run loop.
    if (ownLoop != nullptr)
        ownLoop->retire();
    ownLoop = nullptr;
    XUnmapWindow(display, window);
    XFlush(display);
}

ViewRect HostWindow::resizeFromHost(int w, int h)
{
    ViewRect rect{0, 0, w, h};
    // Cleared to kNotImplemented, so without a view the check below fails and the size stays as it
    // was.
    sizeAnswer = {};
    if (view != nullptr) {
        sizeAnswer.result = view->checkSizeConstraint(&rect);
        sizeAnswer.rect = rect;
    }
    // The view may have changed the rectangle: asked for 1000 x 700, it can leave 1000 x 650, and
    // that is applied. On a refusal the present size is applied again and still told to the view.
    if (sizeAnswer.result != kResultTrue)
        rect = size;
    applySize(rect);
    if (view != nullptr)
        view->onSize(&rect);
    return rect;
}

void HostWindow::sizeViewTo(int w, int h)
{
    ViewRect rect{0, 0, w, h};
    applySize(rect);
    if (view != nullptr)
        view->onSize(&rect);
}

void HostWindow::move(int x, int y)
{
    XMoveWindow(display, window, x, y);
    XFlush(display);
}

void HostWindow::hide()
{
    XWithdrawWindow(display, window, DefaultScreen(display));
    XFlush(display);
}

void HostWindow::minimise()
{
    XIconifyWindow(display, window, DefaultScreen(display));
    XFlush(display);
}

void HostWindow::show()
{
    XMapRaised(display, window);
    XFlush(display);
}

void HostWindow::handle(const XEvent& event)
{
    // Key releases are selected for on the key window but not counted, so one keystroke counts
    // once.
    if (event.type == KeyPress && (event.xany.window == window || event.xany.window == keyWindow))
        ++keys;
    if (event.xany.window != window)
        return;
    if (event.type == MapNotify) {
        mapped = true;
    } else if (event.type == UnmapNotify) {
        mapped = false;
    } else if (event.type == ClientMessage &&
               static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(display, "WM_TAKE_FOCUS", False)) {
        // Answered 30 ms later, with the message's time (the click's).
        focusTime = static_cast<Time>(event.xclient.data.l[1]);
        takeFocusHeardAt = std::chrono::steady_clock::now();
        // A second message before the answer replaces the first: with messages at 0 and 20 ms, one
        // answer goes out at 50 ms with the second's time, while both are counted.
        focusDue = takeFocusHeardAt + std::chrono::milliseconds(30);
        focusPending = true;
        ++takeFocusCount;
    }
}

void HostWindow::idle()
{
    if (!focusPending || std::chrono::steady_clock::now() < focusDue)
        return;
    // Cleared even when the window is not mapped: such a request is dropped, not kept for the next
    // time it is shown.
    focusPending = false;
    if (mapped)
        setInputFocusTrapped(display, keyWindow, focusTime);
}

bool HostWindow::holdsKeyboard() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focusPending || focus == window || focus == keyWindow;
}

bool HostWindow::viewHasKeyboard() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The window and its key window both pass isWithin, so they are excluded first. A pending
    // answer counts as the host's, as in holdsKeyboard().
    return !focusPending && focus != window && focus != keyWindow && isWithin(display, focus, window);
}

void HostWindow::applySize(const ViewRect& rect)
{
    size = rect;
    // A window of no area does not exist in X; the host keeps one pixel.
    const auto w = static_cast<unsigned>(std::max(1, width()));
    // `size` keeps the rectangle as given: for 400 x 0 the X window is 400 x 1 while height()
    // still gives 0. A negative extent also becomes 1 instead of wrapping to a huge unsigned
    // number.
    const auto h = static_cast<unsigned>(std::max(1, height()));
    XResizeWindow(display, window, w, h);
    XFlush(display);
}

} // namespace vst3host
