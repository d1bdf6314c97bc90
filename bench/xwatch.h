#pragma once

#include "owndisplay.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Whether the boxes together cover every pixel of `target`.
bool covers(const std::vector<Box>& parts, const Box& target);

// What a watch has seen of one window. Every moment is when the watch read the event off the
// connection, on the steady clock.
struct Seen {
    xcb_window_t id = XCB_NONE;
    xcb_window_t parent = XCB_NONE; // the top-level window it is a child of; none for a top-level
    Clock::time_point madeAt;       // when the watch learnt of it
    std::string title;
    int width = 0;
    int height = 0;
    bool viewable = false;          // mapped, and every window above it too: on the screen
    Clock::time_point shownAt;      // when it last became viewable
    Clock::time_point hiddenAt;     // when it last left the screen
    Clock::time_point stateAt;      // when its WM_STATE last changed
    Clock::time_point propertyAt;   // when any of its properties last changed
    Clock::time_point configuredAt; // when its size or place last changed (a ConfigureNotify)
    std::uint32_t wmState = 0;      // 0 withdrawn (or none), 1 normal, 3 iconic
    std::vector<Box> damage;        // drawn since forgetDamage, in the window's coordinates
    Clock::time_point damagedAt;    // when the last drawing was reported
    int drawings = 0;               // drawings reported since the watch began to follow it
};

// An X client on $DISPLAY that watches other programs' windows from outside, as the user's
// screen sees them: every top-level window made after the watch started and every child window
// of one (its title, whether it is on the screen, its WM_STATE), and through the DAMAGE extension
// every drawing into them. It also moves the pointer, clicks and types through XTEST, and asks
// windows to close or to become active as a window manager's pager does.
class WindowWatch {
public:
    // Throws std::runtime_error when the display cannot be opened or lacks DAMAGE or XTEST.
    WindowWatch();
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // The followed window of that id, or null once it has been destroyed.
    Seen* seen(xcb_window_t window);
    // The same, for a window that must still be there: throws std::runtime_error when it is gone.
    Seen& alive(xcb_window_t window);
    // The first live top-level window made since the watch started with exactly this title.
    Seen* find(const std::string& title);
    // Waits until such a window is on the screen. Throws std::runtime_error after the timeout.
    Seen& waitForWindow(const std::string& title, std::chrono::milliseconds timeout);
    // The largest child window of a top-level one (such as the native window a program draws a
    // picture in), or null.
    Seen* largestChild(const Seen& topLevel);
    // The largest child of the window `find(title)` finds, or null.
    Seen* largestChild(const std::string& title);
    // The window's place on the root window.
    Box onRoot(const Seen& window);
    // The place on the root window of the window's frame (its ancestor just below the root), or
    // of the window itself when it has none, borders included.
    Box frameOf(const Seen& window);

    void forgetDamage(Seen& window);

    // Reads and handles events until done() holds, checked after every event, or the time is up.
    // Returns whether done() held.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Handles events for that long.
    void settle(std::chrono::milliseconds time);

    void movePointer(int x, int y);
    // Returns the moment the button event was sent.
    Clock::time_point button(bool press);
    // Presses and then releases the keys, in order: {Control_L, c} is Ctrl+C. Returns the moment
    // the last key's press was sent. Throws std::runtime_error when a key is on no keycode.
    Clock::time_point keys(const std::vector<std::uint32_t>& keysyms);
    // The WM_DELETE_WINDOW message that a window manager sends for Alt+F4 or the close box.
    void askToClose(const Seen& window);
    // Asks the window manager to make the window active, as a pager does, and waits until it
    // has the keyboard focus. Returns whether it got it.
    bool activate(const Seen& window, std::chrono::milliseconds timeout);
    // Waits until the window has the keyboard focus. Returns whether it got it.
    bool waitForFocus(const Seen& window, std::chrono::milliseconds timeout);

private:
    void add(xcb_window_t window, xcb_window_t parent, int width, int height);
    // The children of a window, bottom first.
    std::vector<xcb_window_t> children(xcb_window_t window);
    void handle(const xcb_generic_event_t* event, Clock::time_point at);
    void refreshViewable(Clock::time_point at);
    std::string titleOf(xcb_window_t window);
    std::uint32_t wmStateOf(xcb_window_t window);
    xcb_atom_t atom(const char* name);
    std::uint8_t keycodeOf(std::uint32_t keysym);

    OwnDisplay display_;
    xcb_connection_t* connection_ = display_.connection();
    xcb_window_t root_ = XCB_NONE;
    std::uint8_t damageEvent_ = 0;
    xcb_atom_t netWmName_ = XCB_NONE;
    xcb_atom_t utf8String_ = XCB_NONE;
    xcb_atom_t wmState_ = XCB_NONE;
    xcb_atom_t wmProtocols_ = XCB_NONE;
    xcb_atom_t wmDeleteWindow_ = XCB_NONE;
    xcb_atom_t netActiveWindow_ = XCB_NONE;
    std::uint32_t clientMask_ = 0;          // the bits of an id that tell its client
    xcb_window_t windowManager_ = XCB_NONE; // those bits of the window manager's ids
    std::map<xcb_window_t, Seen> windows_;
    std::vector<xcb_window_t> topLevels_; // in the order they were made
};

} // namespace bench
