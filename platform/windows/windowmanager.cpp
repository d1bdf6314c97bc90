/*
 * Talks to the X server and the window manager about the program's windows, beside what Qt does
 * itself. Readers send property or geometry requests and unpack the replies, falling back to an
 * empty or default answer when one is missing. Changes go out in two ways: directly to the server,
 * as properties, focus or configure requests, or as client messages to the root window, which the
 * window manager may act on or ignore. No state is kept here between calls, and a change that was
 * sent has not necessarily taken effect when its function returns.
 */
#include "platform/windows/windowmanager.h"
#include "platform/windows/frameextents.h"

#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"

#include <QWidget>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace morvane {

namespace {

xcb_window_t rootOf(xcb_connection_t* c) {
    const xcb_screen_t* screen = x11::screenOf(c, x11::applicationScreenNumber());
    return screen ? screen->root : XCB_NONE;
}

// Only queues the request and returns a cookie. The length counts 32-bit units, so the default
// reads one value. A caller with several questions sends them together and then collects the
// replies, which saves a round trip for each.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t length = 1) {
    return xcb_get_property(c, false, window, property, type, 0, length);
}

// The first 32-bit value of a property, or `none` when it is missing.
std::uint32_t firstValue(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                         std::uint32_t none = XCB_NONE) {
    x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    // A missing property comes back as a valid reply with format 0, so the format is tested as
    // well as the pointer. The length is in bytes, and one value needs 4.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return none;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// A property of the window or root as a list, empty when it is missing or not made of 32-bit
// values. A property longer than the length asked for is cut there.
std::vector<std::uint32_t> allValues(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values,
                                      values + xcb_get_property_value_length(reply.get()) / 4);
}

// internalWinId() gives 0 for a widget that has no native window yet, where winId() would create
// one. Functions that only ask about a window go through here, so that asking has no side effect.
xcb_window_t idOf(QWidget* window) {
    return window && window->internalWinId() ? xcb_window_t(window->internalWinId()) : XCB_NONE;
}

// A message to the window manager about one of our windows, as the EWMH has them sent: to the
// root window, for whoever redirects its children's requests.
void sendToWindowManager(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                         std::initializer_list<std::uint32_t> data) {
    // The message carries five 32-bit values at most, so data must not be longer. The event is
    // cleared first, which leaves the values not given at 0.
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::size_t i = 0;
    for (const std::uint32_t value : data)
        event.data.data32[i++] = value;
    xcb_send_event(c, false, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// The window among the root window's children that holds `window`: its frame, or the window
// itself when nobody framed it.
xcb_window_t topAncestor(xcb_connection_t* c, xcb_window_t window) {
    const xcb_window_t root = rootOf(c);
    // Each step up is a round trip, and the window manager may reparent the window in between. The
    // limit of 16 levels ends the walk in any case, with XCB_NONE as the answer.
    for (int depth = 0; window != XCB_NONE && depth < 16; ++depth) {
        x11::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return XCB_NONE;
        // A parent of XCB_NONE means the window given was itself a root window.
        if (tree->parent == root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
    return XCB_NONE;
}

} // namespace

bool WindowManagerInfo::supports(std::uint32_t atom) const {
    // XCB_ATOM_NONE stands for no atom at all, so it is refused before the list is searched.
    return atom != XCB_ATOM_NONE &&
           std::find(supported.begin(), supported.end(), atom) != supported.end();
}

// Finds out whether a window manager runs, what it supports and whether a compositor is present.
// The supported list is cleared when no running window manager is confirmed, so supports() then
// answers false whatever an earlier one left on the root window.
WindowManagerInfo readWindowManager() {
    WindowManagerInfo info;
    xcb_connection_t* c = x11::applicationConnection();
    if (!c)
        return info;
    const x11::Atoms& atoms = x11::atoms();
    const xcb_window_t root = rootOf(c);
    // These four requests go out before the first reply is awaited, so they share one wait.
    const auto checkCookie = askProperty(c, root, atoms._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW);
    const auto supportedCookie = askProperty(c, root, atoms._NET_SUPPORTED, XCB_ATOM_ATOM, 4096);
    const auto ownerCookie = xcb_get_selection_owner(c, atoms.compositorSelection);
    const auto noticeboardCookie =
        askProperty(c, root, atoms._WINDOWMAKER_NOTICEBOARD, XCB_ATOM_WINDOW);

    const xcb_window_t wm = firstValue(c, checkCookie);
    info.supported = allValues(c, supportedCookie);
    x11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, ownerCookie, nullptr));
    // A compositing manager announces itself by owning this selection. It may run without a window
    // manager, so the value stays valid on the early return below.
    info.compositor = owner && owner->owner != XCB_NONE;
    const bool noticeboard = firstValue(c, noticeboardCookie) != XCB_NONE;
    if (wm == XCB_NONE) {
        info.supported.clear();
        return info;
    }
    // A window manager that has gone may leave its property behind: its window, if any still
    // has that number, must point at itself.
    info.runs =
        firstValue(c, askProperty(c, wm, atoms._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW)) == wm;
    if (!info.runs)
        info.supported.clear();
    // The noticeboard property alone could be a leftover too, so it counts only together with a
    // confirmed window manager.
    info.levels = info.runs && noticeboard;
    return info;
}

QRect windowManagerWorkArea() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c)
        return {};
    const std::vector<std::uint32_t> area =
        allValues(c, askProperty(c, rootOf(c), x11::atoms()._NET_WORKAREA, XCB_ATOM_CARDINAL, 4));
    if (area.size() < 4)
        return {};
    // The values are x, y, width and height in that order. An empty rectangle tells the caller
    // that no work area is known.
    return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
}

