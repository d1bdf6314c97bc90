/*
 * Follows the windows of other X clients through the events the server sends about them, and
 * drives those windows with synthetic input. The constructor selects events on the root window;
 * from then on the records in windows_ change when waitUntil runs, because it alone passes events
 * to handle, which adds, updates or erases them. Lookups such as find hand out pointers into that
 * map, so one may dangle once events have been handled and its window destroyed. The input methods
 * flush their requests themselves, and button and keys return a send time to compare with the
 * moments kept in the records. The free function covers is separate from this and answers whether
 * a set of rectangles hides another.
 */
#include "xwatch.h"

#include "platform/x11/connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <xcb/xtest.h>

namespace bench {

using morvane::x11::Reply;

namespace {

// Right and bottom edges are exclusive, so boxes that merely touch share no pixel, and a box
// contains a rectangle equal to itself.
bool contains(const Box& outer, int x0, int y0, int x1, int y1) {
    return outer.x <= x0 && outer.y <= y0 && x1 <= outer.x + outer.width &&
           y1 <= outer.y + outer.height;
}

} // namespace

// One part holding the whole target answers at once; otherwise the target is cut into a grid and
// each cell is looked up. For a target 10 by 10 at 0,0 with parts 6 wide at x 0 and x 4, both full
// height, the x cuts are 0, 4, 6 and 10. Each of the three cells lies in a part, so the result is
// true although neither part is enough alone.
bool covers(const std::vector<Box>& parts, const Box& target) {
    const int right = target.x + target.width;
    const int bottom = target.y + target.height;
    for (const Box& part : parts)
        if (contains(part, target.x, target.y, right, bottom))
            return true;
    // Cut the target along every edge of the parts: each cell is then inside a part or not.
    std::vector<int> xs{target.x, right};
    std::vector<int> ys{target.y, bottom};
    for (const Box& part : parts) {
        // Clamping moves edges outside the target onto its border, so the grid does not reach
        // beyond the target and distant parts add no cells.
        xs.push_back(std::clamp(part.x, target.x, right));
        xs.push_back(std::clamp(part.x + part.width, target.x, right));
        ys.push_back(std::clamp(part.y, target.y, bottom));
        ys.push_back(std::clamp(part.y + part.height, target.y, bottom));
    }
    // Sorting makes neighbouring entries the two sides of a cell, and dropping duplicates leaves
    // no cell of zero width or height.
    for (auto* edges : {&xs, &ys}) {
        std::sort(edges->begin(), edges->end());
        edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
    }
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        for (std::size_t j = 0; j + 1 < ys.size(); ++j)
            if (std::none_of(parts.begin(), parts.end(), [&](const Box& part) {
                    // No part's edge runs through the inside of a cell, so a part that does not
                    // contain the whole cell covers none of it.
                    return contains(part, xs[i], ys[j], xs[i + 1], ys[j + 1]);
                }))
                return false;
    // A target of zero width or height has no cells and counts as covered.
    return true;
}

WindowWatch::WindowWatch() {
    const xcb_screen_t* screen = display_.screen();
    if (!screen)
        throw std::runtime_error("cannot open the display");
    // The connection owns these cached replies, so they are not wrapped in Reply, which would free
    // them.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(connection_, &xcb_test_id);
    if (!damage || !damage->present || !test || !test->present)
        throw std::runtime_error("the display has no DAMAGE or no XTEST extension");
    root_ = screen->root;
    // The server assigns extension event codes at run time, so handle compares against this sum
    // instead of a constant.
    damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    // The client must say which version it speaks before the server takes any damage request.
    Reply<xcb_damage_query_version_reply_t>(xcb_damage_query_version_reply(
        connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    netWmName_ = atom("_NET_WM_NAME");
    utf8String_ = atom("UTF8_STRING");
    wmState_ = atom("WM_STATE");
    wmProtocols_ = atom("WM_PROTOCOLS");
    wmDeleteWindow_ = atom("WM_DELETE_WINDOW");
    netActiveWindow_ = atom("_NET_ACTIVE_WINDOW");
    // The window manager's own windows (frames and their decorations) are left alone: they are
    // the ones made by the client that owns its check window.
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    Reply<xcb_get_property_reply_t> owner(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, false, root_, check, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    // The mask holds the bits a client may vary in its own ids; the rest identify the client. With
    // a mask of 0x001fffff, the id 0x0140000a gives 0x01400000.
    clientMask_ = ~xcb_get_setup(connection_)->resource_id_mask;
    // The length is in bytes, and a window id takes four. Without the property windowManager_
    // stays XCB_NONE, and handle then filters out no windows.
    if (owner && xcb_get_property_value_length(owner.get()) >= 4)
        windowManager_ =
            *static_cast<const xcb_window_t*>(xcb_get_property_value(owner.get())) & clientMask_;
    // Every window made on the root window, every map and unmap of one (frames included).
    const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootEvents);
    // The answer is not used. Waiting for it proves that the server has processed the event
    // selection above, so a window made after the constructor returns is reported.
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

WindowWatch::~WindowWatch() = default;

xcb_atom_t WindowWatch::atom(const char* name) {
    return morvane::x11::atom(connection_, name);
}

// The pointer leads into a std::map, so adding other windows leaves it valid; it ends when handle
// erases the window on its DestroyNotify.
Seen* WindowWatch::seen(xcb_window_t window) {
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

Seen& WindowWatch::alive(xcb_window_t window) {
    Seen* s = seen(window);
    if (!s)
        throw std::runtime_error("a window of the program went away: " + std::to_string(window));
    return *s;
}

// Keeps the id rather than a pointer while events are handled, since the record could be erased
// between two checks. A window that has the title but is not yet viewable keeps the wait going.
Seen& WindowWatch::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
    xcb_window_t id = XCB_NONE;
    if (!waitUntil(
            [&] {
                const Seen* s = find(title);
                id = s && s->viewable ? s->id : XCB_NONE;
                return id != XCB_NONE;
            },
            timeout))
        throw std::runtime_error("no window titled " + title + " came on the screen");
    return alive(id);
}

Seen* WindowWatch::find(const std::string& title) {
    // topLevels_ is in order of creation, so the oldest of several windows with the same title
    // wins.
    for (xcb_window_t window : topLevels_)
        if (Seen* s = seen(window); s && s->title == title)
            return s;
    return nullptr;
}

Seen* WindowWatch::largestChild(const Seen& topLevel) {
    Seen* largest = nullptr;
    // Unmapped children count too. On equal areas the lowest id stays, as the map is ordered by id
    // and the comparison is strict.
    for (auto& [id, s] : windows_)
        if (s.parent == topLevel.id &&
            (!largest || s.width * s.height > largest->width * largest->height))
            largest = &s;
    return largest;
}

Seen* WindowWatch::largestChild(const std::string& title) {
    const Seen* topLevel = find(title);
    return topLevel ? largestChild(*topLevel) : nullptr;
}

// Starts following a window; a parent of XCB_NONE marks it as top-level. The function calls itself
// for existing children, but those calls pass a parent and return before the child search, so the
// recursion is one level deep.
void WindowWatch::add(xcb_window_t window, xcb_window_t parent, int width, int height) {
    Seen& s = windows_[window];
    s.id = window;
    s.parent = parent;
    s.madeAt = Clock::now();
    s.width = width;
    s.height = height;
    // A top-level window's children are followed too, from their creation on.
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
                                 (parent == XCB_NONE ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : 0);
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &events);
    // Raw rectangles: one event for every drawing, nothing to acknowledge.
    xcb_damage_create(connection_, xcb_generate_id(connection_), window,
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // Read after the event mask has been requested: a change made after this read arrives as a
    // PropertyNotify, so none falls in between.
    s.title = titleOf(window);
    s.wmState = wmStateOf(window);
    if (parent != XCB_NONE)
        return;
    // Children made before the watch asked to hear of them.
    for (xcb_window_t child : children(window)) {
        // Skipping known children avoids a second damage object, which would report each drawing
        // twice. The CreateNotify case in handle makes the same check, because a child found here
        // may have its creation event still queued.
        if (seen(child))
            continue;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, child), nullptr));
        if (geometry)
            add(child, window, geometry->width, geometry->height);
    }
}

std::vector<xcb_window_t> WindowWatch::children(xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree)
        return {};
    // The array lies inside the reply and is freed with it, hence the copy.
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(tree.get()));
}

