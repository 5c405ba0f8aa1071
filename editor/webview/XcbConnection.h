#pragma once

// The editor's own XCB connections to the display. Their errors come back
// to them as replies or events, never to the host's X error handler
// (JUCE's Xlib connection inside a plug-in sends them there, and hosts
// commonly end on them).

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace QV {

struct XcbFree
{
    void operator()(void* p) const noexcept { std::free(p); }
};

// A reply (or event) of XCB, freed when it goes.
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// A connection to the display's default screen and that screen; both null
// when there is no display to connect to.
struct XcbScreenConnection
{
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
};

inline XcbScreenConnection connectToDefaultScreen()
{
    int screenNumber = 0;
    auto* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return {};
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        xcb_disconnect(connection);
        return {};
    }
    return {connection, screens.data};
}

// The atom of `name`; XCB_ATOM_NONE when the server gives none.
inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply != nullptr ? reply->atom : XCB_ATOM_NONE;
}

} // namespace QV
