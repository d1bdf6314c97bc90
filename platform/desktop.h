#pragma once

class QWidget;

namespace morvane {

// Sends every pending request to the X server and waits until it has handled them, so that a
// window just hidden is off the screen before the caller goes on. Does nothing off X11.
void syncWindowSystem();

// Waits, at most `limitMs`, until the window manager has let go of a top-level window just hidden:
// its frame is off the screen and its states are cleared, so that the screen can be read without
// it and showing it again starts afresh. Returns at once without a window manager or off X11.
void waitUntilWithdrawn(QWidget* window, int limitMs);

// Keeps a top-level window off the taskbar and the pager. Call before the window is first shown.
void keepOffTaskbar(QWidget* window);

} // namespace morvane
