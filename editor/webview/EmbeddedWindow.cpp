#include "editor/webview/EmbeddedWindow.h"

#include "editor/webview/XcbConnection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace QV {

EmbeddedWindow::EmbeddedWindow()
{
    const auto display = connectToDefaultScreen();
    connection = display.connection;
    if (connection == nullptr)
        return;
    root = display.screen->root;
    parent = root;
    wmState = internAtom(connection, "WM_STATE");
    netWmState = internAtom(connection, "_NET_WM_STATE");
    netWmStateHidden = internAtom(connection, "_NET_WM_STATE_HIDDEN");

    // Black until the other process's window covers it; no window manager
    // takes it while it waits under the root window.
    socket = xcb_generate_id(connection);
    const std::uint32_t values[] = {display.screen->black_pixel, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, socket, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      display.screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_flush(connection);

    connectionFd = xcb_get_file_descriptor(connection);
    juce::LinuxEventLoop::registerFdCallback(connectionFd, [this](int) { readEvents(); });
}

EmbeddedWindow::~EmbeddedWindow()
{
    if (connection == nullptr)
        return;
    juce::LinuxEventLoop::unregisterFdCallback(connectionFd);
    releaseChildren();
    // Gone already when the peer's window was destroyed first: the error
    // comes back on this connection and goes with it. The reply waited for
    // says the server has destroyed it (and every window in it) before the
    // host makes its next request.
    xcb_destroy_window(connection, socket);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

void EmbeddedWindow::releaseChildren()
{
    if (connection == nullptr || socket == 0)
        return;
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, socket), nullptr));
    if (tree == nullptr)
        return;
    // The program keeps its resources when its connection closes
    // (RetainTemporary): killing the client of a program that still runs
    // (ending, or stopped) only closes its connection, and a second kill then
    // frees what it kept. The kill of a client already freed fails on this
    // connection, and costs nothing.
    const auto* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        xcb_kill_client(connection, children[i]);
        xcb_kill_client(connection, children[i]);
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void EmbeddedWindow::place()
{
    if (connection == nullptr || socket == 0 || placing)
        return;
    bool changed = false;
    {
        const juce::ScopedValueSetter<bool> reentrant(placing, true);
        changed = update();
    }
    // Outside the update: the callback may change this component again.
    if (changed && onVisibilityChanged)
        onVisibilityChanged();
}

bool EmbeddedWindow::update()
{
    bool readReplies = false;

    auto* peer = getPeer();
    const auto newParent =
        peer != nullptr
            ? static_cast<std::uint32_t>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()))
            : root;
    juce::Rectangle<int> area;
    if (peer != nullptr) {
        const auto scale = peer->getPlatformScaleFactor() * peer->getComponent().getDesktopScaleFactor();
        area = (peer->getComponent().getLocalArea(this, getLocalBounds()).toDouble() * scale).toNearestInt();
    }
    const bool shouldMap = peer != nullptr && isShowing() && !area.isEmpty();
    const auto next = area.isEmpty() ? placed.withPosition(area.getPosition()) : area;

    if (newParent != parent) {
        if (mapped)
            xcb_unmap_window(connection, socket);
        mapped = false;
        xcb_reparent_window(connection, socket, newParent, static_cast<std::int16_t>(next.getX()),
                            static_cast<std::int16_t>(next.getY()));
        parent = newParent;
        placed = placed.withPosition(next.getPosition());
        readAncestors();
        readReplies = true;
    }
    if (next != placed) {
        const std::uint32_t geometry[] = {static_cast<std::uint32_t>(next.getX()),
                                          static_cast<std::uint32_t>(next.getY()),
                                          static_cast<std::uint32_t>(std::max(1, next.getWidth())),
                                          static_cast<std::uint32_t>(std::max(1, next.getHeight()))};
        xcb_configure_window(
            connection, socket,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, geometry);
        placed = next.withSize(std::max(1, next.getWidth()), std::max(1, next.getHeight()));
    }
    if (shouldMap != mapped) {
        if (shouldMap)
            xcb_map_window(connection, socket);
        else
            xcb_unmap_window(connection, socket);
        mapped = shouldMap;
    }
    xcb_flush(connection);

    // The replies just read may have brought events along, which XCB then
    // holds without the descriptor becoming readable: they are taken soon.
    if (readReplies && !readingEvents)
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<EmbeddedWindow>(this)] {
            if (safe != nullptr)
                safe->readEvents();
        });

    const bool nowSeen = mapped && ancestorsSeen;
    if (nowSeen == seen && ancestorsSeen == windowShown)
        return false;
    seen = nowSeen;
    windowShown = ancestorsSeen;
    return true;
}

void EmbeddedWindow::readAncestors()
{
    ancestors.clear();
    ancestorsSeen = parent != root;
    // The chain from the parent up to the root, each watched for being
    // mapped, withdrawn, minimised or moved elsewhere.
    for (std::uint32_t w = parent; w != root && w != 0;) {
        ancestors.push_back(w);
        const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(connection, w, XCB_CW_EVENT_MASK, mask);
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, w), nullptr));
        if (tree == nullptr) { // gone meanwhile
            ancestorsSeen = false;
            return;
        }
        w = tree->parent;
    }
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> states;
    for (const auto w : ancestors) {
        attributes.push_back(xcb_get_window_attributes(connection, w));
        states.push_back(xcb_get_property(connection, 0, w, netWmState, XCB_ATOM_ATOM, 0, 32));
    }
    for (std::size_t i = 0; i < ancestors.size(); ++i) {
        const XcbReply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(connection, attributes[i], nullptr));
        if (a == nullptr || a->map_state == XCB_MAP_STATE_UNMAPPED)
            ancestorsSeen = false;
        const XcbReply<xcb_get_property_reply_t> state(xcb_get_property_reply(connection, states[i], nullptr));
        if (state != nullptr && state->format == 32) {
            const auto* atoms = static_cast<const std::uint32_t*>(xcb_get_property_value(state.get()));
            const int count = xcb_get_property_value_length(state.get()) / 4;
            if (std::find(atoms, atoms + count, netWmStateHidden) != atoms + count)
                ancestorsSeen = false;
        }
    }
}

void EmbeddedWindow::readEvents()
{
    if (connection == nullptr || readingEvents)
        return;
    const juce::ScopedValueSetter<bool> reading(readingEvents, true);
    // Replies read while the ancestors are read again may queue further
    // events without the descriptor becoming readable: they are taken in
    // the next round.
    for (;;) {
        bool ancestorsChanged = false;
        bool ancestorUnmapped = false;
        bool socketGone = false;
        while (auto* event = xcb_poll_for_event(connection)) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_DESTROY_NOTIFY) {
                const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                if (e->window == socket)
                    socketGone = true;
                else
                    ancestorsChanged = true;
            } else if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_REPARENT_NOTIFY) {
                // Those of the socket are this class's own doing.
                std::uint32_t window = 0;
                if (type == XCB_MAP_NOTIFY)
                    window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
                else if (type == XCB_UNMAP_NOTIFY)
                    window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
                else
                    window = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
                ancestorsChanged = ancestorsChanged || window != socket;
                ancestorUnmapped = ancestorUnmapped || (type == XCB_UNMAP_NOTIFY && window != socket);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto atom = reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom;
                ancestorsChanged = ancestorsChanged || atom == netWmState || atom == wmState;
            }
            // Errors (type 0) are requests on windows gone meanwhile: dropped.
            std::free(event);
        }
        if (socketGone) {
            // Destroyed with the peer's window: nothing can be shown any more.
            socket = 0;
            mapped = false;
            ancestorsSeen = false;
            if (seen || windowShown) {
                seen = false;
                windowShown = false;
                if (onVisibilityChanged)
                    onVisibilityChanged();
            }
            return;
        }
        if (!ancestorsChanged || socket == 0)
            return;
        // A window above hidden and shown again before these events were
        // read looks unchanged when the ancestors are read again: the
        // callback sees it hidden first, as it was (a page whose program
        // ended restarts when its window is shown again).
        if (ancestorUnmapped && windowShown) {
            seen = false;
            windowShown = false;
            if (onVisibilityChanged)
                onVisibilityChanged();
        }
        readAncestors();
        place();
    }
}

} // namespace QV
