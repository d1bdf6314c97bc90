#include "platform/windows/x11windowsystem.h"

#include "platform/windows/i3ipc.h"
#include "platform/windows/monitors.h"
#include "platform/windows/raisewhencovered.h"
#include "platform/x11/connection.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace morvane {

X11WindowSystem::X11WindowSystem() = default;

X11WindowSystem::~X11WindowSystem() {
    for (const QPointer<QWidget>& window : std::vector(windows_))
        if (window)
            unwatch(window);
}

void X11WindowSystem::prepare() {
    settle_.open();
    windowManager_ = readWindowManager();
}

void X11WindowSystem::watch(QWidget* window) {
    if (!window || watchedWith(window))
        return;
    windows_.emplace_back(window);
    window->installEventFilter(this);
    if (QWindow* handle = window->windowHandle())
        handle->installEventFilter(this);
}

void X11WindowSystem::unwatch(QWidget* window) {
    window->removeEventFilter(this);
    if (QWindow* handle = window->windowHandle())
        handle->removeEventFilter(this);
    raising_.erase(window);
    std::erase_if(windows_, [window](const QPointer<QWidget>& w) { return !w || w == window; });
}

QWidget* X11WindowSystem::watchedWith(QObject* object) const {
    for (const QPointer<QWidget>& window : windows_)
        if (window && (object == window.data() || object == window->windowHandle()))
            return window.data();
    return nullptr;
}

bool X11WindowSystem::eventFilter(QObject* watched, QEvent* event) {
    QWidget* window = watchedWith(watched);
    if (!window)
        return QObject::eventFilter(watched, event);
    const bool onWidget = watched == window;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        // The native window is there now: its exposures come through it.
        if (onWidget && window->windowHandle()) {
            window->windowHandle()->removeEventFilter(this);
            window->windowHandle()->installEventFilter(this);
        }
        break;
    case QEvent::Expose:
        if (!onWidget && listener_ && window->windowHandle()->isExposed())
            listener_->exposed(window);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (onWidget && listener_)
            listener_->placed(window);
        break;
    case QEvent::WindowActivate:
        if (onWidget && listener_)
            listener_->activated(window);
        break;
    case QEvent::WindowStateChange:
        if (onWidget && listener_)
            listener_->statesChanged(window);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool X11WindowSystem::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!listener_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    const HintProperty hint = hintProperty(property->atom);
    if (hint == HintProperty::Other)
        return false;
    for (const QPointer<QWidget>& window : windows_) {
        if (!window || window->internalWinId() != WId(property->window))
            continue;
        // The toolkit follows the states it knows itself, and staying above is not among them;
        // nor does it tell of a frame that the window manager draws anew (herbstluftwm does, some
        // time after the map), which moves the frame's corner.
        if (hint == HintProperty::States)
            listener_->statesChanged(window.data());
        else
            listener_->placed(window.data());
    }
    return false;
}

QRect X11WindowSystem::desktop() {
    return morvane::desktop();
}

std::vector<QRect> X11WindowSystem::monitors() {
    return morvane::monitors();
}

QRect X11WindowSystem::primaryMonitor() {
    return morvane::primaryMonitor();
}

QRect X11WindowSystem::workArea() {
    return windowManagerWorkArea();
}

PlacementStrategies X11WindowSystem::strategies() {
    windowManager_ = readWindowManager();
    ipcSocket_ = windowManager_.runs ? i3SocketPath() : QByteArray();
    DesktopOffers offers;
    offers.windowManager = windowManager_.runs;
    offers.compositor = windowManager_.compositor;
    offers.monitors = monitors().size();
    offers.fullScreenOverMonitors = windowManager_.fullScreenMonitors;
    offers.globalFullScreen = !ipcSocket_.isEmpty();
    offers.levelAboveFullScreen = windowManager_.levels;
    return chooseStrategies(offers);
}

bool X11WindowSystem::isShown(QWidget* window) {
    return window->isVisible();
}

QRect X11WindowSystem::geometry(QWidget* window) {
    return window->geometry();
}

QRect X11WindowSystem::frame(QWidget* window) {
    return frameRect(window);
}

WindowSystem::States X11WindowSystem::states(QWidget* window) {
    States states;
    states.minimised = window->isMinimized();
    if (!x11::applicationConnection() || !window->internalWinId()) {
        states.fullScreen = window->isFullScreen();
        states.above = window->windowFlags() & Qt::WindowStaysOnTopHint;
        return states;
    }
    const NetStates net = netStates(window);
    states.minimised = states.minimised || net.hidden;
    states.fullScreen = net.fullScreen;
    states.above = net.above;
    return states;
}

bool X11WindowSystem::hasKeyboardFocus(QWidget* window) {
    if (!x11::applicationConnection())
        return window->isActiveWindow();
    return morvane::hasKeyboardFocus(window);
}

bool X11WindowSystem::isActive(QWidget* window) {
    // Where no window manager runs, nobody marks a window active: the keyboard focus tells.
    if (!windowManager_.runs)
        return hasKeyboardFocus(window);
    return activeWindowIs(window);
}

bool X11WindowSystem::stackedAbove(QWidget* upper, QWidget* lower) {
    return morvane::stackedAbove(upper, lower);
}

void X11WindowSystem::show(QWidget* window, bool activating) {
    window->setAttribute(Qt::WA_ShowWithoutActivating, !activating);
    // A window the user minimised comes back with it.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->setVisible(true);
}

