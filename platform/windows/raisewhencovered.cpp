#include "platform/windows/raisewhencovered.h"

#include "platform/x11/connection.h"

#include <QCoreApplication>
#include <QWidget>

namespace morvane {

RaiseWhenCovered::RaiseWhenCovered(QWidget* window) : window_(window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (window_->internalWinId())
        watchVisibility();
}

RaiseWhenCovered::~RaiseWhenCovered() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void RaiseWhenCovered::watchVisibility() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || watching_)
        return;
    // The toolkit does not ask for the window's visibility changes: they are added to what it
    // asks for.
    watching_ = true;
    const auto id = xcb_window_t(window_->internalWinId());
    x11::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    if (attributes) {
        const std::uint32_t events = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &events);
        xcb_flush(c);
    }
}

bool RaiseWhenCovered::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_->internalWinId())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto id = xcb_window_t(window_->internalWinId());
    const int type = event->response_type & ~0x80;
    if (type == XCB_MAP_NOTIFY &&
        reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == id) {
        watchVisibility();
        return false;
    }
    if (type != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    if (visibility->window != id || visibility->state == XCB_VISIBILITY_UNOBSCURED)
        return false;
    xcb_connection_t* c = x11::applicationConnection();
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
    return false;
}

} // namespace morvane