void syncWindowSystem() {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c)
        return;
    // The answer itself is of no interest. The server handles a connection's requests in order, so
    // once this reply arrives, those sent before it have been processed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void keepOffTaskbar(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window)
        return;
    // Qt merges the states it manages into what is already set on an unmapped window.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const x11::Atoms& atoms = x11::atoms();
    const xcb_atom_t states[] = {atoms._NET_WM_STATE_SKIP_TASKBAR, atoms._NET_WM_STATE_SKIP_PAGER};
    // Append keeps the states already in the property, where replace would drop them. winId()
    // above creates the native window if needed, so this can be done before the window is first
    // shown.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, atoms._NET_WM_STATE, XCB_ATOM_ATOM, 32, 2,
                        states);
    xcb_flush(c);
}

// Makes the window the active one. With a window manager this is a request it may decline; without
// one nobody would answer the message, so the input focus is set directly and the timestamp is not
// used.
void activate(QWidget* window, std::uint32_t timestamp, bool windowManagerRuns) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!windowManagerRuns) {
        // The stacking stays as it is: the order of mapping, and whatever keeps a window above.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
        xcb_flush(c);
        return;
    }
    const xcb_window_t active =
        firstValue(c, askProperty(c, rootOf(c), x11::atoms()._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW));
    // The 1 says that the request comes from an application. The timestamp and the currently
    // active window let the window manager judge whether to grant it.
    sendToWindowManager(c, id, x11::atoms()._NET_ACTIVE_WINDOW, {1, timestamp, active});
}

// Compares with what the window manager publishes on the root window, so it is false when nothing
// is published. This is not the same as holding the keyboard focus, which hasKeyboardFocus() asks
// the server for.
bool activeWindowIs(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    const xcb_window_t id = idOf(window);
    return c && id != XCB_NONE &&
           firstValue(c, askProperty(c, rootOf(c), x11::atoms()._NET_ACTIVE_WINDOW,
                                     XCB_ATOM_WINDOW)) == id;
}

void giveKeyboardFocus(QWidget* window, std::uint32_t timestamp) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window)
        return;
    // The server ignores the request if the timestamp is older than the last focus change, so a
    // stale one cannot take the focus back. Should the window stop being viewable, the focus
    // passes to its parent.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->winId()),
                        timestamp);
    xcb_flush(c);
}

bool hasKeyboardFocus(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    const xcb_window_t id = idOf(window);
    if (!c || id == XCB_NONE)
        return false;
    x11::Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus)
        return false;
    if (focus->focus == id)
        return true;
    // The focus may sit in a child of ours, such as the overlay's picture.
    const xcb_window_t root = rootOf(c);
    xcb_window_t w = focus->focus;
    // Climbs from the focused window towards the root, looking for ours. XCB_NONE and POINTER_ROOT
    // are special focus values rather than windows, so they must not be queried.
    for (int depth = 0;
         w != XCB_NONE && w != root && w != XCB_INPUT_FOCUS_POINTER_ROOT && depth < 16; ++depth) {
        x11::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree)
            return false;
        w = tree->parent;
        if (w == id)
            return true;
    }
    return false;
}

void clearTransientFor(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || idOf(window) == XCB_NONE)
        return;
    // Removes the property from the server directly; Qt is not told.
    xcb_delete_property(c, idOf(window), XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_flush(c);
}

void spanAllMonitors(QWidget* window, const std::vector<QRect>& monitors) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window || monitors.size() < 2)
        return;
    // The EWMH names monitors by their Xinerama index, which is their place in this list.
    std::uint32_t top = 0, bottom = 0, left = 0, right = 0;
    // Finds which monitor reaches furthest on each side. With two 1920x1080 monitors side by side,
    // at x 0 and x 1920, top, bottom and left stay 0 and right becomes 1; on a tie the earlier
    // index is kept.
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
    const xcb_atom_t property = x11::atoms()._NET_WM_FULLSCREEN_MONITORS;
    if (!window->isVisible()) {
        // Before the window is mapped the property is set as it stands, so that the window
        // manager maps the window over every monitor at once.
        const std::uint32_t indices[] = {top, bottom, left, right};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_CARDINAL, 32, 4,
                            indices);
        xcb_flush(c);
        return;
    }
    // On a mapped window the window manager has to be asked by message. The order of the four
    // indices is the same as in the property, and the last 1 names an application as the source.
    sendToWindowManager(c, id, property, {top, bottom, left, right, 1});
}

