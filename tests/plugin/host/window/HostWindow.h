#pragma once

// A top-level X window of the host holding one plug-in view, the way a
// host's plug-in window does: the view is attached to it as an X11 embed
// window, and the view's frame resizes it when the plug-in asks.

#include "HostRunLoop.h"

#include <X11/Xlib.h>

#include <string>

namespace vst3host {

class HostWindow : public Steinberg::IPlugFrame
{
public:
    // Whether the host sizes the window before it attaches the view (most
    // hosts), or attaches first and sizes after.
    enum class Order { sizeThenAttach, attachThenSize };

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
    bool open(Steinberg::IPlugView* view, Order order);
    // removed(), no frame, the view released; the window stays, unmapped.
    void close();
    bool isOpen() const { return view != nullptr; }
    Steinberg::IPlugView* getView() const { return view; }

    // The host resizes its window: the view is asked which size it accepts
    // (checkSizeConstraint) and given it (onSize). Gives the size applied.
    Steinberg::ViewRect resizeFromHost(int width, int height);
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

    // Events of the host's display for this window.
    void handle(const XEvent& event);

private:
    void applySize(const Steinberg::ViewRect& rect);

    Display* display;
    HostRunLoop& loop;
    Window window = 0;
    Steinberg::IPlugView* view = nullptr;
    Steinberg::ViewRect size{0, 0, 400, 300};
    bool mapped = false;
};

} // namespace vst3host
