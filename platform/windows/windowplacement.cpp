#include "platform/windows/windowplacement.h"

#include "core/layout.h"

#include <cstdlib>
#include <utility>

namespace morvane {

WindowPlacement::WindowPlacement(WindowSystem& system, QWidget* toolbar, QPoint home,
                                 PlacementTimes times)
    : system_(system), toolbar_(toolbar), home_(home), times_(times) {
    system_.setListener(this);
    system_.watch(toolbar_);
    for (QTimer* timer : {&coverCheck_, &placing_, &activation_, &revealing_, &showLimit_})
        timer->setSingleShot(true);
    placing_.setInterval(times_.placing);
    activation_.setInterval(times_.activation);
    revealing_.setInterval(times_.takeIn);
    showLimit_.setInterval(times_.showLimit);
    connect(&coverCheck_, &QTimer::timeout, this, &WindowPlacement::checkCover);
    connect(&placing_, &QTimer::timeout, this, &WindowPlacement::checkCover);
    connect(&activation_, &QTimer::timeout, this, &WindowPlacement::checkActivation);
    auto makeOpaque = [this] {
        if (overlay_ && system_.isShown(overlay_))
            system_.setOpacity(overlay_, 1.0);
    };
    connect(&revealing_, &QTimer::timeout, this, makeOpaque);
    connect(&showLimit_, &QTimer::timeout, this, makeOpaque);
}

WindowPlacement::~WindowPlacement() {
    system_.setListener(nullptr);
}

void WindowPlacement::adopt(QWidget* overlay, QWidget* preview) {
    overlay_ = overlay;
    preview_ = preview;
    system_.watch(overlay_);
    system_.watch(preview_);
}

bool WindowPlacement::settled() const {
    return !coverCheck_.isActive() && !placing_.isActive() && !activation_.isActive() &&
           !revealing_.isActive() && !showLimit_.isActive();
}

bool WindowPlacement::frozen() const {
    return freezing_ && overlay_ && system_.isShown(overlay_);
}

void WindowPlacement::clearForGrab(std::chrono::milliseconds grabDelay) {
    freezing_ = true;
    overlayExposed_ = false;
    previewPlace_ = PlaceCheck();
    coverSteps_ = 0;
    traits_ = system_.traits();
    desktop_ = system_.desktop();
    const std::size_t monitors = system_.monitors().size();

    system_.hide(toolbar_);
    // The wait counts from the hide; what is done meanwhile costs the user nothing.
    const QDeadlineTimer earliest(grabDelay);
    // Full screen where the window manager can make that cover every monitor; otherwise an
    // ordinary window over the whole desktop, which such window managers leave where it is,
    // rather than full screen on one monitor, showing the others' pixels there.
    if (monitors < 2)
        cover_ = Cover::FullScreen;
    else if (traits_.fullScreenEverywhere)
        cover_ = Cover::FullScreenEverywhere;
    else if (traits_.spansMonitors)
        cover_ = Cover::FullScreenSpanning;
    else
        cover_ = Cover::Plain;
    system_.setShape(overlay_, desktop_, cover_ != Cover::Plain);
    // A compositor fades a window in as it appears, from black while it has nothing painted,
    // over the window's shadow: the screen would dim. The overlay appears transparent and turns
    // opaque once its picture is on the screen and the compositor has taken it in.
    if (traits_.compositor)
        system_.setOpacity(overlay_, 0.0);
    // Before the map, so that the window manager maps it over every monitor at once.
    if (cover_ == Cover::FullScreenSpanning)
        system_.spanMonitors(overlay_);
    system_.waitUntilGone(toolbar_, earliest, QDeadlineTimer(times_.clearLimit));
}

void WindowPlacement::showOverlay() {
    system_.show(overlay_, true);
    // Only now, after the overlay's map request, and as its transient: the window manager then
    // keeps the toolbar above the full-screen overlay, and puts the overlay up first.
    system_.setTransientFor(toolbar_, overlay_);
    showToolbar(false);
}

void WindowPlacement::overlayPictureShown() {
    if (traits_.compositor)
        revealing_.start();
}

void WindowPlacement::giveToolbarBack() {
    freezing_ = false;
    placing_.stop();
    showLimit_.stop();
    system_.setTransientFor(toolbar_, nullptr);
    if (std::exchange(toolbarAboveFullScreen_, false))
        system_.keepAboveFullScreen(toolbar_, false);
    showToolbar(true);
    system_.raise(toolbar_);
    makeActive(toolbar_);
}

void WindowPlacement::showToolbar(bool activating) {
    // Asked for where it belongs: a window manager that reports no frame would otherwise have
    // the toolbar's client area taken for its frame, and move it a frame's width each time.
    system_.moveFrame(toolbar_, home_);
    toolbarPlace_ = PlaceCheck();
    system_.show(toolbar_, activating);
}

void WindowPlacement::makeActive(QWidget* window) {
    activating_ = window;
    system_.activate(window);
    activation_.start();
}

void WindowPlacement::checkActivation() {
    QWidget* window = std::exchange(activating_, nullptr);
    if (window == overlay_ && frozen()) {
        // Some window managers refuse to activate a window the user did not click (focus
        // stealing prevention): the keys would go to the toolbar, or nowhere.
        if (!system_.hasKeyboardFocus(overlay_))
            system_.giveKeyboardFocus(overlay_);
        if (!system_.stackedAbove(toolbar_, overlay_))
            system_.raise(toolbar_);
    } else if (window == toolbar_ && !freezing_ && system_.isShown(toolbar_)) {
        // A busy window manager may lose the request as it takes the overlay down, and some
        // refuse it: unless the user has made a window of the program active meanwhile, the
        // toolbar takes the keyboard itself.
        const bool previewActive = preview_ && system_.isActive(preview_);
        if (!system_.isActive(toolbar_) && !previewActive) {
            system_.activate(toolbar_);
            if (!system_.hasKeyboardFocus(toolbar_))
                system_.giveKeyboardFocus(toolbar_);
        }
        // Some window managers drop the toolbar's request to stay above others: it keeps itself
        // above then, as where no window manager runs.
        if (traits_.windowManager && !keptAboveByItself_ && !system_.states(toolbar_).above) {
            keptAboveByItself_ = true;
            system_.raiseWhenCovered(toolbar_, true);
        }
    }
}

void WindowPlacement::checkCover() {
    if (!frozen() || !overlayExposed_ || placing_.isActive())
        return;
    if (system_.geometry(overlay_) == desktop_ || coverSteps_ >= 2)
        return;
    if (coverSteps_++ == 0) {
        // Some window managers place a full-screen window on one monitor whatever it asks for,
        // but move it where they are told.
        system_.moveResize(overlay_, desktop_);
    } else {
        // Others let only a window that is not full screen cover the whole desktop.
        cover_ = Cover::Plain;
        system_.setShape(overlay_, desktop_, false);
    }
    // Each request is given time to be carried out before the next is made.
    placing_.start();
}

void WindowPlacement::checkPlace(QWidget* window) {
    PlaceCheck& check = window == toolbar_ ? toolbarPlace_ : previewPlace_;
    if (!check.watching)
        return;
    const QPoint client = system_.geometry(window).topLeft();
    if (client != check.client) {
        // Moved by somebody else than the program, the user most likely: left where it is.
        if (!check.moving) {
            check.watching = false;
            return;
        }
        check.moving = false;
        check.client = client;
    } else if (check.moving) {
        return; // the move asked for has not come yet
    }
    const QRect frame = system_.frame(window);
    if (frame.isEmpty())
        return;
    // The toolbar at its home; the preview centred on the primary monitor, by the frame the
    // window manager drew.
    const QRect primary = system_.primaryMonitor();
    const QPoint target = window == toolbar_
                              ? home_
                              : primary.topLeft() + centredTopLeft(primary.size(), frame.size());
    // Where it belongs, the watch goes on: a window manager may draw the frame anew, and move
    // its corner, some time after the window appeared (herbstluftwm). A pixel off either way is
    // where it belongs too: WindowMaker draws a border beyond the frame it reports, and puts a
    // window that border's width from where it is asked, whatever is asked.
    const QPoint off = frame.topLeft() - target;
    if (std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1)
        return;
    // Asked a few times at most: a window manager that keeps the window out of a panel's strip has
    // its reasons, and where the place lies outside the room it gives windows it is left alone.
    const QRect room = system_.workArea();
    if (check.asks >= 5 || (!room.isEmpty() && !room.contains(QRect(target, frame.size())))) {
        check.watching = false;
        return;
    }
    // Window managers that report no frame, or place new windows by their own rules (on the
    // focused monitor, out of others' way), put it elsewhere than asked.
    ++check.asks;
    check.moving = true;
    system_.moveFrame(window, target);
}

void WindowPlacement::exposed(QWidget* window) {
    if (window == toolbar_ || (window == preview_ && !freezing_)) {
        PlaceCheck& check = window == toolbar_ ? toolbarPlace_ : previewPlace_;
        if (check.armed)
            check = {false, true, 0, system_.geometry(window).topLeft(), false};
        checkPlace(window);
    }
    if (window == toolbar_ && freezing_ && traits_.fullScreenLevel && !toolbarAboveFullScreen_) {
        // Where a transient stays below its full-screen owner, the toolbar is put in a level
        // above it, now that the window manager has taken it in.
        toolbarAboveFullScreen_ = true;
        system_.keepAboveFullScreen(toolbar_, true);
    }
    if (window == toolbar_ && !toolbarExposed_) {
        // At start-up: the toolbar is the window the user works with, so it is made active as
        // after a capture; some window managers leave a newly mapped window without the keys.
        toolbarExposed_ = true;
        traits_ = system_.traits();
        if (!traits_.windowManager)
            system_.raiseWhenCovered(toolbar_, true);
        makeActive(toolbar_);
    } else if (window == overlay_ && frozen() && !overlayExposed_) {
        // The overlay is on the screen: over every monitor, and active, so that the window
        // manager's close (Alt+F4) and the keys go to it.
        overlayExposed_ = true;
        // Some window managers (WindowMaker) overlook the full-screen state a window had before
        // it was mapped, and keep their docks above it: it is asked for again.
        if (traits_.windowManager && cover_ != Cover::Plain && !system_.states(overlay_).fullScreen)
            system_.requestFullScreen(overlay_);
        if (cover_ == Cover::FullScreenSpanning)
            system_.spanMonitors(overlay_);
        else if (cover_ == Cover::FullScreenEverywhere)
            system_.fullScreenEverywhere(overlay_);
        makeActive(overlay_);
        coverCheck_.start();
        if (traits_.compositor)
            showLimit_.start();
    }
}

void WindowPlacement::placed(QWidget* window) {
    // The window manager has placed the overlay: it covers the desktop, or is asked to.
    if (window == overlay_ && overlayExposed_ && frozen())
        coverCheck_.start();
    else if (window == toolbar_ || (window == preview_ && !freezing_))
        checkPlace(window);
}

void WindowPlacement::activated(QWidget* window) {
    if (!frozen())
        return;
    if (window == toolbar_) {
        // A click on the toolbar activates it; the overlay takes the activation back.
        makeActive(overlay_);
    } else if (window == overlay_ && !system_.stackedAbove(toolbar_, overlay_)) {
        // Some window managers raise the window they activate over its own transients.
        system_.raise(toolbar_);
    }
}

void WindowPlacement::statesChanged(QWidget* window) {
    const WindowSystem::States states = system_.states(window);
    if (window == overlay_ && frozen() && states.minimised) {
        // Some window managers minimise a window's transients' owner with it: the toolbar
        // minimised during a capture takes the overlay along. The overlay comes straight back.
        system_.restore(overlay_);
        makeActive(overlay_);
    } else if (window == preview_ && states.minimised && system_.isShown(preview_)) {
        // The preview has no taskbar entry to bring it back by, and while it is open no capture
        // can start: it comes straight back.
        system_.restore(preview_);
    }
}

} // namespace morvane
