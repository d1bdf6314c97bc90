#include "platform/windows/windowplacement.h"

#include "core/layout.h"

#include <utility>

namespace morvane {

// A phase of the placement: what it does with each event it waits for. Phases hold nothing of
// their own; what they work on is the placement's.
class WindowPlacement::Phase {
public:
    virtual ~Phase() = default;
    // The capture's freeze: the preview is hidden, and its place not watched.
    virtual bool freezing() const { return false; }
    virtual void exposed(WindowPlacement&, QWidget*) const {}
    virtual void placed(WindowPlacement&, QWidget*) const {}
    virtual void activated(WindowPlacement&, QWidget*) const {}
    virtual void statesChanged(WindowPlacement&, QWidget*) const {}
    // The last activation asked for has had its time.
    virtual void activationDue(WindowPlacement&) const {}
    // The overlay's place is to be looked at.
    virtual void coverDue(WindowPlacement&) const {}
};

namespace {
template <class P> const P& the() {
    static const P phase{};
    return phase;
}
} // namespace

// The phases, each written after those it moves on to.

class WindowPlacement::Idle : public Phase {};

class WindowPlacement::Returning : public Phase {
    void activationDue(WindowPlacement& p) const override {
        if (!p.system_.isShown(p.toolbar_)) {
            p.enter(the<Idle>());
            return;
        }
        // A busy window manager may lose the request as it takes the overlay down, and some
        // refuse it: unless the user has given the preview the keyboard meanwhile, the toolbar
        // is activated as the user's own doing, and at last takes the keyboard itself. (Some
        // window managers mark the new preview active without giving it the keyboard, which it
        // does not take as it appears: that is no choice of the user's.)
        const bool previewChosen = p.preview_ && p.system_.hasKeyboardFocus(p.preview_);
        if (!previewChosen && p.insistOnActivation(p.toolbar_))
            return;
        p.enter(the<Idle>());
        if (!p.system_.hasKeyboardFocus(p.toolbar_) && !previewChosen) {
            p.askToActivate(p.toolbar_);
            if (!p.system_.hasKeyboardFocus(p.toolbar_))
                p.system_.giveKeyboardFocus(p.toolbar_);
        }
        // Some window managers drop the toolbar's request to stay above others: it keeps itself
        // above then, as where no window manager runs.
        if (p.strategies_.windowManager && !p.system_.states(p.toolbar_).above)
            p.raiseToolbarItself();
    }
};

class WindowPlacement::StartUp : public Phase {
    void exposed(WindowPlacement& p, QWidget* window) const override {
        if (window != p.toolbar_)
            return;
        // The toolbar is the window the user works with, so it is made active as after a
        // capture; some window managers leave a newly mapped window without the keys.
        p.strategies_ = p.system_.strategies();
        if (p.strategies_.toolbarAbove == ToolbarAbove::RaisingItself)
            p.raiseToolbarItself();
        p.enter(the<Returning>());
        p.makeActive(p.toolbar_);
    }
};

// Blocked in clearForGrab(): no event comes.
class WindowPlacement::Clearing : public Phase {
    bool freezing() const override { return true; }
};

// The overlay is up (mapped, on the screen or not yet): it is kept active, and the toolbar
// above it.
class WindowPlacement::OverlayUp : public Phase {
public:
    bool freezing() const override { return true; }

    void exposed(WindowPlacement& p, QWidget* window) const override {
        if (window == p.toolbar_ &&
            p.strategies_.toolbarAbove == ToolbarAbove::LevelAboveFullScreen &&
            !std::exchange(p.toolbarInLevel_, true)) {
            // Where a transient stays below its full-screen owner, the toolbar is put in a level
            // above it, now that the window manager has taken it in.
            p.system_.setLevelAboveFullScreen(p.toolbar_, true);
        }
    }

    void activated(WindowPlacement& p, QWidget* window) const override {
        if (!p.overlayUp())
            return;
        if (window == p.toolbar_) {
            // A click on the toolbar activates it; the overlay takes the activation back.
            p.noteToolbarActivated();
            p.makeActive(p.overlay_);
        } else if (window == p.overlay_ && !p.system_.stackedAbove(p.toolbar_, p.overlay_)) {
            // Some window managers raise the window they activate over its own transients.
            p.raiseToolbarOverOverlay();
        }
    }

