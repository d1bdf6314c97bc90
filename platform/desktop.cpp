#include "platform/desktop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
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
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void waitUntilWithdrawn(QWidget* window, int limitMs) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId())
        return;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The window manager sets WM_STATE while it manages a window, and removes it or sets it to
        // Withdrawn (0) once it has taken the window's frame down.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, false, id, wmState, wmState, 0, 1), nullptr);
        const bool withdrawn =
            !reply || reply->type == XCB_ATOM_NONE || xcb_get_property_value_length(reply) < 4 ||
            *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == 0;
        std::free(reply);
        if (withdrawn || clock.elapsed() >= limitMs)
            return;
        QThread::msleep(2);
    }
}

void keepOffTaskbar(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    // Qt merges the states it manages into what is already set on an unmapped window.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2,
                        states);
    xcb_flush(c);
}

} // namespace morvane
