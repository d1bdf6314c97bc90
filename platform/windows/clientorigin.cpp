/*
 * Finds a widget's client origin by asking the X server, and watches native events for changes
 * that may move it. The event filter only schedules the callback and passes no position along, so
 * the receiver calls origin() for the new one.
 */
#include "platform/windows/clientorigin.h"

#include "platform/x11/connection.h"

#include <QMetaObject>

#include <xcb/xcb.h>

namespace morvane {

ClientOriginWatch::ClientOriginWatch(QWidget* window, std::function<void()> moved)
    : window_(window), moved_(std::move(moved)) {}

QPoint ClientOriginWatch::origin() const {
    if (!window_)
        return {};
    // internalWinId() does not create a native window, so asking for the origin has no such side
    // effect.
    xcb_connection_t* c = x11::applicationConnection();
    const auto id = xcb_window_t(window_->internalWinId());
    if (!c || id == XCB_NONE)
        return window_->mapToGlobal(QPoint(0, 0));
    const xcb_window_t root = x11::screenOf(c, x11::applicationScreenNumber())->root;
    // Translating the window's own (0, 0) to root coordinates counts every frame and border in
    // between, at the cost of a round trip.
    x11::Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr));
    return place ? QPoint(place->dst_x, place->dst_y) : window_->mapToGlobal(QPoint(0, 0));
}

bool ClientOriginWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, as window managers do for moves: 150
    // becomes 22, ConfigureNotify.
    const std::uint8_t type = event->response_type & ~0x80;
    xcb_window_t window = XCB_NONE;
    if (type == XCB_CONFIGURE_NOTIFY)
        window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
    else if (type == XCB_REPARENT_NOTIFY)
        window = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
    else if (type == XCB_MAP_NOTIFY)
        window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
    if (window == XCB_NONE || WId(window) != window_->internalWinId())
        return false;
    // After the toolkit has taken the event in: the callback may move widgets.
    QMetaObject::invokeMethod(
        window_.data(),
        [window = window_, moved = moved_] {
            // The lambda holds its own copies, and the guarded pointer turns null if the widget
            // dies first.
            if (window)
                moved();
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace morvane
