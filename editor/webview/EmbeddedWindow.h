#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

struct xcb_connection_t;

namespace QV {

// A place in a JUCE component for a window of another process (the web view
// program's page): an X window of this class's own, the socket, that
// follows the component inside its peer's window. The other process makes
// its window a child of the socket and sizes and maps it itself; this class
// never makes a request on that window.
//
// Every X request goes over a private XCB connection, never over JUCE's
// Xlib one. Inside a plug-in JUCE installs no X error handler, so a request
// the server refuses on JUCE's connection reaches the host's handler, which
// commonly ends the host; on this connection the error comes back here and
// is dropped. So a request on a window that has gone (the socket destroyed
// with the peer's window, a host window closed meanwhile) costs nothing,
// and no window is ever given an empty size: the socket is at least 1 x 1
// and stays unmapped while the component has no area.
//
// The socket is made at construction, unmapped at 1 x 1 under the root
// window, so the other process can be given it at once. It moves into the
// peer's window when the component has a peer, follows the component's
// position and size there, and is mapped only while its content can be
// seen: the component showing with an area, and every window above the
// socket mapped and none of them minimised (_NET_WM_STATE_HIDDEN), so a
// host that withdraws or minimises its window hides it. The windows above
// are watched also while the component is hidden. `onVisibilityChanged`
// is called at every change of `isSeen` or `isWindowShown`. Message thread
// only.
class EmbeddedWindow : public juce::Component
{
public:
    EmbeddedWindow();
    ~EmbeddedWindow() override;

    // The socket window; 0 without an X server.
    std::uint32_t getSocketWindow() const noexcept { return socket; }
    // Whether the socket is mapped in windows that can be seen.
    bool isSeen() const noexcept { return seen; }
    // Whether every window above the socket is mapped and none minimised
    // (the host's window is shown), whatever the component's own state.
    bool isWindowShown() const noexcept { return windowShown; }
    // The socket's size in the screen's pixels (at least 1 x 1).
    juce::Point<int> getPixelSize() const noexcept { return {placed.getWidth(), placed.getHeight()}; }

    std::function<void()> onVisibilityChanged;

    // Frees the windows another process left in the socket (a program
    // that ended keeps its windows until then: see the web view program)
    // and everything else of that process in the X server, ending its
    // connection when it still has one, and waits until the server has done
    // so, so that the host never finds a window of the tree gone between two
    // of its own requests.
    void releaseChildren();

private:
    class Watcher : public juce::ComponentMovementWatcher
    {
    public:
        explicit Watcher(EmbeddedWindow& w) : juce::ComponentMovementWatcher(&w), owner(w) {}
        void componentMovedOrResized(bool, bool) override { owner.place(); }
        void componentPeerChanged() override { owner.place(); }
        void componentVisibilityChanged() override { owner.place(); }
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;

    private:
        EmbeddedWindow& owner;
    };

    // Brings the socket's parent, position, size and mapping up to date,
    // then calls onVisibilityChanged when that changed.
    void place();
    // The work of `place`; gives whether isSeen or isWindowShown changed.
    bool update();
    // Reads the windows above the socket (watching each for being mapped,
    // withdrawn or minimised) and whether all can be seen.
    void readAncestors();
    void readEvents();

    xcb_connection_t* connection = nullptr;
    int connectionFd = -1;
    std::uint32_t root = 0;
    std::uint32_t socket = 0;
    std::uint32_t wmState = 0;
    std::uint32_t netWmState = 0;
    std::uint32_t netWmStateHidden = 0;

    std::uint32_t parent = 0;             // the socket's parent now
    std::vector<std::uint32_t> ancestors; // from the parent up to the root's child
    bool ancestorsSeen = false;
    juce::Rectangle<int> placed{0, 0, 1, 1}; // in the parent, in pixels
    bool mapped = false;
    bool seen = false;
    bool windowShown = false;
    bool placing = false;
    bool readingEvents = false;

    Watcher watcher{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EmbeddedWindow)
};

} // namespace QV
