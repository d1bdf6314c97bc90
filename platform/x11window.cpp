/*
 * Talks to the X server over the Qt application's own connection, to wait for it and to set window
 * states; both public functions return early when there is no such connection.
 */
#include "platform/x11window.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace morvane {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Creates the atom if the server lacks it; a failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, false, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

void syncWindowSystem() {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    // The server handles a connection's requests in order, so this reply, itself unused, shows
    // that the earlier ones are done.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void keepOffTaskbar(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    // Qt merges the states it manages into what is already set on an unmapped window.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // Appending the two 32-bit atoms leaves states already in the property standing.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2,
                        states);
    xcb_flush(c);
}

} // namespace morvane
