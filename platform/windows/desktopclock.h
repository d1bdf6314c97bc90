#pragma once

#include <cstdint>
#include <memory>

namespace morvane {

// The X server's clock, read through a connection of its own so that the answer comes back here
// rather than to the toolkit: window managers weigh an activation by its timestamp against the
// user's last action, and some refuse one that is older, or 0.
class DesktopClock {
public:
    DesktopClock();
    ~DesktopClock();
    DesktopClock(const DesktopClock&) = delete;
    DesktopClock& operator=(const DesktopClock&) = delete;
    // The server's time now; 0 (the "current time" of X requests) off X11.
    std::uint32_t now();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvane
