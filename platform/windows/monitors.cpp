/*
 * Answers questions about screen geometry from two sources: Qt's screen list and the X server,
 * reached through the application's connection. desktop() and monitors() ask X first and turn to
 * Qt when there is no connection or no X screen, while the primary monitor and the layout scale
 * come from Qt alone. Nothing is kept here between calls.
 */
#include "platform/windows/monitors.h"

#include "platform/x11/connection.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>

namespace morvane {

QRect primaryMonitor() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

QRect desktop() {
    if (xcb_connection_t* c = x11::applicationConnection()) {
        if (const xcb_screen_t* root = x11::screenOf(c, x11::applicationScreenNumber()))
            return QRect(QPoint(0, 0), x11::rootSize(c, root));
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

std::vector<QRect> monitors() {
    std::vector<QRect> rects;
    xcb_connection_t* c = x11::applicationConnection();
    const xcb_screen_t* root = c ? x11::screenOf(c, x11::applicationScreenNumber()) : nullptr;
    if (!root) {
        for (const QScreen* screen : QGuiApplication::screens())
            rects.push_back(screen->geometry());
        return rects;
    }
    // The true asks for active monitors only. A failed request leaves the reply null, which ends
    // like an empty list: with the desktop's rectangle as the one monitor.
    x11::Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root->root, true), nullptr));
    if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
             xcb_randr_monitor_info_next(&it))
            rects.emplace_back(it.data->x, it.data->y, it.data->width, it.data->height);
    }
    if (rects.empty())
        rects.push_back(desktop());
    return rects;
}

LayoutScale primaryLayoutScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return layoutScaleForDpi(screen ? screen->logicalDotsPerInch() : DesignDpi);
}

} // namespace morvane
