/*
 * Carries out window requests through Qt, going to the X server where Qt falls short, and turns
 * what comes back into Listener calls. Events arrive by two paths, Qt's own on the widgets and raw
 * X property changes, and both report only windows found in windows_. Later calls rely on what
 * strategies() last read: activation and isActive() on windowManager_, global full screen on
 * ipcSocket_, which prepare() does not fill.
 */
#pragma once

#include "platform/windows/desktopclock.h"
#include "platform/windows/ewmhhints.h"
#include "platform/windows/nativeeventwatch.h"
#include "platform/windows/screensettle.h"
#include "platform/windows/windowsystem.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

namespace morvane {

class RaiseWhenCovered;

// The window system of the real desktop: the program's windows through the toolkit, and what the
// toolkit does not say or ask for through the X server and the window manager's hints. Off X11
// (the widget tests' offscreen platform) it is a desktop without a window manager.
class X11WindowSystem : public QObject, public WindowSystem, private NativeEventWatch {
public:
    X11WindowSystem();
    // Defined in the .cpp, where RaiseWhenCovered is complete, as the unique_ptrs in raising_ need
    // to delete it.
    ~X11WindowSystem() override;

    void setListener(Listener* listener) override { listener_ = listener; }
    void watch(QWidget* window) override;
    void unwatch(QWidget* window) override;
    void prepare() override;

    QRect desktop() override;
    std::vector<QRect> monitors() override;
    QRect primaryMonitor() override;
    QRect workArea() override;
    PlacementStrategies strategies() override;

    bool isShown(QWidget* window) override;
    QRect geometry(QWidget* window) override;
    QRect frame(QWidget* window) override;
    States states(QWidget* window) override;
    bool hasKeyboardFocus(QWidget* window) override;
    bool isActive(QWidget* window) override;
    bool stackedAbove(QWidget* upper, QWidget* lower) override;

    void show(QWidget* window, bool activating) override;
    void hide(QWidget* window) override;
    // Ignores the window given: it waits on what hide() last handed to settle_.
    void waitUntilGone(QWidget* window, QDeadlineTimer earliest, QDeadlineTimer latest) override;
    void setShape(QWidget* window, const QRect& geometry, bool fullScreen) override;
    void askStatesFirst(QWidget* window, const std::vector<State>& states) override;
    QSize fixedSize(QWidget* window) override;
    void resize(QWidget* window, QSize size) override;
    // A shown window moves by its frame's offset: frame at (100,100), corner at (104,120), target
    // (0,0) asks for corner (4,20).
    void moveFrame(QWidget* window, QPoint topLeft) override;
    void moveWindow(QWidget* window, QPoint corner) override;
    QPoint windowCorner(QWidget* window) override;
    void setOpacity(QWidget* window, double opacity) override;
    void setTransientFor(QWidget* window, QWidget* owner) override;
    void raise(QWidget* window) override;
    void restore(QWidget* window) override;
    void raiseWhenCovered(QWidget* window, bool on) override;

    void activate(QWidget* window) override;
    void activateAsUser(QWidget* window) override;
    void giveKeyboardFocus(QWidget* window) override;
    void spanMonitors(QWidget* window) override;
    void requestFullScreen(QWidget* window) override;
    void setLevelAboveFullScreen(QWidget* window, bool on) override;
    bool requestGlobalFullScreen(QWidget* window) override;
    void moveResize(QWidget* window, const QRect& rect) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Returns false throughout, so Qt still handles the property changes read here.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    QWidget* watchedWith(QObject* object) const;

    Listener* listener_ = nullptr;
    // Pointers that empty themselves when a widget dies; unwatch() sweeps out the empty ones.
    std::vector<QPointer<QWidget>> windows_;
    DesktopClock clock_;
    ScreenSettleWatch settle_;
    WindowManagerInfo windowManager_;
    QByteArray ipcSocket_; // where the window manager takes commands, when it has such a socket
    // Keyed by plain pointers, which do not empty themselves: unwatch() must drop the entry before
    // its widget is destroyed.
    std::map<QWidget*, std::unique_ptr<RaiseWhenCovered>> raising_;
};

} // namespace morvane
