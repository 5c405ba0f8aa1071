#pragma once

// A top-level X window of the host holding one plug-in view, the way a
// host's plug-in window does: the view is attached to it as an X11 embed
// window, and the view's frame resizes it when the plug-in asks.
//
// Its keyboard is that of a GTK 2 host such as Ardour: the window takes
// part in the window manager's WM_TAKE_FOCUS protocol and answers it by
// giving X's input focus to a 1 x 1 key window of its own, with the time of
// the message (the click that focused the window), a little later than the
// plug-in can, as a busy host does. Key events that reach the window or its
// key window are counted.

#include "HostRunLoop.h"

#include <X11/Xlib.h>

#include <chrono>
#include <string>

namespace vst3host {

// Whether `inner` is `outer` or a window inside it (None and PointerRoot
// are in no window).
bool isWithin(Display* display, Window inner, Window outer);
// Whether X's keyboard focus is `window` or a window inside it.
bool focusIsIn(Display* display, Window window);

// Gives `window` the keyboard at `time`, as a host answers the window
// manager's call to take it, and as GTK does it: the server refuses the
// request (BadMatch) when the window was unmapped since the window manager
// asked, before its UnmapNotify was read, and that refusal alone is
// ignored. Every other X error still reaches the handler in force.
void setInputFocusTrapped(Display* display, Window window, Time time);

class HostWindow : public Steinberg::IPlugFrame
{
public:
    // Whether the host sizes the window before it attaches the view (most
    // hosts), or attaches first and sizes after.
    enum class Order { sizeThenAttach, attachThenSize };
    // Whether the view's frame hands out the host's one run loop (Ardour),
    // or a run loop object of this window's view alone.
    enum class RunLoops { shared, perView };
    // Whether a closing view is removed before its frame is cleared, or
    // after (as the VST3 SDK's editor host does).
    enum class Closing { removeThenClearFrame, clearFrameThenRemove };

    // Creates the window (not yet shown) at (x, y).
    HostWindow(Display* display, HostRunLoop& loop, const std::string& title, int x, int y);
    // Closes the view when it is still open, then destroys the window.
    virtual ~HostWindow();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    VST3HOST_UNCOUNTED

    // The plug-in asks for a new size: the window takes it, then the view is
    // told its size (onSize).
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    // Shows the window with `view` in it (taking over the caller's
    // reference): the frame is set, the size asked, the window mapped and
    // the view attached in the given order. False when the view refuses.
    bool open(Steinberg::IPlugView* view, Order order, RunLoops runLoops = RunLoops::shared,
              Closing closing = Closing::removeThenClearFrame);
    // The view, attached already, is attached to the window once more with
    // no removed() in between, as some hosts do. False when it refuses.
    bool attachAgain();
    // removed() and no frame (in the order `open` was given); the view is
    // kept until close() releases it, as hosts do that release a closed
    // window's view later.
    void remove();
    // removed() and no frame (in the order `open` was given) unless remove()
    // came first, the view released, a run loop of its own retired; the
    // window stays, unmapped.
    void close();
    bool isOpen() const { return view != nullptr; }
    Steinberg::IPlugView* getView() const { return view; }

    // What the view's checkSizeConstraint answered: its result and the
    // rectangle it left in the host's.
    struct SizeAnswer
    {
        Steinberg::tresult result = Steinberg::kNotImplemented;
        Steinberg::ViewRect rect{};
    };

    // The host resizes its window: the view is asked which size it accepts
    // (checkSizeConstraint) and given it (onSize); a size refused leaves
    // the window as it is. Gives the size applied.
    Steinberg::ViewRect resizeFromHost(int width, int height);
    // What checkSizeConstraint answered in the last resizeFromHost (nothing
    // asked: kNotImplemented).
    const SizeAnswer& lastSizeAnswer() const { return sizeAnswer; }
    // The window takes exactly this size and the view is told (onSize),
    // unasked, as a host may do.
    void sizeViewTo(int width, int height);

    void move(int x, int y);
    // Withdraws the window (as a host's close button that only hides it).
    void hide();
    // Asks the window manager to minimise it.
    void minimise();
    void show();

    Window id() const { return window; }
    int width() const { return size.right - size.left; }
    int height() const { return size.bottom - size.top; }
    // Whether the window is mapped on screen now (from the server's events).
    bool isMapped() const { return mapped; }

    // The run loop object the view's frame hands out.
    Steinberg::Linux::IRunLoop& runLoop() const;

    // Key events that reached the window or its key window so far.
    int keyEvents() const { return keys; }
    // Whether X's input focus is on the window or its key window (the
    // host's own, not a view's) now, or due to go there.
    bool holdsKeyboard() const;
    // Whether X's input focus is on a window of the view's inside this one
    // (the plug-in took the keyboard), with none of the host's due.
    bool viewHasKeyboard() const;

    // The window manager's WM_TAKE_FOCUS requests heard so far (each a
    // click or an activation it acts on), and when the last came.
    int focusRequests() const { return takeFocusCount; }
    std::chrono::steady_clock::time_point lastFocusRequest() const { return takeFocusHeardAt; }

    // Events of the host's display for this window.
    void handle(const XEvent& event);
    // Gives the key window the focus when the window manager's request is
    // due; called in every round of the loop.
    void idle();

private:
    void applySize(const Steinberg::ViewRect& rect);

    Display* display;
    HostRunLoop& loop;
    Window window = 0;
    Window keyWindow = 0;
    Steinberg::IPlugView* view = nullptr;
    HostRunLoop::RunLoopObject* ownLoop = nullptr;
    Closing closing = Closing::removeThenClearFrame;
    bool viewRemoved = false; // remove() came, close() not yet
    Steinberg::ViewRect size{0, 0, 400, 300};
    SizeAnswer sizeAnswer;
    bool mapped = false;
    int keys = 0;
    // The window manager's WM_TAKE_FOCUS not yet answered: its time, and
    // when the answer is due.
    Time focusTime = 0;
    std::chrono::steady_clock::time_point focusDue;
    bool focusPending = false;
    int takeFocusCount = 0;
    std::chrono::steady_clock::time_point takeFocusHeardAt;
};

} // namespace vst3host
