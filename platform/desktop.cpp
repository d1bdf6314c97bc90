#include "platform/desktop.h"

#include "platform/x11.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace morvane {

namespace {

// The window manager sets WM_STATE while it manages a window, and removes it or sets it to
// Withdrawn (0) once it has taken the window's frame down.
bool withdrawn(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmState) {
    x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, window, wmState, wmState, 0, 1), nullptr));
    return !reply || reply->type == XCB_ATOM_NONE ||
           xcb_get_property_value_length(reply.get()) < 4 ||
           *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == 0;
}

void sleepUntil(QDeadlineTimer deadline) {
    // To the microsecond: remainingTime() counts whole milliseconds.
    const qint64 left = deadline.remainingTimeNSecs();
    if (left > 0)
        QThread::usleep(std::uint64_t(left / 1000));
}

} // namespace

QRect primaryArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

void syncWindowSystem() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c)
        return;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void waitForScreen(QWidget* hidden, QDeadlineTimer earliest, QDeadlineTimer latest) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !hidden || !hidden->internalWinId()) {
        sleepUntil(earliest);
        return;
    }
    const auto id = static_cast<xcb_window_t>(hidden->internalWinId());
    const xcb_atom_t wmState = x11::atom(c, "WM_STATE");
    while (!withdrawn(c, id, wmState) && !latest.hasExpired())
        QThread::msleep(1);
    sleepUntil(earliest);
}

void keepOffTaskbar(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window)
        return;
    // Qt merges the states it manages into what is already set on an unmapped window.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t states[] = {x11::atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 x11::atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, x11::atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                        32, 2, states);
    xcb_flush(c);
}

} // namespace morvane