// Asks the window manager for full screen without going through Qt. A window with no native id yet
// is left alone, since the message needs an existing window to name.
void requestFullScreen(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window || !window->internalWinId())
        return;
    const x11::Atoms& atoms = x11::atoms();
    // Add the state, from an application.
    sendToWindowManager(c, idOf(window), atoms._NET_WM_STATE,
                        {1, atoms._NET_WM_STATE_FULLSCREEN, XCB_ATOM_NONE, 1});
}

void setWindowMakerLevel(QWidget* window, int level) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window || !window->internalWinId())
        return;
    // What changes is the level (the attribute's flag 2), to the value given.
    const std::uint32_t levelAttribute = 1 << 1;
    // A negative level travels as its 32-bit two's complement pattern.
    sendToWindowManager(c, idOf(window), x11::atoms()._GNUSTEP_WM_ATTR,
                        {levelAttribute, std::uint32_t(level)});
}

void moveResizeThroughWindowManager(QWidget* window, const QRect& rect) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || !window)
        return;
    // North-west gravity, x, y, width and height given, from an application.
    const std::uint32_t flags = 1 | (0xF << 8) | (1 << 12);
    sendToWindowManager(c, static_cast<xcb_window_t>(window->winId()),
                        x11::atoms()._NET_MOVERESIZE_WINDOW,
                        {flags, std::uint32_t(rect.x()), std::uint32_t(rect.y()),
                         std::uint32_t(rect.width()), std::uint32_t(rect.height())});
}

std::vector<std::uint32_t> netStates(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || idOf(window) == XCB_NONE)
        return {};
    return allValues(c,
                     askProperty(c, idOf(window), x11::atoms()._NET_WM_STATE, XCB_ATOM_ATOM, 64));
}

// The client area and the frame around it, both in root coordinates. The extents the window
// manager reports are preferred, then the outermost window holding the client, then the client
// itself. Without a native window or a usable reply Qt's own geometry is returned, so window must
// not be null.
std::pair<QRect, QRect> clientAndFrameRect(QWidget* window) {
    xcb_connection_t* c = x11::applicationConnection();
    const xcb_window_t id = idOf(window);
    if (!c || id == XCB_NONE)
        return {window->geometry(), window->frameGeometry()};
    // The frame the window manager says it drew, where it says so: its own frame window may hold
    // more than the user sees, such as room for a shadow.
    const auto extentsCookie =
        askProperty(c, id, x11::atoms()._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 4);
    // The client's position in its own geometry is relative to its parent, which may be a frame.
    // Translating its origin to the root gives the place on the desktop however deeply it is
    // nested.
    const auto placeCookie = xcb_translate_coordinates(c, id, rootOf(c), 0, 0);
    const auto sizeCookie = xcb_get_geometry(c, id);
    const auto rootCookie = xcb_get_geometry(c, rootOf(c));
    const std::vector<std::uint32_t> extents = allValues(c, extentsCookie);
    x11::Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, rootCookie, nullptr));
    x11::Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(c, placeCookie, nullptr));
    x11::Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c, sizeCookie, nullptr));
    if (!place || !size)
        return {window->geometry(), window->frameGeometry()};
    const QRect client(place->dst_x, place->dst_y, size->width, size->height);
    if (const auto frame = frameExtents(extents, root ? QSize(root->width, root->height) : QSize()))
        return {client, client.marginsAdded(*frame)};
    // Otherwise the window that holds the client among the root window's children.
    const xcb_window_t frame = topAncestor(c, id);
    x11::Reply<xcb_get_geometry_reply_t> geometry(
        frame == XCB_NONE ? nullptr
                          : xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    if (!geometry)
        return {client, client};
    // X reports the size without the border but the position at the border's outer corner. A frame
    // 800 wide with a border of 2 thus covers 804, and x and y need no change.
    const int border = geometry->border_width;
    return {client, QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                          geometry->height + 2 * border)};
}

// Compares the two windows' frames, since those are what the root window stacks. When the order
// cannot be read the answer is true, so a caller sees upper as already above.
bool stackedAbove(QWidget* upper, QWidget* lower) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c)
        return true;
    const xcb_window_t a = topAncestor(c, idOf(upper));
    const xcb_window_t b = topAncestor(c, idOf(lower));
    x11::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, rootOf(c)), nullptr));
    if (!tree || a == XCB_NONE || b == XCB_NONE)
        return true;
    // The root window's children come bottom first.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const xcb_window_t* end = children + xcb_query_tree_children_length(tree.get());
    // With children {b, a}, a is found at index 1 and b at 0, so upper is above.
    return std::find(children, end, a) > std::find(children, end, b);
}

void placeWindow(QWidget* window, QPoint topLeft) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || idOf(window) == XCB_NONE)
        return;
    const std::uint32_t place[] = {std::uint32_t(topLeft.x()), std::uint32_t(topLeft.y())};
    // Only x and y are named, so size and stacking stay as they are. Negative coordinates keep
    // their bit pattern: -10 is sent as 0xFFFFFFF6 and read back as -10. A window manager that
    // redirects such requests receives this one and may place the window elsewhere.
    xcb_configure_window(c, idOf(window), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(c);
}

} // namespace morvane