// The position is asked from the server, while the size is the one last recorded from events. A
// window that no longer exists gives an empty box.
Box WindowWatch::onRoot(const Seen& window) {
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window.id, root_, 0, 0), nullptr));
    return at ? Box{at->dst_x, at->dst_y, window.width, window.height} : Box{};
}

Box WindowWatch::frameOf(const Seen& window) {
    xcb_window_t top = window.id;
    // Climbs until the parent is the root. A window that was not reparented is already there and
    // stands for its own frame.
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, top), nullptr));
        if (!tree || tree->parent == root_ || tree->parent == XCB_NONE)
            break;
        top = tree->parent;
    }
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, top), nullptr));
    if (!geometry)
        return {};
    // The position is the outer corner of the border, but the size leaves the border out, so it is
    // added on both sides: 800 wide with a border of 1 gives 802.
    return {geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
            geometry->height + 2 * geometry->border_width};
}

// Drops the rectangles alone; drawings and damagedAt run on.
void WindowWatch::forgetDamage(Seen& window) {
    window.damage.clear();
}

std::string WindowWatch::titleOf(xcb_window_t window) {
    // The UTF-8 name is preferred and the older property is the fallback. The length of 256 counts
    // 32-bit units, so at most 1024 bytes are read. A property of another type comes back with no
    // value, which moves on to the next pair. The bytes are returned unconverted, and find
    // compares them as they are.
    for (const auto& [name, type] :
         {std::pair(netWmName_, utf8String_),
          std::pair(xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING))}) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, false, window, name, type, 0, 256),
            nullptr));
        if (reply && reply->type != XCB_ATOM_NONE && xcb_get_property_value_length(reply.get()) > 0)
            return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               std::size_t(xcb_get_property_value_length(reply.get())));
    }
    return {};
}

