/*
 * Talks to the X server over the application's own XCB connection, either to read what the window
 * manager has done with a window or to ask for a change. Each public function starts from hints(),
 * which makes one shared record on first use and gives null when it cannot; the function then
 * returns a default or does nothing. Queries wait for their replies, while changes are queued and
 * flushed without reporting their outcome. Functions that may be called before a window has a
 * native id make one through madeIdOf(); the others use idOf() and handle a missing id themselves.
 */
#include "platform/windows/ewmhhints.h"

#include "platform/windows/frameextents.h"
#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"

#include <QWidget>

#include <algorithm>
#include <iterator>
#include <memory>

#include <xcb/xcb_ewmh.h>

namespace morvane {

namespace {

// The application's X connection as every request here needs it: the connection, the number and
// root window of its screen, and the EWMH atoms, interned together on first use.
struct Hints {
    // Borrowed from the application: the destructor frees what the EWMH record holds but does not
    // close the connection.
    xcb_connection_t* c = nullptr;
    int screen = 0;
    xcb_window_t root = XCB_NONE;
    xcb_ewmh_connection_t ewmh{};

    Hints() = default;
    // A copy would share the memory `ewmh` points to, and both destructors would release it.
    Hints(const Hints&) = delete;
    Hints& operator=(const Hints&) = delete;
    ~Hints() { xcb_ewmh_connection_wipe(&ewmh); }
};

// Null off X11. One X server for the program's whole run: the application's connection is never
// replaced.
Hints* hints() {
    // Only a complete record is kept here, so a failed attempt is made again at the next call.
    static std::unique_ptr<Hints> made;
    if (made)
        return made.get();
    xcb_connection_t* c = x11::applicationConnection();
    const int number = x11::applicationScreenNumber();
    const xcb_screen_t* screen = c ? x11::screenOf(c, number) : nullptr;
    if (!screen)
        return nullptr;
    auto h = std::make_unique<Hints>();
    h->c = c;
    h->screen = number;
    h->root = screen->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &h->ewmh);
    // On failure the library has let go of what it holds.
    if (!cookies || !xcb_ewmh_init_atoms_replies(&h->ewmh, cookies, nullptr)) {
        // Cleared so that the destructor, which runs as `h` goes out of scope, does not release
        // the same memory a second time.
        h->ewmh = {};
        return nullptr;
    }
    made = std::move(h);
    return made.get();
}

// Looks the id up without creating one: internalWinId() is 0 until the widget has a native window,
// whereas winId() would make it. A null widget gives XCB_NONE too.
xcb_window_t idOf(QWidget* window) {
    return window && window->internalWinId() ? xcb_window_t(window->internalWinId()) : XCB_NONE;
}

// The window's id, its native window made first if need be.
xcb_window_t madeIdOf(QWidget* window) {
    // Unlike idOf(), this needs a widget that is not null, so callers check first.
    return xcb_window_t(window->winId());
}

// The windows from `window` up to the child of the root window that holds it, innermost first:
// the last is its frame, or the window itself when nobody framed it. The walk ends early at
// `stopAt`. Empty when the tree cannot be read.
std::vector<xcb_window_t> lineage(const Hints& h, xcb_window_t window,
                                  xcb_window_t stopAt = XCB_NONE) {
    std::vector<xcb_window_t> windows;
    // Each step up costs a round trip. Sixteen windows without an end count as unreadable, and the
    // empty result keeps callers from taking an unfinished walk for a frame.
    for (int depth = 0; window != XCB_NONE && depth < 16; ++depth) {
        windows.push_back(window);
        if (window == stopAt)
            return windows;
        x11::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(h.c, xcb_query_tree(h.c, window), nullptr));
        if (!tree)
            return {};
        // A client 5 inside a frame 9 gives {5, 9}, and an unframed client 5 gives {5}. Only a
        // root window has XCB_NONE as its parent.
        if (tree->parent == h.root || tree->parent == XCB_NONE)
            return windows;
        window = tree->parent;
    }
    return {};
}

xcb_window_t frameOf(const Hints& h, xcb_window_t window) {
    const std::vector<xcb_window_t> windows = lineage(h, window);
    return windows.empty() ? XCB_NONE : windows.back();
}