    void statesChanged(WindowPlacement& p, QWidget* window) const override {
        if (window == p.overlay_ && p.overlayUp() && p.system_.states(p.overlay_).minimised) {
            // Some window managers minimise a window's transients' owner with it: the toolbar
            // minimised during a capture takes the overlay along. The overlay comes straight back.
            p.system_.restore(p.overlay_);
            p.makeActive(p.overlay_);
        }
    }

    void activationDue(WindowPlacement& p) const override {
        if (!p.overlayUp())
            return;
        // Some window managers take no activation from an application: the overlay is activated
        // as the user's own doing, and looked at again after the activation's time. One that
        // says nothing of itself (xmonad's defaults) keeps a focus of its own that cannot be
        // read, and is asked so too.
        if (p.insistOnActivation(p.overlay_))
            return;
        // Some window managers refuse to activate a window the user did not click (focus
        // stealing prevention): the keys would go to the toolbar, or nowhere.
        if (!p.system_.hasKeyboardFocus(p.overlay_))
            p.system_.giveKeyboardFocus(p.overlay_);
        if (!p.system_.stackedAbove(p.toolbar_, p.overlay_))
            p.raiseToolbarOverOverlay();
    }
};

class WindowPlacement::Frozen : public OverlayUp {
    void statesChanged(WindowPlacement& p, QWidget* window) const override {
        OverlayUp::statesChanged(p, window);
        if (window == p.overlay_) {
            p.askFullScreenAgainIfMissing();
            p.askGlobalFullScreenUntilTaken();
        }
    }

    void activated(WindowPlacement& p, QWidget* window) const override {
        OverlayUp::activated(p, window);
        if (window == p.overlay_)
            p.askGlobalFullScreenUntilTaken();
    }

    void placed(WindowPlacement& p, QWidget* window) const override {
        // The window manager has placed the overlay: it covers the desktop, or is asked to.
        if (window == p.overlay_) {
            p.askGlobalFullScreenUntilTaken();
            p.coverCheck_.start();
        }
    }

