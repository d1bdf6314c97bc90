#pragma once

#include "platform/windows/windowsystem.h"

#include <QRect>

#include <cstdint>
#include <utility>
#include <vector>

class QWidget;

// What the program reads of the window manager and asks of it through the hints the EWMH and
// ICCCM define (xcb-ewmh), the few hints of single window managers, and the core requests that go
// with them: the keyboard focus, the stacking order, a window's place. Every call does nothing
// off X11.
namespace morvane {

// What the desktop's window manager and compositor say of themselves.
struct WindowManagerInfo {
    bool runs = false;       // a window manager that says so, as the EWMH asks
    bool compositor = false; // a compositing manager owns the screen
    // It lists _NET_WM_FULLSCREEN_MONITORS among the hints it supports (_NET_SUPPORTED).
    bool fullScreenMonitors = false;
    bool levels = false; // stacking levels a client may ask for, as WindowMaker's noticeboard shows
};

// Reads it in two round trips.
WindowManagerInfo readWindowManager();

// The work area of the first desktop (_NET_WORKAREA); empty when the window manager sets none.
QRect windowManagerWorkArea();

// Sends every pending request to the X server and waits until it has handled them, so that a
// window just hidden is off the screen before the caller goes on.
void syncWindowSystem();

// Keeps a top-level window off the taskbar and the pager. Call before the window is first shown.
void keepOffTaskbar(QWidget* window);

// Writes these states first among those an unmapped window asks for (_NET_WM_STATE), in their
// order, the others of the program's states left out: some window managers read only the first
// (dwm). The toolkit adds its own states after those already written as it maps the window.
void setStatesFirst(QWidget* window, const std::vector<WindowSystem::State>& first);

// Makes a top-level window the active one, as the user's click on it would (_NET_ACTIVE_WINDOW
// from an application, with the timestamp). Without a window manager the window is given the
// keyboard focus directly, where it is in the stacking.
void activate(QWidget* window, std::uint32_t timestamp, bool windowManagerRuns);

// Makes a top-level window the active one by the means window managers keep for the user's own
// doing: _NET_ACTIVE_WINDOW as a pager asks for it (which some take from nobody else), then the
// crossing the pointer makes as it enters the window (EnterNotify), which window managers whose
// focus follows the pointer take as the user's choice. Where none says it runs, the keyboard
// focus is given directly too.
void activateAsUser(QWidget* window, std::uint32_t timestamp, bool windowManagerRuns);

// Whether the window manager counts the window the active one (_NET_ACTIVE_WINDOW).
bool activeWindowIs(QWidget* window);

// Gives the window the keyboard focus directly, whatever the window manager thinks.
void giveKeyboardFocus(QWidget* window, std::uint32_t timestamp);

// Whether the keyboard focus is in the window (in it or in one of its children).
bool hasKeyboardFocus(QWidget* window);

// Takes away the window a top-level window is a transient of (WM_TRANSIENT_FOR), on the screen
// at once: the toolkit would change it only when the window is next shown.
void clearTransientFor(QWidget* window);

// Asks the window manager to stretch a full-screen window over every monitor
// (_NET_WM_FULLSCREEN_MONITORS): set on the window before it is mapped, sent after.
void spanAllMonitors(QWidget* window, const std::vector<QRect>& monitors);

// Asks the window manager to make a mapped window full screen (_NET_WM_STATE), as the toolkit asks
// only when the state changes: some window managers overlook the state a window had before it was
// mapped.
void requestFullScreen(QWidget* window);

// Puts a window in one of WindowMaker's stacking levels (_GNUSTEP_WM_ATTR's level, as GNUstep
// programs ask for theirs): a window in a higher level stays above every window of a lower one.
void setWindowMakerLevel(QWidget* window, int level);

// Asks the window manager to move and resize a window (_NET_MOVERESIZE_WINDOW), which some honour
// for a full-screen window where they ignore the window's own geometry.
void moveResizeThroughWindowManager(QWidget* window, const QRect& rect);

// The states of the window's _NET_WM_STATE that the program looks at, as the window manager last
// set them.
struct NetStates {
    bool hidden = false;
    bool fullScreen = false;
    bool above = false;
};
NetStates netStates(QWidget* window);

// Which of a window's hints a changed property is.
enum class HintProperty { Other, States, FrameExtents };
HintProperty hintProperty(std::uint32_t atom);

// The rectangle of the frame the window manager drew around a top-level window, as the X server
// has it now: the client area grown by the frame's extents where the window manager reports them,
// else the window that holds the client among the root window's children; the client area itself
// when nobody framed it. Empty while the window is not viewable: a window manager maps a new
// client inside a frame it has not yet placed nor mapped (KWin's is 1x1 at 0,0 then), and the
// toolkit counts the window exposed already.
QRect frameRect(QWidget* window);

// Whether `upper` is stacked above `lower` on the screen, by their frames.
bool stackedAbove(QWidget* upper, QWidget* lower);

// Asks for the X window itself at this place, as when it was first mapped.
void placeWindow(QWidget* window, QPoint topLeft);

// Asks for the size of a window's client area, as a client's own configure request.
void resizeWindow(QWidget* window, QSize size);

// Where a mapped window's own corner is on the screen, outside its X border.
QPoint windowCorner(QWidget* window);

} // namespace morvane