// Reads the reply to a request for a single window, so the EWMH getters and the plain property
// request for the noticeboard can share it. A missing property and a failed request both come out
// as XCB_NONE.
xcb_window_t windowValue(Hints& h, xcb_get_property_cookie_t cookie) {
    xcb_window_t value = XCB_NONE;
    return xcb_ewmh_get_window_reply(&h.ewmh, cookie, &value, nullptr) ? value : XCB_NONE;
}

xcb_window_t activeWindow(Hints& h) {
    return windowValue(h, xcb_ewmh_get_active_window(&h.ewmh, h.screen));
}

} // namespace

WindowManagerInfo readWindowManager() {
    WindowManagerInfo info;
    Hints* h = hints();
    if (!h)
        return info;
    // All four requests go out before the first reply is awaited, so they share one round trip.
    // The second is spent on the window manager's own window below, whose id comes from the first.
    const auto checkCookie = xcb_ewmh_get_supporting_wm_check(&h->ewmh, h->root);
    const auto supportedCookie = xcb_ewmh_get_supported(&h->ewmh, h->screen);
    const auto ownerCookie = xcb_ewmh_get_wm_cm_owner(&h->ewmh, h->screen);
    const auto noticeboardCookie = xcb_get_property(
        h->c, false, h->root, x11::atoms()._WINDOWMAKER_NOTICEBOARD, XCB_ATOM_WINDOW, 0, 1);

    const xcb_window_t wm = windowValue(*h, checkCookie);
    xcb_ewmh_get_atoms_reply_t supported;
    bool fullScreenMonitors = false;
    // `supported` is filled in only on success, so it is read and wiped inside this branch alone.
    if (xcb_ewmh_get_supported_reply(&h->ewmh, supportedCookie, &supported, nullptr)) {
        const xcb_atom_t* begin = supported.atoms;
        const xcb_atom_t* end = begin + supported.atoms_len;
        fullScreenMonitors = std::find(begin, end, h->ewmh._NET_WM_FULLSCREEN_MONITORS) != end;
        xcb_ewmh_get_atoms_reply_wipe(&supported);
    }
    xcb_window_t owner = XCB_NONE;
    info.compositor =
        xcb_ewmh_get_wm_cm_owner_reply(&h->ewmh, ownerCookie, &owner, nullptr) && owner != XCB_NONE;
    const bool noticeboard = windowValue(*h, noticeboardCookie) != XCB_NONE;
    // A window manager that has gone may leave its property behind: its window, if any still
    // has that number, must point at itself.
    info.runs =
        wm != XCB_NONE && windowValue(*h, xcb_ewmh_get_supporting_wm_check(&h->ewmh, wm)) == wm;
    // Both answers depend on `runs`, since properties left behind by a departed window manager
    // would otherwise promise what nobody does. The compositor is judged separately, by its own
    // owner window.
    info.fullScreenMonitors = info.runs && fullScreenMonitors;
    info.levels = info.runs && noticeboard;
    return info;
}

QRect windowManagerWorkArea() {
    Hints* h = hints();
    if (!h)
        return {};
    xcb_ewmh_get_workarea_reply_t areas;
    if (!xcb_ewmh_get_workarea_reply(&h->ewmh, xcb_ewmh_get_workarea(&h->ewmh, h->screen), &areas,
                                     nullptr))
        return {};
    QRect first;
    if (areas.workarea_len > 0) {
        // The areas live inside the reply, so the first is copied out before the wipe. An empty
        // list leaves the null rectangle.
        const xcb_ewmh_geometry_t& area = areas.workarea[0];
        first = QRect(int(area.x), int(area.y), int(area.width), int(area.height));
    }
    xcb_ewmh_get_workarea_reply_wipe(&areas);
    return first;
}

void syncWindowSystem() {
    // The server handles a connection's requests in order, so an answer to this small question
    // shows that everything sent before it has been handled. The focus itself is ignored, and
    // free() accepts a null reply.
    if (Hints* h = hints())
        std::free(xcb_get_input_focus_reply(h->c, xcb_get_input_focus(h->c), nullptr));
}

void keepOffTaskbar(QWidget* window) {
    Hints* h = hints();
    if (!h || !window)
        return;
    // Qt merges the states it manages into what is already set on an unmapped window.
    const xcb_atom_t states[] = {h->ewmh._NET_WM_STATE_SKIP_TASKBAR,
                                 h->ewmh._NET_WM_STATE_SKIP_PAGER};
    // Appending keeps the states already on the window. Nothing checks for these two first, so a
    // second call would add them again.
    xcb_change_property(h->c, XCB_PROP_MODE_APPEND, madeIdOf(window), h->ewmh._NET_WM_STATE,
                        XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(h->c);
}

void setStatesFirst(QWidget* window, const std::vector<WindowSystem::State>& first) {
    Hints* h = hints();
    if (!h || !window)
        return;
    const xcb_window_t id = madeIdOf(window);
    std::vector<xcb_atom_t> states;
    for (const WindowSystem::State state : first) {
        switch (state) {
        case WindowSystem::State::FullScreen:
            states.push_back(h->ewmh._NET_WM_STATE_FULLSCREEN);
            break;
        }
    }
    xcb_ewmh_get_atoms_reply_t atoms;
    if (xcb_ewmh_get_wm_state_reply(&h->ewmh, xcb_ewmh_get_wm_state(&h->ewmh, id), &atoms,
                                    nullptr)) {
        // States already set are kept behind the new ones, so those from keepOffTaskbar() survive.
        // If SKIP_TASKBAR and FULLSCREEN are set and `first` holds FullScreen, the result is
        // FULLSCREEN, SKIP_TASKBAR; with `first` empty, the full-screen state is dropped.
        std::copy_if(atoms.atoms, atoms.atoms + atoms.atoms_len, std::back_inserter(states),
                     [h](xcb_atom_t state) { return state != h->ewmh._NET_WM_STATE_FULLSCREEN; });
        xcb_ewmh_get_atoms_reply_wipe(&atoms);
    }
    // This replaces the whole property. When the read above fails, only the states from `first`
    // are written.
    xcb_ewmh_set_wm_state(&h->ewmh, id, std::uint32_t(states.size()), states.data());
    xcb_flush(h->c);
}

// Without a window manager `timestamp` plays no part: the server ignores a focus request older
// than the last focus change, and XCB_CURRENT_TIME cannot be too old.
void activate(QWidget* window, std::uint32_t timestamp, bool windowManagerRuns) {
    Hints* h = hints();
    if (!h || !window)
        return;
    const xcb_window_t id = madeIdOf(window);
    if (!windowManagerRuns) {
        // The stacking stays as it is: the order of mapping, and whatever keeps a window above.
        xcb_set_input_focus(h->c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    } else {
        // The message also carries the window active now, which costs a round trip to read before
        // the request is sent.
        xcb_ewmh_request_change_active_window(&h->ewmh, h->screen, id,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL, timestamp,
                                              activeWindow(*h));
    }
    xcb_flush(h->c);
}

void activateAsUser(QWidget* window, std::uint32_t timestamp, bool windowManagerRuns) {
    Hints* h = hints();
    if (!h || !window)
        return;
    const xcb_window_t id = madeIdOf(window);
    // Asked relative to the window, so that one answer gives both the root and the window
    // coordinates for the crossing below.
    const auto pointerCookie = xcb_query_pointer(h->c, id);
    if (windowManagerRuns) {
        xcb_ewmh_request_change_active_window(&h->ewmh, h->screen, id,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, timestamp,
                                              activeWindow(*h));
    } else {
        xcb_set_input_focus(h->c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    }
    // The crossing goes to whoever listens for the pointer entering the window: the window
    // manager, which takes it for the pointer's own (xmonad asks where the pointer is first).
    xcb_enter_notify_event_t enter{};
    enter.response_type = XCB_ENTER_NOTIFY;
    enter.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    enter.time = timestamp;
    enter.root = h->root;
    enter.event = id;
    enter.mode = XCB_NOTIFY_MODE_NORMAL;
    enter.same_screen_focus = 1;
    // If the pointer cannot be read, the coordinates and the button state stay zero and the event
    // is still sent.
    if (x11::Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(h->c, pointerCookie, nullptr));
        pointer) {
        enter.root_x = pointer->root_x;
        enter.root_y = pointer->root_y;
        enter.event_x = pointer->win_x;
        enter.event_y = pointer->win_y;
        enter.state = pointer->mask;
    }
    // Sent without propagation, so it reaches only clients that selected EnterWindow on this very
    // window. It follows the activation request, and the server handles the two in that order.
    xcb_send_event(h->c, false, id, XCB_EVENT_MASK_ENTER_WINDOW,
                   reinterpret_cast<const char*>(&enter));
    xcb_flush(h->c);
}

bool activeWindowIs(QWidget* window) {
    Hints* h = hints();
    const xcb_window_t id = idOf(window);
    // The test for XCB_NONE matters because activeWindow() gives XCB_NONE when nothing is active,
    // and a widget without a native window would then match.
    return h && id != XCB_NONE && activeWindow(*h) == id;
}

void giveKeyboardFocus(QWidget* window, std::uint32_t timestamp) {
    Hints* h = hints();
    if (!h || !window)
        return;
    // Here the caller's timestamp counts: the server ignores the request if it is earlier than the
    // last focus change or later than the server's own time. The window must be viewable, or the
    // server answers with an error.
    xcb_set_input_focus(h->c, XCB_INPUT_FOCUS_PARENT, madeIdOf(window), timestamp);
    xcb_flush(h->c);
}

bool hasKeyboardFocus(QWidget* window) {
    Hints* h = hints();
    const xcb_window_t id = idOf(window);
    if (!h || id == XCB_NONE)
        return false;
    x11::Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(h->c, xcb_get_input_focus(h->c), nullptr));
    // None and PointerRoot are not windows, and the root lies above all of ours, so there is
    // nothing to walk up from.
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == h->root)
        return false;
    // The focus may sit in a child of ours, such as the overlay's picture.
    const std::vector<xcb_window_t> windows = lineage(*h, focus->focus, id);
    // The walk starts at the focused window and stops at ours if it gets there, so ours comes last
    // exactly when the focus is inside it. Otherwise the last is some other window, or the list is
    // empty.
    return !windows.empty() && windows.back() == id;
}

void clearTransientFor(QWidget* window) {
    Hints* h = hints();
    if (!h || idOf(window) == XCB_NONE)
        return;
    xcb_delete_property(h->c, idOf(window), XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_flush(h->c);
}

void spanAllMonitors(QWidget* window, const std::vector<QRect>& monitors) {
    Hints* h = hints();
    // One monitor needs no spanning, and the size check also makes index 0 valid for the
    // comparisons below.
    if (!h || !window || monitors.size() < 2)
        return;
    // The EWMH names monitors by their Xinerama index, which is their place in this list.
    std::uint32_t top = 0, bottom = 0, left = 0, right = 0;
    // Strict comparisons let the lower index win a tie. Two 1920x1080 monitors at x 0 and x 1920
    // give top 0, bottom 0, left 0 and right 1, as only the right edge, 3839 against 1919, differs
    // in the second's favour.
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
    const xcb_window_t id = madeIdOf(window);
    if (!window->isVisible()) {
        // Before the window is mapped the property is set as it stands, so that the window
        // manager maps the window over every monitor at once.
        xcb_ewmh_set_wm_fullscreen_monitors(&h->ewmh, id, top, bottom, left, right);
    } else {
        xcb_ewmh_request_change_wm_fullscreen_monitors(&h->ewmh, h->screen, id, top, bottom, left,
                                                       right, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    }
    xcb_flush(h->c);
}

void requestFullScreen(QWidget* window) {
    Hints* h = hints();
    if (!h || idOf(window) == XCB_NONE)
        return;
    // ADD rather than a toggle, so that asking again does not take a full-screen window out of
    // that state. The message has room for two states, and XCB_ATOM_NONE leaves the second unused.
    xcb_ewmh_request_change_wm_state(&h->ewmh, h->screen, idOf(window), XCB_EWMH_WM_STATE_ADD,
                                     h->ewmh._NET_WM_STATE_FULLSCREEN, XCB_ATOM_NONE,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(h->c);
}

void setWindowMakerLevel(QWidget* window, int level) {
    Hints* h = hints();
    if (!h || idOf(window) == XCB_NONE)
        return;
    // What changes is the level (the attribute's flag 2), to the value given; sent as the EWMH
    // has a client's requests sent.
    const std::uint32_t levelAttribute = 1 << 1;
    // The flag goes first, then the level: level 3 is sent as {2, 3}. A negative level keeps its
    // bits through the cast.
    const std::uint32_t data[] = {levelAttribute, std::uint32_t(level)};
    xcb_ewmh_send_client_message(h->c, idOf(window), h->root, x11::atoms()._GNUSTEP_WM_ATTR,
                                 sizeof data, data);
    xcb_flush(h->c);
}

void moveResizeThroughWindowManager(QWidget* window, const QRect& rect) {
    Hints* h = hints();
    if (!h || !window)
        return;
    // The flags tell the window manager which of the four numbers to take, here all of them.
    // Negative coordinates keep their bits through the casts below.
    const auto given = xcb_ewmh_moveresize_window_opt_flags_t(
        XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y |
        XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
    xcb_ewmh_request_moveresize_window(&h->ewmh, h->screen, madeIdOf(window),
                                       XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL,
                                       given, std::uint32_t(rect.x()), std::uint32_t(rect.y()),
                                       std::uint32_t(rect.width()), std::uint32_t(rect.height()));
    xcb_flush(h->c);
}

NetStates netStates(QWidget* window) {
    // Everything stays false when the window has no id or its states cannot be read.
    NetStates states;
    Hints* h = hints();
    if (!h || idOf(window) == XCB_NONE)
        return states;
    xcb_ewmh_get_atoms_reply_t atoms;
    if (!xcb_ewmh_get_wm_state_reply(&h->ewmh, xcb_ewmh_get_wm_state(&h->ewmh, idOf(window)),
                                     &atoms, nullptr))
        return states;
    // The atoms come in no fixed order, so the whole list is read and a match, once found, is
    // kept.
    for (std::uint32_t i = 0; i < atoms.atoms_len; ++i) {
        const xcb_atom_t state = atoms.atoms[i];
        states.hidden = states.hidden || state == h->ewmh._NET_WM_STATE_HIDDEN;
        states.fullScreen = states.fullScreen || state == h->ewmh._NET_WM_STATE_FULLSCREEN;
        states.above = states.above || state == h->ewmh._NET_WM_STATE_ABOVE;
    }
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return states;
}

HintProperty hintProperty(std::uint32_t atom) {
    const Hints* h = hints();
    if (!h || atom == XCB_ATOM_NONE)
        return HintProperty::Other;
    // The server hands out these atom numbers at run time, so they cannot be the cases of a
    // switch.
    if (atom == h->ewmh._NET_WM_STATE)
        return HintProperty::States;
    if (atom == h->ewmh._NET_FRAME_EXTENTS)
        return HintProperty::FrameExtents;
    return HintProperty::Other;
}

// `window` must not be null, since the widget's own geometry is the answer when X cannot give one.
QRect frameRect(QWidget* window) {
    Hints* h = hints();
    const xcb_window_t id = idOf(window);
    if (!h || id == XCB_NONE)
        return window->frameGeometry();
    // The frame the window manager says it drew, where it says so: its own frame window may hold
    // more than the user sees, such as room for a shadow.
    const auto extentsCookie = xcb_ewmh_get_frame_extents(&h->ewmh, id);
    // These requests share one round trip with the one above. All five replies are collected
    // before the first return, so that none is left waiting in the connection.
    const auto placeCookie = xcb_translate_coordinates(h->c, id, h->root, 0, 0);
    const auto sizeCookie = xcb_get_geometry(h->c, id);
    const auto rootCookie = xcb_get_geometry(h->c, h->root);
    const auto attributesCookie = xcb_get_window_attributes(h->c, id);
    xcb_ewmh_get_extents_reply_t extents;
    const bool reported =
        xcb_ewmh_get_frame_extents_reply(&h->ewmh, extentsCookie, &extents, nullptr);
    x11::Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(h->c, rootCookie, nullptr));
    x11::Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(h->c, placeCookie, nullptr));
    x11::Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(h->c, sizeCookie, nullptr));
    x11::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(h->c, attributesCookie, nullptr));
    if (!place || !size || !attributes)
        return window->frameGeometry();
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return {};
    // Translated to the root because a framed window's own x and y are relative to its frame.
    const QRect client(place->dst_x, place->dst_y, size->width, size->height);
    // `extents` is read only if it was reported. Without the root's size an empty QSize is passed,
    // which frameExtents() rejects, so the search for the frame window takes over.
    const std::optional<QMargins> margins =
        reported ? frameExtents({extents.left, extents.right, extents.top, extents.bottom},
                                root ? QSize(root->width, root->height) : QSize())
                 : std::nullopt;
    // A client of 800x600 at 100,120 with margins of 4 left, 4 right, 24 top and 4 bottom gives
    // 808x628 at 96,96.
    if (margins)
        return client.marginsAdded(*margins);
    // Otherwise the window that holds the client among the root window's children.
    const xcb_window_t frame = frameOf(*h, id);
    x11::Reply<xcb_get_geometry_reply_t> geometry(
        frame == XCB_NONE ? nullptr
                          : xcb_get_geometry_reply(h->c, xcb_get_geometry(h->c, frame), nullptr));
    if (!geometry)
        return client;
    // X gives a window's position at the outer corner of its border but its size without it, so a
    // width of 640 with a border of 2 covers 644.
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

bool stackedAbove(QWidget* upper, QWidget* lower) {
    Hints* h = hints();
    // Whenever the order cannot be told, here and below, the answer is true.
    if (!h)
        return true;
    const xcb_window_t a = frameOf(*h, idOf(upper));
    const xcb_window_t b = frameOf(*h, idOf(lower));
    x11::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(h->c, xcb_query_tree(h->c, h->root), nullptr));
    if (!tree || a == XCB_NONE || b == XCB_NONE)
        return true;
    // The root window's children come bottom first.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const xcb_window_t* end = children + xcb_query_tree_children_length(tree.get());
    // With the children {7, 4, 9}, 9 is above 7 because it comes later. Two widgets in the same
    // frame give false. A frame gone since its lookup is found at `end`, past all the others.
    return std::find(children, end, a) > std::find(children, end, b);
}

