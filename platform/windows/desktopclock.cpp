#include "platform/windows/desktopclock.h"

#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"

namespace morvane {

struct DesktopClock::State {
    x11::OwnConnection connection;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
};

DesktopClock::DesktopClock() : state_(std::make_unique<State>()) {
    xcb_connection_t* c = state_->connection.get();
    if (!c)
        return;
    // A window nobody sees, whose property changes bring the server's time with them.
    state_->window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, state_->window, state_->connection.screen()->root,
                      -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &events);
    state_->property = x11::atoms()._MORVANE_CLOCK;
}

DesktopClock::~DesktopClock() = default;

std::uint32_t DesktopClock::now() {
    xcb_connection_t* c = state_->connection.get();
    if (!c)
        return XCB_CURRENT_TIME;
    xcb_change_property(c, XCB_PROP_MODE_APPEND, state_->window, state_->property, XCB_ATOM_STRING,
                        8, 0, nullptr);
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool ours =
            (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == state_->property;
        const std::uint32_t time =
            ours ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
        std::free(event);
        if (ours)
            return time;
    }
    return XCB_CURRENT_TIME;
}

} // namespace morvane
