#include "platform/desktop.h"

#include "platform/x11.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <xcb/randr.h>

namespace morvane {

namespace {

// The window manager sets WM_STATE while it manages a window, and removes it or sets it to
// Withdrawn (0) once it has taken the window's frame down.
bool withdrawn(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmState) {
    x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, window, wmState, wmState, 0, 1), nullptr));
    return !reply || reply->type == XCB_ATOM_NONE ||
           xcb_get_property_value_length(reply.get()) < 4 ||
           *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == 0;
}

void sleepUntil(QDeadlineTimer deadline) {
    // To the microsecond: remainingTime() counts whole milliseconds.
    const qint64 left = deadline.remainingTimeNSecs();
    if (left > 0)
        QThread::usleep(std::uint64_t(left / 1000));
}

xcb_window_t rootOf(xcb_connection_t* c) {
    const xcb_screen_t* screen = x11::screenOf(c, x11::applicationScreenNumber());
    return screen ? screen->root : XCB_NONE;
}

xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// A message to the window manager about one of our windows, as the EWMH has them sent: to the
// root window, for whoever redirects its children's requests.
void sendToWindowManager(xcb_connection_t* c, xcb_window_t window, const char* type,
                         std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x11::atom(c, type);
    std::size_t i = 0;
    for (const std::uint32_t value : data)
        event.data.data32[i++] = value;
    xcb_send_event(c, false, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// The active monitors' rectangles, in RandR's order; empty when RandR does not answer.
std::vector<QRect> monitorRects(xcb_connection_t* c) {
    x11::Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, rootOf(c), true), nullptr));
    std::vector<QRect> monitors;
    if (!reply)
        return monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it))
        monitors.emplace_back(it.data->x, it.data->y, it.data->width, it.data->height);
    return monitors;
}

// The screen's pixels in an area, as any client reads them, raw; empty when they cannot be read.
QByteArray readScreen(xcb_connection_t* c, const QRect& area) {
    x11::Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, rootOf(c), area.x(),
                                          area.y(), area.width(), area.height(), ~0u),
                            nullptr));
    if (!reply)
        return {};
    return QByteArray(reinterpret_cast<const char*>(xcb_get_image_data(reply.get())),
                      xcb_get_image_data_length(reply.get()));
}

// What a compositor may draw around a window: its shadow, commonly up to some 40 pixels.
constexpr int ShadowReach = 80;
// A fade is over once the screen has held still this long: a compositor steps a fade every 10 ms
// or so, but a busy one may skip a few steps.
constexpr int SettledMs = 80;

} // namespace

QRect primaryArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

QRect desktopArea() {
    if (xcb_connection_t* c = x11::applicationConnection()) {
        if (const xcb_screen_t* root = x11::screenOf(c, x11::applicationScreenNumber()))
            return QRect(QPoint(0, 0), x11::rootSize(c, root));
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

void syncWindowSystem() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c)
        return;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool windowManagerRuns() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c)
        return false;
    const xcb_atom_t check = x11::atom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t wm = windowProperty(c, rootOf(c), check);
    return wm != XCB_NONE && windowProperty(c, wm, check) == wm;
}

bool compositorRuns() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c)
        return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(x11::applicationScreenNumber());
    x11::Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, x11::atom(c, name.c_str())), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void keepOffTaskbar(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window)
        return;
    // Qt merges the states it manages into what is already set on an unmapped window.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t states[] = {x11::atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 x11::atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, x11::atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                        32, 2, states);
    xcb_flush(c);
}

// --- the clock ---------------------------------------------------------------------------------

struct DesktopClock::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
};

DesktopClock::DesktopClock() : state_(std::make_unique<State>()) {
    if (!x11::applicationConnection())
        return;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* screen = x11::screenOf(c, screenNumber);
    if (!screen) {
        xcb_disconnect(c);
        return;
    }
    // A window nobody sees, whose property changes bring the server's time with them.
    state_->connection = c;
    state_->window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, state_->window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    state_->property = x11::atom(c, "_MORVANE_CLOCK");
}

DesktopClock::~DesktopClock() {
    if (state_->connection)
        xcb_disconnect(state_->connection);
}

