/*
 * Owns one X connection and pumps its events to a handler until a condition or a deadline ends the
 * wait. The constructor leaves the screen null on a failed connection, so callers must test it
 * first. Queued events are drained before each sleep, because xcb may already have read them off
 * the socket, where poll would not see them.
 */
#include "owndisplay.h"

#include "platform/x11/connection.h"

#include <poll.h>
#include <stdexcept>

namespace bench {

OwnDisplay::OwnDisplay() : connection_(xcb_connect(nullptr, &screenNumber_)) {
    if (!xcb_connection_has_error(connection_))
        screen_ = morvane::x11::screenOf(connection_, screenNumber_);
}

OwnDisplay::~OwnDisplay() {
    xcb_disconnect(connection_);
}

bool OwnDisplay::readEvents(const Handler& handle, const std::function<bool()>& done,
                            Clock::time_point deadline) {
    if (done())
        return true;
    pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
    for (;;) {
        // An event that arrives during a round trip made while handling another is stamped after
        // that round trip.
        while (morvane::x11::Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
            handle(event.get(), Clock::now());
            if (done())
                return true;
        }
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("the connection to the display broke");
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Less than a whole millisecond left counts as passed.
        if (left <= 0)
            return false;
        ::poll(&socket, 1, int(left));
    }
}

} // namespace bench
