#pragma once

#include "platform/windows/strategies.h"

#include <QDeadlineTimer>
#include <QRect>

#include <vector>

class QWidget;

namespace morvane {

// The window system as the program's window placement sees it: the desktop, the windows' place
// and state, what the program asks of them, and the events that tell what the window manager
// made of it. The X11 implementation does it on the real desktop; the tests script a fake window
// manager behind it. Windows are named by their widgets; a window system learns of one through
// watch() before it is shown.
class WindowSystem {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The window is on the screen and its contents visible.
        virtual void exposed(QWidget* window) = 0;
        // The window manager moved or resized the window.
        virtual void placed(QWidget* window) = 0;
        // The window became the active one.
        virtual void activated(QWidget* window) = 0;
        // The window manager changed the window's states (minimised, full screen, above).
        virtual void statesChanged(QWidget* window) = 0;
    };

    // A state a window asks for before its map.
    enum class State { FullScreen };

    struct States {
        bool minimised = false;
        bool fullScreen = false;
        bool above = false;
    };

    virtual ~WindowSystem() = default;

    virtual void setListener(Listener* listener) = 0;
    virtual void watch(QWidget* window) = 0;
    // Stops watching a window about to be destroyed.
    virtual void unwatch(QWidget* window) = 0;
    // Opens what the first capture would otherwise pay for.
    virtual void prepare() {}

    // The desktop: the whole of it, its monitors (in the order the window manager numbers them)
    // with the primary one, and how the program's windows are best placed on it, as chosen from
    // what the window manager and compositor offer now.
    virtual QRect desktop() = 0;
    virtual std::vector<QRect> monitors() = 0;
    virtual QRect primaryMonitor() = 0;
    // The room the window manager gives windows, panels' strips left out; empty when it says
    // nothing of it.
    virtual QRect workArea() = 0;
    virtual PlacementStrategies strategies() = 0;

    // A window as it is now: shown by the program or not, its client area, the frame the window
    // manager drew around it (the client area when none), its states, whether it holds the keyboard
    // focus, whether the window manager counts it the active window (which a window manager may
    // do while the keyboard focus is elsewhere), whether it is stacked above another.
    virtual bool isShown(QWidget* window) = 0;
    virtual QRect geometry(QWidget* window) = 0;
    virtual QRect frame(QWidget* window) = 0;
    virtual States states(QWidget* window) = 0;
    virtual bool hasKeyboardFocus(QWidget* window) = 0;
    virtual bool isActive(QWidget* window) = 0;
    virtual bool stackedAbove(QWidget* upper, QWidget* lower) = 0;
    // The corner a client's move request places: on X11 the window's own corner, outside the
    // border the X server draws round it, which some window managers give the client itself
    // (bspwm).
    virtual QPoint windowCorner(QWidget* window) = 0;

    // What the program does with its windows.
    virtual void show(QWidget* window, bool activating) = 0;
    // Hides the window and sends that to the server at once.
    virtual void hide(QWidget* window) = 0;
    // Blocks until the screen where the hidden window was shows what lies beneath: the window
    // manager has let go of it and, under a compositor, its fade is over. Not before `earliest`,
    // never past `latest`.
    virtual void waitUntilGone(QWidget* window, QDeadlineTimer earliest, QDeadlineTimer latest) = 0;
    // Client area, as the window asks for it, and full screen or not.
    virtual void setShape(QWidget* window, const QRect& geometry, bool fullScreen) = 0;
    // The states the unmapped window asks for, in this order, ahead of those the toolkit adds of
    // its own (staying off the taskbar and the pager); a state left out is not asked for.
    virtual void askStatesFirst(QWidget* window, const std::vector<State>& states) = 0;
    // The size of its client area a window asks for and keeps (its fixed size); empty where it
    // asks for none.
    virtual QSize fixedSize(QWidget* window) = 0;
    // Asks for the size of the shown window's client area.
    virtual void resize(QWidget* window, QSize size) = 0;
    // Puts the frame's top-left corner there.
    virtual void moveFrame(QWidget* window, QPoint topLeft) = 0;
    // Asks for the shown window's corner, the one windowCorner() tells of, there.
    virtual void moveWindow(QWidget* window, QPoint corner) = 0;
    virtual void setOpacity(QWidget* window, double opacity) = 0;
    // The window becomes a transient of `owner`, or of nobody.
    virtual void setTransientFor(QWidget* window, QWidget* owner) = 0;
    virtual void raise(QWidget* window) = 0;
    virtual void restore(QWidget* window) = 0;
    // Raises the window again whenever another covers it.
    virtual void raiseWhenCovered(QWidget* window, bool on) = 0;

    // Requests to the window manager, each carried out or not as it sees fit.
    // Make the window the active one, as the user's click on it would.
    virtual void activate(QWidget* window) = 0;
    // Make the window the active one by the means window managers keep for the user's own doing,
    // where the request above was not taken: some take an activation only from a pager
    // (spectrwm), others ignore it and focus the window the pointer enters (dwm; xmonad, which
    // says nothing of itself).
    virtual void activateAsUser(QWidget* window) = 0;
    // The keyboard focus to the window, whatever the window manager thinks.
    virtual void giveKeyboardFocus(QWidget* window) = 0;
    // Stretch the full-screen window over every monitor.
    virtual void spanMonitors(QWidget* window) = 0;
    // Full screen asked for again once the window is mapped.
    virtual void requestFullScreen(QWidget* window) = 0;
    // The window manager's own full screen over every monitor. False when the window manager did
    // not take the request: it may not know the window yet (sway takes an X window in only once
    // the window has drawn, some time after X says it is on the screen).
    virtual bool requestGlobalFullScreen(QWidget* window) = 0;
    // Puts a mapped window in the stacking level above full-screen windows, or back in its own.
    virtual void setLevelAboveFullScreen(QWidget* window, bool on) = 0;
    // Move and resize the window, as the window manager's own request (which some honour for a
    // full-screen window where they ignore the window's geometry).
    virtual void moveResize(QWidget* window, const QRect& rect) = 0;
};

} // namespace morvane
