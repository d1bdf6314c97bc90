#include "platform/windows/desktopclock.h"

#include "platform/files/descriptorio.h"
#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"

#include <optional>

#include <poll.h>

namespace morvane {

struct DesktopClock::State {
    x11::OwnConnection connection;
    std::chrono::milliseconds limit;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    // Every property change brings one notification, in order: a reading given up waits for
    // the ones still due before its own.
    std::uint64_t asked = 0;
    std::uint64_t answered = 0;
    std::optional<std::uint32_t> known; // the server's last answer, and when it came
    std::chrono::steady_clock::time_point knownAt;

    // The notifications that are here; true once the last one asked for came.
    bool takeAnswers() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY && notify->atom == property) {
                ++answered;
                known = notify->time;
                knownAt = std::chrono::steady_clock::now();
            }
            std::free(event);
        }
        return answered == asked;
    }
};

DesktopClock::DesktopClock(std::chrono::milliseconds limit) : state_(std::make_unique<State>()) {
    state_->limit = limit;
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
    State& s = *state_;
    xcb_connection_t* c = s.connection.get();
    if (!c)
        return XCB_CURRENT_TIME;
    const IoDeadline deadline = std::chrono::steady_clock::now() + s.limit;
    xcb_change_property(c, XCB_PROP_MODE_APPEND, s.window, s.property, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c);
    ++s.asked;
    while (!s.takeAnswers()) {
        if (xcb_connection_has_error(c) ||
            waitReady(xcb_get_file_descriptor(c), POLLIN, deadline) != 0)
            break;
    }
    if (s.answered == s.asked)
        return *s.known;
    if (!s.known)
        return XCB_CURRENT_TIME;
    // The server counts milliseconds of its monotonic clock, as steady_clock does, in 32 bits
    // that wrap around. Rounded down, and counted from when the answer came rather than when it
    // was made: never ahead of the server, which ignores a request from its future.
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - s.knownAt);
    return *s.known + std::uint32_t(passed.count());
}

} // namespace morvane
