#pragma once

#include "owndisplay.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace bench {

// A client of the CLIPBOARD selection on $DISPLAY, on a connection of its own, as a program that
// pastes is: it hears through XFIXES whenever the selection changes hands, asks its owner for a
// target and reads the answer, in pieces where the owner sends it incrementally (INCR), as large
// pictures are. It can also own the selection itself, so that the next owner is seen arriving.
// Every moment is when the event was read off the connection, on the steady clock.
class ClipboardReader {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error when the display cannot be opened or lacks XFIXES.
    ClipboardReader();
    ~ClipboardReader();
    ClipboardReader(const ClipboardReader&) = delete;
    ClipboardReader& operator=(const ClipboardReader&) = delete;

    // Takes the selection, and returns once the server has said so. The owner before loses it.
    void own();
    // Waits until another client takes the selection; returns when that was heard. Throws
    // std::runtime_error after the timeout.
    Clock::time_point waitForOtherOwner(std::chrono::milliseconds timeout);

    struct Transfer {
        std::vector<std::uint8_t> bytes;
        Clock::time_point answered; // the owner's SelectionNotify
        Clock::time_point last;     // the last piece (or the whole) read
        bool incremental = false;
        int pieces = 0;
    };
    // Asks the owner for the selection as `target` (such as "image/png") and reads all of it.
    // Throws std::runtime_error when the owner refuses or stops sending before the timeout.
    Transfer read(const std::string& target, std::chrono::milliseconds timeout);

private:
    // Handles events until done() holds after one, or throws with `what` at the deadline.
    void waitFor(const std::function<bool()>& done, Clock::time_point deadline, const char* what);
    void handle(const xcb_generic_event_t* event, Clock::time_point at);
    xcb_atom_t atom(const char* name);

    OwnDisplay display_;
    xcb_connection_t* connection_ = display_.connection();
    xcb_window_t window_ = XCB_NONE;
    std::uint8_t fixesEvent_ = 0;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;

    // What the events said, for the waits to look at.
    xcb_window_t owner_ = XCB_NONE;
    Clock::time_point ownerSince_;
    int ownerChanges_ = 0;
    bool answered_ = false;
    xcb_atom_t answeredProperty_ = XCB_NONE;
    Clock::time_point answeredAt_;
    int newValues_ = 0; // PropertyNotify NewValue on our property
};

} // namespace bench
