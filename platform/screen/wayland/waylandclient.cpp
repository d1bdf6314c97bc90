/*
 * Waits for a Wayland compositor's answers with a deadline. dispatchUntil() runs the listeners of
 * queued events, tests the caller's condition and polls the socket, in turn; roundtrip() uses it
 * to wait for a sync callback. Listeners run on the calling thread, inside these calls.
 */
#include "platform/screen/wayland/waylandclient.h"

#include <cerrno>
#include <poll.h>

namespace morvane::wayland {

bool dispatchUntil(wl_display* display, const std::function<bool()>& done,
                   Clock::time_point deadline) {
    // wl_display_dispatch would block for good on a compositor that stops answering: read only
    // what poll says is there, and only until the deadline.
    while (true) {
        if (wl_display_dispatch_pending(display) < 0)
            return false;
        if (done())
            return true;
        // Fails while events are still queued, so those are dispatched first. After a success the
        // read must be either done or cancelled, hence the cancel on each way out below.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return false;
        }
        if (done()) {
            wl_display_cancel_read(display);
            return true;
        }
        // EAGAIN means the socket is full for now: the requests stay queued for a later flush.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd watched{wl_display_get_fd(display), POLLIN, 0};
        // The time left was cut to whole milliseconds: with 4.7 ms to go, poll waits 5, not 4.
        const int ready = poll(&watched, 1, int(left.count()) + 1);
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return false;
            continue; // the deadline is checked at the top of the next turn
        }
        if (wl_display_read_events(display) < 0)
            return false;
    }
}

namespace {

void synced(void* data, wl_callback*, uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener SyncListener{synced};

} // namespace

bool roundtrip(wl_display* display, Clock::time_point deadline) {
    bool done = false;
    // Destroyed before `done` goes out of scope, so a late answer cannot write to it.
    Owned<wl_callback> callback(wl_display_sync(display));
    if (!callback)
        return false;
    wl_callback_add_listener(callback.get(), &SyncListener, &done);
    return dispatchUntil(
        display, [&] { return done; }, deadline);
}

} // namespace morvane::wayland