    void coverDue(WindowPlacement& p) const override {
        if (!p.overlayUp() || p.placing_.isActive())
            return;
        // A window manager that has not taken the window in yet tells of it when it does (it
        // places, activates the overlay or writes its states): the request is made again then,
        // and no fallback is due before.
        if (p.cover_ == OverlayCover::GlobalFullScreen && !p.globalFullScreenTaken_)
            return;
        if (p.system_.geometry(p.overlay_) == p.desktop_ || p.coverSteps_ >= 2)
            return;
        if (p.coverSteps_++ == 0) {
            // Some window managers place a full-screen window on one monitor whatever it asks
            // for, but move it where they are told.
            p.system_.moveResize(p.overlay_, p.desktop_);
        } else {
            // Others let only a window that is not full screen cover the whole desktop.
            p.cover_ = OverlayCover::PlainWindow;
            p.system_.setShape(p.overlay_, p.desktop_, false);
        }
        // Each request is given time to be carried out before the next is made.
        p.placing_.start();
    }
};

class WindowPlacement::Covering : public OverlayUp {
    void exposed(WindowPlacement& p, QWidget* window) const override {
        OverlayUp::exposed(p, window);
        if (window != p.overlay_ || !p.overlayUp())
            return;
        // The overlay is on the screen: over every monitor, and active, so that the window
        // manager's close (Alt+F4) and the keys go to it.
        p.enter(the<Frozen>());
        p.askFullScreenAgainIfMissing();
        if (p.cover_ == OverlayCover::FullScreenOverMonitors)
            p.system_.spanMonitors(p.overlay_);
        else if (p.cover_ == OverlayCover::GlobalFullScreen)
            p.askGlobalFullScreenUntilTaken();
        p.makeActive(p.overlay_);
        p.coverCheck_.start();
        if (p.strategies_.compositor)
            p.showLimit_.start();
    }
};

WindowPlacement::WindowPlacement(WindowSystem& system, QWidget* toolbar, QPoint home,
                                 PlacementTimes times)
    : system_(system), toolbar_(toolbar), home_(home), times_(times), phase_(&the<StartUp>()),
      toolbarPlace_(system, toolbar, [home](QSize) { return home; }) {
    system_.setListener(this);
    system_.watch(toolbar_);
    for (QTimer* timer : {&coverCheck_, &placing_, &activation_, &revealing_, &showLimit_})
        timer->setSingleShot(true);
    placing_.setInterval(times_.placing);
    activation_.setInterval(times_.activation);
    revealing_.setInterval(times_.takeIn);
    showLimit_.setInterval(times_.showLimit);
    connect(&coverCheck_, &QTimer::timeout, this, [this] { phase_->coverDue(*this); });
    connect(&placing_, &QTimer::timeout, this, [this] { phase_->coverDue(*this); });
    connect(&activation_, &QTimer::timeout, this, [this] { phase_->activationDue(*this); });
    auto makeOpaque = [this] {
        if (overlayUp())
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
    // The preview by the frame the window manager drew, centred on the primary monitor.
    previewPlace_.emplace(system_, preview_, [this](QSize frame) {
        const QRect primary = system_.primaryMonitor();
        return primary.topLeft() + centredTopLeft(primary.size(), frame);
    });
}

bool WindowPlacement::settled() const {
    return !coverCheck_.isActive() && !placing_.isActive() && !activation_.isActive() &&
           !revealing_.isActive() && !showLimit_.isActive();
}

void WindowPlacement::enter(const Phase& phase) {
    phase_ = &phase;
}

bool WindowPlacement::overlayUp() const {
    return overlay_ && system_.isShown(overlay_);
}

void WindowPlacement::clearForGrab(std::chrono::milliseconds grabDelay) {
    enter(the<Clearing>());
    // An activation of the toolbar still under way means nothing now.
    activation_.stop();
    if (previewPlace_)
        previewPlace_->rearm();
    coverSteps_ = 0;
    fullScreenAskedAgain_ = false;
    previewSizeAskedAgain_ = false;
    toolbarRaise_.invalidate();
    quickActivations_ = 0;
    globalFullScreenTaken_ = false;
    strategies_ = system_.strategies();
    desktop_ = system_.desktop();
    cover_ = strategies_.cover;
    if (strategies_.toolbarAbove == ToolbarAbove::RaisingItself)
        raiseToolbarItself();

    system_.hide(toolbar_);
    // The wait counts from the hide; what is done meanwhile costs the user nothing.
    const QDeadlineTimer earliest(grabDelay);
    const bool fullScreen = cover_ != OverlayCover::PlainWindow;
    system_.setShape(overlay_, desktop_, fullScreen);
    // Some window managers read only the first of the states a window asks for before its map
    // (dwm), where the toolkit writes its own first.
    using State = WindowSystem::State;
    system_.askStatesFirst(overlay_,
                           fullScreen ? std::vector{State::FullScreen} : std::vector<State>{});
    // A compositor fades a window in as it appears, from black while it has nothing painted,
    // over the window's shadow: the screen would dim. The overlay appears transparent and turns
    // opaque once its picture is on the screen and the compositor has taken it in.
    if (strategies_.compositor)
        system_.setOpacity(overlay_, 0.0);
    // Before the map, so that the window manager maps it over every monitor at once.
    if (cover_ == OverlayCover::FullScreenOverMonitors)
        system_.spanMonitors(overlay_);
    system_.waitUntilGone(toolbar_, earliest, QDeadlineTimer(times_.clearLimit));
}

void WindowPlacement::showOverlay() {
    enter(the<Covering>());
    system_.show(overlay_, true);
    // Only now, after the overlay's map request, and as its transient: the window manager then
    // keeps the toolbar above the full-screen overlay, and puts the overlay up first.
    system_.setTransientFor(toolbar_, overlay_);
    showToolbar(false);
}

void WindowPlacement::overlayPictureShown() {
    if (strategies_.compositor)
        revealing_.start();
}

void WindowPlacement::giveToolbarBack() {
    coverCheck_.stop();
    placing_.stop();
    showLimit_.stop();
    enter(the<Returning>());
    system_.setTransientFor(toolbar_, nullptr);
    if (std::exchange(toolbarInLevel_, false))
        system_.setLevelAboveFullScreen(toolbar_, false);
    showToolbar(true);
    system_.raise(toolbar_);
    makeActive(toolbar_);
}

void WindowPlacement::showToolbar(bool activating) {
    // Asked for where it belongs: a window manager that reports no frame would otherwise have
    // the toolbar's client area taken for its frame, and move it a frame's width each time.
    system_.moveFrame(toolbar_, home_);
    toolbarPlace_.rearm();
    system_.show(toolbar_, activating);
}

void WindowPlacement::makeActive(QWidget* window) {
    activationInsisted_ = false;
    askToActivate(window);
    activation_.start();
}

bool WindowPlacement::insistOnActivation(QWidget* window) {
    if (std::exchange(activationInsisted_, true) ||
        (strategies_.windowManager && system_.isActive(window)))
        return false;
    system_.activateAsUser(window);
    activation_.start();
    return true;
}

void WindowPlacement::askToActivate(QWidget* window) {
    // A window manager that counts the window active already may take the request for one with
    // nothing to do while the keyboard focus is elsewhere: xfwm4, busy as a window of the
    // program closes, now and then marks the next one active and leaves the focus on a window
    // of its own. The focus then goes where the window manager says.
    const bool markedOnly = system_.isActive(window) && !system_.hasKeyboardFocus(window);
    system_.activate(window);
    if (markedOnly)
        system_.giveKeyboardFocus(window);
}

void WindowPlacement::askFullScreenAgainIfMissing() {
    // Some window managers (WindowMaker) overlook the full-screen state a window had before it
    // was mapped, and keep their docks above it: it is asked for again, once. Until such a window
    // manager writes the window's states, they read as the window set them before the map, full
    // screen: the states are looked at as the overlay reaches the screen and whenever they
    // change after.
    if (fullScreenAskedAgain_ || !strategies_.windowManager ||
        cover_ == OverlayCover::PlainWindow || !overlayUp())
        return;
    const WindowSystem::States states = system_.states(overlay_);
    if (states.fullScreen || states.minimised)
        return;
    fullScreenAskedAgain_ = true;
    system_.requestFullScreen(overlay_);
}

void WindowPlacement::raiseToolbarOverOverlay() {
    if (quickActivations_ >= QuickActivationsBeforeGivingUp)
        return;
    system_.raise(toolbar_);
    toolbarRaise_.start();
}

void WindowPlacement::noteToolbarActivated() {
    // Some window managers activate a window as it is raised and raise a window as it is
    // activated (cwm): raising the toolbar over the active overlay and activating the overlay
    // again would go on for as long as the freeze lasts. The toolbar activated at once after the
    // program raised it, a few times in a row, ends the raising for this capture: the overlay
    // keeps the activation, and the window manager's close.
    if (toolbarRaise_.isValid() && toolbarRaise_.elapsed() < QuickActivation.count())
        ++quickActivations_;
    else
        quickActivations_ = 0;
}

void WindowPlacement::askGlobalFullScreenUntilTaken() {
    if (cover_ != OverlayCover::GlobalFullScreen || globalFullScreenTaken_ || !overlayUp())
        return;
    globalFullScreenTaken_ = system_.requestGlobalFullScreen(overlay_);
    // Taken, it is given time to be carried out before a fallback.
    if (globalFullScreenTaken_)
        placing_.start();
}

void WindowPlacement::askPreviewSizeAgainIfOther() {
    if (previewSizeAskedAgain_ || !system_.isShown(preview_))
        return;
    const QSize size = system_.fixedSize(preview_);
    if (size.isEmpty() || system_.geometry(preview_).size() == size)
        return;
    // Some window managers give a new window the size it asked for less the border they then
    // draw round it (xmonad floats a window of a fixed size by the size it had before its
    // border): asked again, once, it gets it.
    previewSizeAskedAgain_ = true;
    system_.resize(preview_, size);
}

void WindowPlacement::raiseToolbarItself() {
    if (!std::exchange(raisingItself_, true))
        system_.raiseWhenCovered(toolbar_, true);
}

PlaceWatch* WindowPlacement::placeWatchOf(QWidget* window) {
    if (window == toolbar_)
        return &toolbarPlace_;
    // The preview is hidden during the freeze; its watch begins as it shows after it.
    if (previewPlace_ && window == preview_ && !phase_->freezing())
        return &*previewPlace_;
    return nullptr;
}

void WindowPlacement::exposed(QWidget* window) {
    if (PlaceWatch* watch = placeWatchOf(window))
        watch->exposed();
    phase_->exposed(*this, window);
}

void WindowPlacement::placed(QWidget* window) {
    if (PlaceWatch* watch = placeWatchOf(window))
        watch->placed();
    if (window == preview_ && !phase_->freezing())
        askPreviewSizeAgainIfOther();
    phase_->placed(*this, window);
}

void WindowPlacement::activated(QWidget* window) {
    phase_->activated(*this, window);
}

void WindowPlacement::statesChanged(QWidget* window) {
    if (window == preview_ && system_.isShown(preview_) && system_.states(preview_).minimised) {
        // The preview has no taskbar entry to bring it back by, and while it is open no capture
        // can start: it comes straight back.
        system_.restore(preview_);
        return;
    }
    phase_->statesChanged(*this, window);
}

} // namespace morvane
