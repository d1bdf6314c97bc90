/*
 * Raises a window again when the X server reports it covered, at a limited rate. Visibility events
 * reach onCovered() through the native event filter, and it raises at once, sets the timer for a
 * later raise, or sets it for a longer pause. Visibility is asked for in the constructor if the
 * window already has a native id, otherwise when the window is mapped.
 */
#include "platform/windows/raisewhencovered.h"

#include "platform/x11/connection.h"

#include <QWidget>

#include <algorithm>
#include <chrono>

namespace morvane {

namespace {

using namespace std::chrono_literals;

// At most this often.
constexpr std::chrono::milliseconds RaiseInterval = 250ms;
// Covered again within this time after a raise: somebody raises against it.
constexpr std::chrono::milliseconds QuickReturn = 1s;
// So many such raises in a row, and it gives up for a pause.
constexpr int QuickReturnsBeforePause = 5;
constexpr std::chrono::milliseconds Pause = 10s;

} // namespace

RaiseWhenCovered::RaiseWhenCovered(QWidget* window) : window_(window) {
    due_.setSingleShot(true);
    due_.callOnTimeout([this] {
        // The window may have come free while the timer ran, so the last reported state decides.
        if (covered_)
            raise();
    });
    if (window_->internalWinId())
        watchVisibility();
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
        // Setting an event mask replaces this connection's earlier one for the window. The new bit
        // is therefore joined to your_event_mask; alone, it would end the events the toolkit
        // selected.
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
    // The top bit marks an event another client sent with SendEvent and is no part of the type.
    const int type = event->response_type & ~0x80;
    if (type == XCB_MAP_NOTIFY &&
        reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == id) {
        watchVisibility();
        return false;
    }
    if (type != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    if (visibility->window != id)
        return false;
    covered_ = visibility->state != XCB_VISIBILITY_UNOBSCURED;
    if (covered_)
        onCovered();
    // False passes the event on, so the toolkit still handles it.
    return false;
}

void RaiseWhenCovered::onCovered() {
    // A raise or a pause is already pending, and the timer checks covered_ when it ends.
    if (due_.isActive())
        return;
    if (!sinceRaise_.isValid()) {
        raise();
        return;
    }
    const std::chrono::milliseconds since(sinceRaise_.elapsed());
    // Covered 300 ms after each raise, the window is raised four more times, and the fifth quick
    // return starts the pause. A cover that comes after a second or more sets the count back to 0.
    quickReturns_ = since < QuickReturn ? quickReturns_ + 1 : 0;
    if (quickReturns_ >= QuickReturnsBeforePause) {
        quickReturns_ = 0;
        due_.start(Pause);
        return;
    }
    // Covered 100 ms after the last raise, it waits the remaining 150 ms.
    if (since >= RaiseInterval)
        raise();
    else
        due_.start(RaiseInterval - since);
}

void RaiseWhenCovered::raise() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window_->internalWinId())
        return;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, xcb_window_t(window_->internalWinId()), XCB_CONFIG_WINDOW_STACK_MODE,
                         &above);
    xcb_flush(c);
    sinceRaise_.restart();
}

} // namespace morvane
