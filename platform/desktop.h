#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QRect>

#include <cstdint>
#include <memory>

class QWidget;

// What the program asks of the desktop and tells its window manager: where the monitors are,
// whether a window manager and a compositor run, what the window manager has done with a window,
// and which window is to be active. Every window asks and asks for these here, the same way.
namespace morvane {

// The primary monitor's rectangle in desktop coordinates: "the screen" of every placement rule.
// Empty without a screen.
QRect primaryArea();

// The whole virtual desktop: on X11 the root window, which every monitor shows part of (and which
// may have parts no monitor shows). Empty without a screen.
QRect desktopArea();

// Whether a window manager runs (one that says so, as the EWMH asks), and a compositing manager.
bool windowManagerRuns();
bool compositorRuns();
// Whether the window manager says it supports the EWMH hint or message of that name.
bool windowManagerSupports(const char* name);

// How many monitors show the desktop.
int monitorCount();

// Sends every pending request to the X server and waits until it has handled them, so that a
// window just hidden is off the screen before the caller goes on. Does nothing off X11.
void syncWindowSystem();

// Keeps a top-level window off the taskbar and the pager. Call before the window is first shown.
void keepOffTaskbar(QWidget* window);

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

// Makes a top-level window the active one, as the user's click on it would (_NET_ACTIVE_WINDOW
// from an application, with the timestamp). A window the window manager counts active already
// is also given the keyboard focus, if it lacks it. Without a window manager the window is given
// the keyboard focus directly, where it is in the stacking.
void activate(QWidget* window, std::uint32_t timestamp);

// Takes away the window a top-level window is a transient of (WM_TRANSIENT_FOR), on the screen
// at once: the toolkit would change it only when the window is next shown.
void clearTransientFor(QWidget* window);

// Asks the window manager to stretch a full-screen window over every monitor
// (_NET_WM_FULLSCREEN_MONITORS): set on the window before it is mapped, sent after. Does nothing
// with one monitor.
void spanAllMonitors(QWidget* window);

// Asks the window manager to move and resize a window (_NET_MOVERESIZE_WINDOW), which some honour
// for a full-screen window where they ignore the window's own geometry.
void moveResizeThroughWindowManager(QWidget* window, const QRect& rect);

// The part of the screen a top-level window covers with its frame and whatever a compositor
// draws around it (a shadow), watched from before the window is hidden until the screen there
// no longer shows it.
class ScreenUnderWindow {
public:
    // Reads the area now, while the window still shows, where a compositor runs.
    explicit ScreenUnderWindow(QWidget* window);
    // Waits until the screen can be read without the window, which has been hidden since: not
    // before `earliest`; not before the window manager has let go of the window (its frame off
    // the screen, its states cleared); where a compositor runs, not before the area differs from
    // the first read and has held still for a while (a fade ends); never past `latest`.
    void waitUntilClear(QDeadlineTimer earliest, QDeadlineTimer latest);

private:
    QWidget* window_;
    QRect area_;
    QByteArray before_; // the area's pixels while the window showed; empty: nothing to watch
};

// Keeps a window above every other without a window manager, which would otherwise do it for a
// window that asks to stay on top: whenever another window covers it, it is raised again.
class KeepAboveWithoutWindowManager : public QAbstractNativeEventFilter {
public:
    explicit KeepAboveWithoutWindowManager(QWidget* window);
    ~KeepAboveWithoutWindowManager() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget* window_;
    bool watching_ = false; // its visibility changes are asked for
};

} // namespace morvane