std::uint32_t DesktopClock::now() {
    xcb_connection_t* c = state_->connection;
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

// --- requests to the window manager ------------------------------------------------------------

void activate(QWidget* window, std::uint32_t timestamp) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (windowManagerRuns()) {
        const xcb_window_t active =
            windowProperty(c, rootOf(c), x11::atom(c, "_NET_ACTIVE_WINDOW"));
        sendToWindowManager(c, id, "_NET_ACTIVE_WINDOW", {1, timestamp, active});
        if (active == id) {
            // The window manager counts the window active already and may take the request for
            // one with nothing to do, while the keyboard focus is elsewhere: xfwm4, busy as a
            // window of the program closes, now and then marks the new one active and leaves the
            // focus on a window of its own. The focus then goes where the window manager says.
            const x11::Reply<xcb_get_input_focus_reply_t> focus(
                xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            if (focus && focus->focus != id) {
                xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, timestamp);
                xcb_flush(c);
            }
        }
        return;
    }
    // The stacking stays as it is: the order of mapping, and whatever keeps a window above.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void clearTransientFor(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window || !window->internalWinId())
        return;
    xcb_delete_property(c, static_cast<xcb_window_t>(window->internalWinId()),
                        XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_flush(c);
}

void spanAllMonitors(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window)
        return;
    // The EWMH names monitors by their Xinerama index, which is their place in this list.
    const std::vector<QRect> monitors = monitorRects(c);
    if (monitors.size() < 2)
        return;
    std::uint32_t top = 0, bottom = 0, left = 0, right = 0;
    for (std::uint32_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].top() < monitors[top].top())
            top = i;
        if (monitors[i].bottom() > monitors[bottom].bottom())
            bottom = i;
        if (monitors[i].left() < monitors[left].left())
            left = i;
        if (monitors[i].right() > monitors[right].right())
            right = i;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!window->isVisible()) {
        // Before the window is mapped the property is set as it stands, so that the window
        // manager maps the window over every monitor at once.
        const std::uint32_t indices[] = {top, bottom, left, right};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id,
                            x11::atom(c, "_NET_WM_FULLSCREEN_MONITORS"), XCB_ATOM_CARDINAL, 32, 4,
                            indices);
        xcb_flush(c);
        return;
    }
    sendToWindowManager(c, id, "_NET_WM_FULLSCREEN_MONITORS", {top, bottom, left, right, 1});
}

int monitorCount() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c)
        return int(QGuiApplication::screens().size());
    return std::max(1, int(monitorRects(c).size()));
}

bool windowManagerSupports(const char* name) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !windowManagerRuns())
        return false;
    const xcb_atom_t wanted = x11::atom(c, name);
    x11::Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c,
                               xcb_get_property(c, false, rootOf(c), x11::atom(c, "_NET_SUPPORTED"),
                                                XCB_ATOM_ATOM, 0, 4096),
                               nullptr));
    if (!reply)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

void moveResizeThroughWindowManager(QWidget* window, const QRect& rect) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window)
        return;
    // North-west gravity, x, y, width and height given, from an application.
    const std::uint32_t flags = 1 | (0xF << 8) | (1 << 12);
    sendToWindowManager(c, static_cast<xcb_window_t>(window->winId()), "_NET_MOVERESIZE_WINDOW",
                        {flags, std::uint32_t(rect.x()), std::uint32_t(rect.y()),
                         std::uint32_t(rect.width()), std::uint32_t(rect.height())});
}

// --- the screen under a window -----------------------------------------------------------------

ScreenUnderWindow::ScreenUnderWindow(QWidget* window) : window_(window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window || !window->isVisible() || window->isMinimized() || !compositorRuns())
        return;
    area_ = window->frameGeometry()
                .adjusted(-ShadowReach, -ShadowReach, ShadowReach, ShadowReach)
                .intersected(desktopArea());
    if (!area_.isEmpty())
        before_ = readScreen(c, area_);
}

void ScreenUnderWindow::waitUntilClear(QDeadlineTimer earliest, QDeadlineTimer latest) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window_ || !window_->internalWinId()) {
        sleepUntil(earliest);
        return;
    }
    const auto id = static_cast<xcb_window_t>(window_->internalWinId());
    const xcb_atom_t wmState = x11::atom(c, "WM_STATE");
    while (!withdrawn(c, id, wmState) && !latest.hasExpired())
        QThread::msleep(1);
    if (!before_.isEmpty()) {
        // A compositor may fade the window out over a few hundred milliseconds: the screen is
        // clear once it no longer shows the window and has stopped changing.
        QByteArray last = before_;
        QElapsedTimer still;
        still.start();
        while (!latest.hasExpired()) {
            const QByteArray now = readScreen(c, area_);
            if (now.isEmpty())
                break;
            if (now != last) {
                last = now;
                still.restart();
            } else if (now != before_ && still.elapsed() >= SettledMs) {
                break;
            }
            QThread::msleep(2);
        }
    }
    sleepUntil(earliest);
}

// --- keeping a window above without a window manager -------------------------------------------

KeepAboveWithoutWindowManager::KeepAboveWithoutWindowManager(QWidget* window) : window_(window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeepAboveWithoutWindowManager::~KeepAboveWithoutWindowManager() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool KeepAboveWithoutWindowManager::nativeEventFilter(const QByteArray& eventType, void* message,
                                                      qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_->internalWinId())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto id = xcb_window_t(window_->internalWinId());
    xcb_connection_t* c = x11::applicationConnection();
    if ((event->response_type & ~0x80) == XCB_MAP_NOTIFY &&
        reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == id && !watching_) {
        // The toolkit does not ask for the window's visibility changes: they are added to what
        // it asks for, once the window is there.
        watching_ = true;
        x11::Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
        if (attributes) {
            const std::uint32_t events =
                attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
            xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &events);
            xcb_flush(c);
        }
        return false;
    }
    if ((event->response_type & ~0x80) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    if (visibility->window != id || visibility->state == XCB_VISIBILITY_UNOBSCURED ||
        windowManagerRuns())
        return false;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, visibility->window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
    return false;
}

} // namespace morvane
