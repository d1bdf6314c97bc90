#pragma once

class QWidget;

namespace morvane {

// Sends every pending request to the X server and waits until it has handled them, so that a
// window just hidden is off the screen before the caller goes on. Does nothing off X11.
void syncWindowSystem();

// Keeps a top-level window off the taskbar and the pager. Call before the window is first shown.
void keepOffTaskbar(QWidget* window);

} // namespace morvane