std::uint32_t WindowWatch::wmStateOf(xcb_window_t window) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, false, window, wmState_, wmState_, 0, 1),
        nullptr));
    // The state is the first 32-bit word of the property; a missing or shorter one reads as 0,
    // withdrawn.
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

void WindowWatch::refreshViewable(Clock::time_point at) {
    // All questions first, then all answers: one round trip for every window followed.
    std::vector<std::pair<Seen*, xcb_get_window_attributes_cookie_t>> asked;
    // The pointers kept in asked stay valid because no event is handled, and so no record erased,
    // before the answers are in.
    for (auto& [id, s] : windows_)
        asked.emplace_back(&s, xcb_get_window_attributes(connection_, id));
    for (auto& [s, cookie] : asked) {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(connection_, cookie, nullptr));
        // A window already destroyed gives no reply and counts as hidden, even before its
        // DestroyNotify is read.
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        // Times are set on a transition alone, so repeated refreshes leave shownAt and hiddenAt as
        // they were.
        if (viewable && !s->viewable)
            s->shownAt = at;
        else if (!viewable && s->viewable)
            s->hiddenAt = at;
        s->viewable = viewable;
    }
}

void WindowWatch::handle(const xcb_generic_event_t* event, Clock::time_point at) {
    // The top bit marks events sent by another client with SendEvent; without the mask those would
    // match no case.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == damageEvent_) {
        const auto* e = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        if (Seen* s = seen(e->drawable)) {
            s->damage.push_back({e->area.x, e->area.y, e->area.width, e->area.height});
            s->damagedAt = at;
            ++s->drawings;
        }
        return;
    }
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        // With no window manager known, windowManager_ is zero and the client test is passed over.
        if (seen(e->window) || (windowManager_ && (e->window & clientMask_) == windowManager_))
            break;
        if (e->parent == root_) {
            add(e->window, XCB_NONE, e->width, e->height);
            topLevels_.push_back(e->window);
        } else if (const Seen* parent = seen(e->parent); parent && parent->parent == XCB_NONE) {
            // Children of top-level windows are followed, but not grandchildren: the parent must
            // itself be recorded without a parent.
            add(e->window, e->parent, e->width, e->height);
        }
        // The window may already be mapped by the time its creation is read, so its state is asked
        // for instead of waiting for a MapNotify.
        refreshViewable(at);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        // Ends every pointer and reference to this record. The id leaves topLevels_ as well; for a
        // child window that second step finds nothing.
        windows_.erase(e->window);
        std::erase(topLevels_, e->window);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (Seen* s = seen(e->window)) {
            s->width = e->width;
            s->height = e->height;
            s->configuredAt = at;
        }
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
        // Mapping or moving one window in the tree can change whether its descendants are on the
        // screen, so all are asked again. The recorded parent is left alone: a top-level window
        // put into a frame still counts as top-level.
        refreshViewable(at);
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        Seen* s = seen(e->window);
        if (!s)
            break;
        s->propertyAt = at;
        // Either property leads to a full reread, so a change of WM_NAME does not replace a title
        // that _NET_WM_NAME supplies.
        if (e->atom == netWmName_ || e->atom == XCB_ATOM_WM_NAME) {
            s->title = titleOf(e->window);
        } else if (e->atom == wmState_) {
            s->stateAt = at;
            s->wmState = wmStateOf(e->window);
        }
        break;
    }
    default:
        break;
    }
}