void X11WindowSystem::hide(QWidget* window) {
    // A compositor may fade the window out over a few hundred milliseconds, and draws a shadow
    // around it: the screen there is read while it still shows it.
    if (window->isVisible() && !window->isMinimized())
        settle_.beginHiding(window->internalWinId(), window->frameGeometry(), morvane::desktop(),
                            windowManager_.compositor);
    window->setVisible(false);
    syncWindowSystem();
}

void X11WindowSystem::waitUntilGone(QWidget*, QDeadlineTimer earliest, QDeadlineTimer latest) {
    settle_.waitUntilClear(earliest, latest);
}

void X11WindowSystem::setShape(QWidget* window, const QRect& geometry, bool fullScreen) {
    Qt::WindowStates states = window->windowState() & ~Qt::WindowFullScreen;
    if (fullScreen)
        states |= Qt::WindowFullScreen;
    if (!fullScreen)
        window->setWindowState(states);
    window->setGeometry(geometry);
    // Full screen: window managers let such a window cover their panels, and put it above them.
    if (fullScreen)
        window->setWindowState(states);
}

void X11WindowSystem::askStatesFirst(QWidget* window, const std::vector<State>& states) {
    if (!window->isVisible() && windowManager_.runs)
        setStatesFirst(window, states);
}

QSize X11WindowSystem::fixedSize(QWidget* window) {
    return window->minimumSize() == window->maximumSize() ? window->minimumSize() : QSize();
}

void X11WindowSystem::resize(QWidget* window, QSize size) {
    if (!x11::applicationConnection() || !window->internalWinId())
        window->resize(size);
    else
        resizeWindow(window, size);
}

void X11WindowSystem::moveFrame(QWidget* window, QPoint topLeft) {
    if (!x11::applicationConnection() || !window->internalWinId()) {
        window->move(topLeft);
        return;
    }
    if (!window->isVisible()) {
        if (window->frameGeometry().topLeft() != topLeft)
            window->move(topLeft);
        // Asked for as when the window was first shown: the X window itself where its frame
        // belongs. The toolkit asks for the last place of the client area instead, which a
        // window manager that reports no frame (i3) takes for the frame's: the window would move
        // by the frame's width each time it is shown again.
        placeWindow(window, topLeft);
        return;
    }
    // On the screen, with its frame elsewhere: moved by the difference, as far as the window
    // manager lets a client move itself. Not while the window manager is still framing it: the
    // difference would be counted from a frame that is not where it will be.
    const QRect frame = frameRect(window);
    if (!frame.isEmpty() && frame.topLeft() != topLeft)
        moveWindow(window, windowCorner(window) + (topLeft - frame.topLeft()));
}

QPoint X11WindowSystem::windowCorner(QWidget* window) {
    if (!x11::applicationConnection() || !window->internalWinId())
        return window->frameGeometry().topLeft();
    return morvane::windowCorner(window);
}

void X11WindowSystem::moveWindow(QWidget* window, QPoint corner) {
    if (!x11::applicationConnection() || !window->internalWinId())
        window->move(corner);
    else
        placeWindow(window, corner);
}

void X11WindowSystem::setOpacity(QWidget* window, double opacity) {
    if (window->windowOpacity() != opacity)
        window->setWindowOpacity(opacity);
}

void X11WindowSystem::setTransientFor(QWidget* window, QWidget* owner) {
    window->winId();
    if (owner)
        owner->winId();
    window->windowHandle()->setTransientParent(owner ? owner->windowHandle() : nullptr);
    if (!owner)
        clearTransientFor(window);
}

void X11WindowSystem::raise(QWidget* window) {
    window->raise();
}

void X11WindowSystem::restore(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

void X11WindowSystem::raiseWhenCovered(QWidget* window, bool on) {
    if (!on)
        raising_.erase(window);
    else if (!raising_.count(window))
        raising_.emplace(window, std::make_unique<RaiseWhenCovered>(window));
}

void X11WindowSystem::activate(QWidget* window) {
    morvane::activate(window, clock_.now(), windowManager_.runs);
}

void X11WindowSystem::activateAsUser(QWidget* window) {
    morvane::activateAsUser(window, clock_.now(), windowManager_.runs);
}

void X11WindowSystem::giveKeyboardFocus(QWidget* window) {
    morvane::giveKeyboardFocus(window, clock_.now());
}

void X11WindowSystem::spanMonitors(QWidget* window) {
    spanAllMonitors(window, morvane::monitors());
}

void X11WindowSystem::requestFullScreen(QWidget* window) {
    morvane::requestFullScreen(window);
}

void X11WindowSystem::setLevelAboveFullScreen(QWidget* window, bool on) {
    // WindowMaker's levels: normal 0, floating (above others) 3, its dock 5, full screen 50.
    const int level = on ? 51 : states(window).above ? 3 : 0;
    setWindowMakerLevel(window, level);
}

void X11WindowSystem::moveResize(QWidget* window, const QRect& rect) {
    moveResizeThroughWindowManager(window, rect);
}

bool X11WindowSystem::requestGlobalFullScreen(QWidget* window) {
    // i3 and sway put a full-screen window on one output; their own global full screen spans
    // them all.
    return runI3Command(ipcSocket_, "[id=\"" + QByteArray::number(quint64(window->winId())) +
                                        "\"] fullscreen enable global");
}

} // namespace morvane
