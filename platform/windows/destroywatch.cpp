#include "platform/windows/destroywatch.h"

#include <QMetaObject>

#include <algorithm>
#include <xcb/xcb.h>

namespace morvane {

DestroyWatch::DestroyWatch(QWidget* window, std::function<void()> destroyed)
    : window_(window), destroyed_(std::move(destroyed)) {}

bool DestroyWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & ~0x80;
    if (type == 0) {
        const auto* error = static_cast<const xcb_generic_error_t*>(message);
        const bool aboutWindow =
            error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE;
        return aboutWindow &&
               std::find(dead_.begin(), dead_.end(), error->resource_id) != dead_.end();
    }
    if (type != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroy = static_cast<const xcb_destroy_notify_event_t*>(message);
    // The program's own destruction of the window (the widget deleted) comes after the widget
    // let go of its id: only a window the widget still holds was destroyed by somebody else.
    if (WId(destroy->window) != window_->internalWinId())
        return false;
    dead_.push_back(destroy->window);
    QMetaObject::invokeMethod(
        window_.data(),
        [window = window_, destroyed = destroyed_] {
            if (window)
                destroyed();
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace morvane
