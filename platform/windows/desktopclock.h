#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace morvane {

// The X server's clock, read through a connection of its own so that the answer comes back here
// rather than to the toolkit: window managers weigh an activation by its timestamp against the
// user's last action, and some refuse one that is older, or 0.
class DesktopClock {
public:
    // `limit`: how long a reading may wait for the server, which a client that grabbed it can
    // hold up for as long as it likes.
    explicit DesktopClock(std::chrono::milliseconds limit = std::chrono::milliseconds(200));
    ~DesktopClock();
    DesktopClock(const DesktopClock&) = delete;
    DesktopClock& operator=(const DesktopClock&) = delete;
    // The server's time now. When the server does not answer within the limit, the last time
    // it gave advanced by the time passed here since, or 0 (the "current time" of X requests)
    // if it never answered; 0 off X11.
    std::uint32_t now();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvane
