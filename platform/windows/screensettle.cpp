#include "platform/windows/screensettle.h"

#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"

#include <QThread>

#include <algorithm>
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb_icccm.h>

namespace morvane {

namespace {

// What a compositor may draw around a window: its shadow, commonly up to some 40 pixels.
constexpr int ShadowReach = 80;
// A fade is over once the screen has held still this long: a compositor steps a fade every 10 ms
// or so, but a busy one may skip a few steps.
constexpr qint64 SettledMs = 80;

void sleepUntil(QDeadlineTimer deadline) {
    // To the microsecond: remainingTime() counts whole milliseconds.
    const qint64 left = deadline.remainingTimeNSecs();
    if (left > 0)
        QThread::usleep(std::uint64_t(left / 1000));
}

struct EventDeleter {
    void operator()(xcb_generic_event_t* e) const { std::free(e); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

} // namespace

struct ScreenSettleWatch::State {
    std::unique_ptr<x11::OwnConnection> connection;
    xcb_connection_t* c = nullptr; // the connection's, once open
    xcb_window_t root = XCB_NONE;
    std::uint8_t damageEvent = 0; // 0: the server has no DAMAGE
    xcb_window_t window = XCB_NONE;
    QRect area;
    QByteArray before; // the area's pixels while the window showed; empty: nothing to watch
    xcb_damage_damage_t damage = XCB_NONE;

    // The next event, or none once `deadline` has passed.
    Event next(QDeadlineTimer deadline) {
        for (;;) {
            if (xcb_generic_event_t* e = xcb_poll_for_event(c))
                return Event(e);
            if (xcb_connection_has_error(c) || deadline.hasExpired())
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    bool withdrawn() {
        const xcb_atom_t wmState = x11::atoms().WM_STATE;
        x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, false, window, wmState, wmState, 0, 1), nullptr));
        // The window manager sets WM_STATE while it manages a window, and removes it or sets it
        // to Withdrawn once it has taken the window's frame down.
        return !reply || reply->type == XCB_ATOM_NONE ||
               xcb_get_property_value_length(reply.get()) < 4 ||
               *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) ==
                   XCB_ICCCM_WM_STATE_WITHDRAWN;
    }

    QByteArray readArea() {
        x11::Reply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, area.x(),
                                              area.y(), area.width(), area.height(), ~0u),
                                nullptr));
        if (!reply)
            return {};
        return QByteArray(reinterpret_cast<const char*>(xcb_get_image_data(reply.get())),
                          xcb_get_image_data_length(reply.get()));
    }

    bool isWindowState(const xcb_generic_event_t* e) const {
        if ((e->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        return p->window == window && p->atom == x11::atoms().WM_STATE;
    }

    bool isDamageInArea(const xcb_generic_event_t* e) const {
        if (damageEvent == 0 || (e->response_type & ~0x80) != damageEvent)
            return false;
        const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
        return area.intersects(QRect(d->area.x, d->area.y, d->area.width, d->area.height));
    }

    void stopWatching() {
        if (window != XCB_NONE) {
            const std::uint32_t none = 0;
            xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &none);
        }
        if (damage != XCB_NONE)
            xcb_damage_destroy(c, damage);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c))
            std::free(e);
        window = XCB_NONE;
        damage = XCB_NONE;
        before.clear();
    }
};

ScreenSettleWatch::ScreenSettleWatch() : state_(std::make_unique<State>()) {}

ScreenSettleWatch::~ScreenSettleWatch() = default;

void ScreenSettleWatch::open() {
    if (state_->connection)
        return;
    state_->connection = std::make_unique<x11::OwnConnection>();
    xcb_connection_t* c = state_->connection->get();
    if (!c)
        return;
    state_->c = c;
    state_->root = state_->connection->screen()->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (damage && damage->present) {
        // The client must say which version it speaks before the server takes a damage request.
        x11::Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
            c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        if (version)
            state_->damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
    }
}

void ScreenSettleWatch::beginHiding(WId window, const QRect& frame, const QRect& desktop,
                                    bool compositor) {
    open();
    State& s = *state_;
    if (!s.c || !window)
        return;
    s.window = xcb_window_t(window);
    // Only this connection's interest: the toolkit's own on the window stays as it is.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(s.c, s.window, XCB_CW_EVENT_MASK, &events);
    if (!compositor)
        return;
    s.area = frame.adjusted(-ShadowReach, -ShadowReach, ShadowReach, ShadowReach) & desktop;
    if (s.area.isEmpty())
        return;
    s.before = s.readArea();
    if (s.damageEvent != 0 && !s.before.isEmpty()) {
        s.damage = xcb_generate_id(s.c);
        xcb_damage_create(s.c, s.damage, s.root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    }
    xcb_flush(s.c);
}

void ScreenSettleWatch::waitUntilClear(QDeadlineTimer earliest, QDeadlineTimer latest) {
    State& s = *state_;
    if (!s.c || s.window == XCB_NONE) {
        sleepUntil(earliest);
        return;
    }
    // The window manager lets go of the window. Asked after the watch began, so that a change
    // made before it is seen in the answer and one made after it comes as an event.
    bool gone = s.withdrawn();
    QDeadlineTimer still(SettledMs);
    while (!gone) {
        const Event e = s.next(latest);
        if (!e)
            break;
        if (s.isWindowState(e.get()))
            gone = s.withdrawn();
        else if (s.isDamageInArea(e.get()))
            still.setRemainingTime(SettledMs);
    }
    if (!s.before.isEmpty()) {
        // A compositor may fade the window out over a few hundred milliseconds: the screen is
        // clear once it no longer shows the window and has stopped changing. Every drawing the
        // server reports there restarts the count, but a compositor that draws into its own
        // overlay window is not reported on the root window: two reads a while apart must agree.
        QByteArray last = s.before;
        while (!latest.hasExpired()) {
            const QDeadlineTimer until = std::min(still, latest);
            if (const Event e = s.next(until)) {
                if (s.isDamageInArea(e.get()))
                    still.setRemainingTime(SettledMs);
                continue;
            }
            if (latest.hasExpired())
                break;
            const QByteArray now = s.readArea();
            if (now.isEmpty() || (now != s.before && now == last))
                break;
            last = now;
            still.setRemainingTime(SettledMs);
        }
    }
    s.stopWatching();
    sleepUntil(earliest);
}

} // namespace morvane