void placeWindow(QWidget* window, QPoint topLeft) {
    Hints* h = hints();
    if (!h || idOf(window) == XCB_NONE)
        return;
    // The protocol carries these as 32-bit words, so a negative coordinate keeps its bits through
    // the cast.
    const std::uint32_t place[] = {std::uint32_t(topLeft.x()), std::uint32_t(topLeft.y())};
    xcb_configure_window(h->c, idOf(window), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(h->c);
}

void resizeWindow(QWidget* window, QSize size) {
    Hints* h = hints();
    if (!h || idOf(window) == XCB_NONE)
        return;
    // Both sides must be above zero, as the X server refuses a window without width or height.
    const std::uint32_t extent[] = {std::uint32_t(size.width()), std::uint32_t(size.height())};
    xcb_configure_window(h->c, idOf(window), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         extent);
    xcb_flush(h->c);
}

QPoint windowCorner(QWidget* window) {
    Hints* h = hints();
    const xcb_window_t id = idOf(window);
    if (!h || id == XCB_NONE)
        return window->frameGeometry().topLeft();
    // Both requests are sent before either reply is awaited, which saves a round trip.
    const auto placeCookie = xcb_translate_coordinates(h->c, id, h->root, 0, 0);
    const auto sizeCookie = xcb_get_geometry(h->c, id);
    x11::Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(h->c, placeCookie, nullptr));
    x11::Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(h->c, sizeCookie, nullptr));
    if (!place || !size)
        return window->frameGeometry().topLeft();
    // The translated origin lies inside the border, so the border is taken off: 52,72 with a
    // border of 2 gives 50,70.
    const int border = size->border_width;
    return QPoint(place->dst_x - border, place->dst_y - border);
}

} // namespace morvane