bool WindowWatch::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return display_.readEvents(
        [this](const xcb_generic_event_t* e, Clock::time_point at) { handle(e, at); }, done,
        Clock::now() + timeout);
}

void WindowWatch::settle(std::chrono::milliseconds time) {
    // The condition does not come true, so events are handled until the time is up.
    waitUntil([] { return false; }, time);
}

void WindowWatch::movePointer(int x, int y) {
    // The detail of 0 makes the coordinates absolute on the root window. Requests wait in a
    // buffer, so the flush is what sends them without delay.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(x),
                        std::int16_t(y), 0);
    xcb_flush(connection_);
}

Clock::time_point WindowWatch::button(bool press) {
    // Acts on button 1 in both directions; a click takes one call with true and one with false,
    // and the button stays down in between.
    xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Taken before the flush, so that the time of sending is part of a measured delay.
    const Clock::time_point sent = Clock::now();
    xcb_flush(connection_);
    return sent;
}

void WindowWatch::askToClose(const Seen& window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window.id;
    message.type = wmProtocols_;
    message.data.data32[0] = wmDeleteWindow_;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window. That client decides whether to close, so the window may still exist afterwards.
    xcb_send_event(connection_, false, window.id, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

std::uint8_t WindowWatch::keycodeOf(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr));
    if (!map)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perCode = map->keysyms_per_keycode;
    // The table has perCode keysyms for each keycode, starting at min_keycode. With a minimum of 8
    // and 4 per code, a match at index 121 is code 30, column 1, and returns 38. A match in a
    // shifted column returns the bare key, so the caller has to list Shift itself. Zero can mean
    // failure because X keycodes start at 8.
    for (int code = 0; code < count; ++code)
        for (int i = 0; i < perCode; ++i)
            if (syms[code * perCode + i] == keysym)
                return std::uint8_t(setup->min_keycode + code);
    return 0;
}

Clock::time_point WindowWatch::keys(const std::vector<std::uint32_t>& keysyms) {
    std::vector<std::uint8_t> codes;
    // All keycodes are looked up before the first press, so an unknown keysym throws without
    // leaving a key held down.
    for (std::uint32_t keysym : keysyms) {
        codes.push_back(keycodeOf(keysym));
        if (codes.back() == 0)
            throw std::runtime_error("no keycode types keysym " + std::to_string(keysym));
    }
    // The last key is pressed separately so that the time is taken right at it. For {Control_L, c}
    // the order is Control down, c down, c up, Control up.
    for (std::size_t i = 0; i + 1 < codes.size(); ++i)
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, codes[i], XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, codes.back(), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    const Clock::time_point sent = Clock::now();
    xcb_flush(connection_);
    // Releasing in reverse keeps the modifiers down until the key they modify is up.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
    xcb_flush(connection_);
    return sent;
}

bool WindowWatch::activate(const Seen& window, std::chrono::milliseconds timeout) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window.id;
    message.type = netActiveWindow_;
    message.data.data32[0] = 2; // from a pager: no focus stealing prevention applies
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root window with these two masks, the message reaches the window manager, which
    // selects them there. It may refuse, so the result comes from watching the focus.
    xcb_send_event(connection_, false, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    return waitForFocus(window, timeout);
}

bool WindowWatch::waitForFocus(const Seen& window, std::chrono::milliseconds timeout) {
    // The focus changes without an event this watch hears: asked for every few milliseconds.
    const Clock::time_point end = Clock::now() + timeout;
    for (;;) {
        Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        // The focus must be on this very window; focus on one of its children does not count.
        if (focus && focus->focus == window.id)
            return true;
        // Tested after the question, so even a timeout of zero checks the focus once.
        if (Clock::now() >= end)
            return false;
        // Pauses by handling events, which keeps the records current during the wait.
        settle(std::chrono::milliseconds(10));
    }
}

} // namespace bench
