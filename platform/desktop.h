#pragma once

#include <QDeadlineTimer>
#include <QRect>

class QWidget;

// What the program asks of the desktop: where the screens are, and what the window manager has
// done with a window. Every window asks these questions here, the same way.
namespace morvane {

// The primary monitor's rectangle in desktop coordinates; empty without a screen.
QRect primaryArea();

// Sends every pending request to the X server and waits until it has handled them, so that a
// window just hidden is off the screen before the caller goes on. Does nothing off X11.
void syncWindowSystem();

// Waits until the screen can be read without a top-level window just hidden: no earlier than
// `earliest`, and not before the window manager has let go of the window (its frame off the
// screen, its states cleared), but never past `latest`. Without a window manager, or off X11,
// only `earliest` counts.
void waitForScreen(QWidget* hidden, QDeadlineTimer earliest, QDeadlineTimer latest);

// Keeps a top-level window off the taskbar and the pager. Call before the window is first shown.
void keepOffTaskbar(QWidget* window);

} // namespace morvane
