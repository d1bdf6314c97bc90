#pragma once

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

private:
    int screenNumber_ = 0;
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
};

} // namespace bench
