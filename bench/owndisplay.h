#pragma once

#include <chrono>
#include <functional>
#include <xcb/xcb.h>

namespace bench {

// A connection of its own to the X display that $DISPLAY names, closed with the object. Its
// screen is null when the display cannot be opened.
class OwnDisplay {
public:
    OwnDisplay();
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    int screenNumber() const { return screenNumber_; }
    const xcb_screen_t* screen() const { return screen_; }

    using Clock = std::chrono::steady_clock;
    using Handler = std::function<void(const xcb_generic_event_t*, Clock::time_point)>;
    // Hands each event to `handle` with the moment it was read off the connection, until done()
    // holds (checked first and after every event) or the deadline passes; returns whether done()
    // held. Throws std::runtime_error when the connection breaks.
    bool readEvents(const Handler& handle, const std::function<bool()>& done,
                    Clock::time_point deadline);

private:
    int screenNumber_ = 0;
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
};

} // namespace bench
