#include "app/capturesession.h"

#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "preview/tform2.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace morvane {

namespace {
// Long enough for any window manager that answers at all, and for a compositor's fade.
constexpr std::chrono::milliseconds ClearLimit(1000);
// How long a window manager is given to carry out a request to place the overlay before it is
// asked otherwise.
constexpr std::chrono::milliseconds PlacingTime(60);
// The overlay, kept transparent until its picture is on the screen, is made opaque after this
// long even if the picture's paint never came.
constexpr std::chrono::milliseconds ShowLimit(1000);
// How long the overlay stays transparent once its picture is on the screen. A compositor fades a
// newly mapped window in up to the opacity it reads as it takes the window in, which a busy one
// does some time after the map: made opaque before that, the overlay would fade in over its own
// shadow, and the screen would dim. After it, the overlay turns opaque at once, showing what the
// screen already shows, so the wait costs the user nothing they can see.
constexpr std::chrono::milliseconds TakeInTime(250);
// When the toolbar is asked again to be active after a capture, if no window of the program is.
constexpr std::chrono::milliseconds ReactivateTime(300);

void makeOpaque(QWidget* window) {
    if (window->windowOpacity() < 1.0)
        window->setWindowOpacity(1.0);
}
} // namespace

CaptureSession::CaptureSession(QWidget& toolbar, ScreenSource& source, FramePresenter* presenter)
    : toolbar_(toolbar), source_(source), presenter_(presenter), keepAbove_(&toolbar) {
    toolbar_.installEventFilter(this);
    placing_.setSingleShot(true);
    connect(&placing_, &QTimer::timeout, this, &CaptureSession::checkCover);
    revealing_.setSingleShot(true);
    revealing_.setInterval(TakeInTime);
    connect(&revealing_, &QTimer::timeout, this, [this] {
        if (overlay_ && overlay_->isVisible())
            makeOpaque(overlay_);
    });
}

CaptureSession::~CaptureSession() {
    // No event of the windows' destruction may reach this half-destroyed session.
    toolbar_.removeEventFilter(this);
    if (overlay_) {
        overlay_->removeEventFilter(this);
        overlay_->windowHandle()->removeEventFilter(this);
    }
    delete overlay_.data();
    delete preview_.data();
}

TForm2* CaptureSession::preview() const {
    return state_ == State::Idle ? nullptr : preview_.data();
}

void CaptureSession::makeWindows() {
    if (preview_ && overlay_)
        return;
    TForm2* preview = createForm(Form2);
    preview_ = preview;
    connect(preview, &TForm2::closing, this, &CaptureSession::previewClosing);
    TForm3* overlay = createForm(Form3, *preview, source_, presenter_);
    overlay_ = overlay;
    connect(overlay, &TForm3::closing, this, &CaptureSession::overlayClosing);
    connect(overlay->Image1, &FrozenImage::pictureShown, this, [this] {
        if (overlay_->windowOpacity() < 1.0)
            revealing_.start();
    });
    overlay->winId();
    overlay->installEventFilter(this);
    overlay->windowHandle()->installEventFilter(this);
}

void CaptureSession::prepare() {
    makeWindows();
    // The native windows now, rather than during the first capture.
    preview_->winId();
    overlay_->Image1->winId();
    source_.prepare(desktopArea());
}

void CaptureSession::start() {
    if (state_ != State::Idle)
        return;
    const QMargins frame(toolbar_.geometry().left() - toolbar_.frameGeometry().left(),
                         toolbar_.geometry().top() - toolbar_.frameGeometry().top(),
                         toolbar_.frameGeometry().right() - toolbar_.geometry().right(),
                         toolbar_.frameGeometry().bottom() - toolbar_.geometry().bottom());
    // A compositor may fade the toolbar out over a few hundred milliseconds, and draws a shadow
    // around it: the grab waits until the screen there has settled.
    ScreenUnderWindow underToolbar(&toolbar_);
    toolbar_.setVisible(false);
    syncWindowSystem();
    // The wait counts from the hide; what is done meanwhile costs the user nothing.
    const QDeadlineTimer earliest(GrabDelay);
    makeWindows();
    preview_->reset();
    preview_->setFrameMarginsHint(frame);
    // A compositor fades a window in as it appears, from black while it has nothing painted,
    // over the window's shadow: the screen would dim. The overlay appears transparent and turns
    // opaque once its picture is on the screen and the compositor has taken it in.
    if (compositorRuns())
        overlay_->setWindowOpacity(0.0);
    overlayActivated_ = false;
    coverSteps_ = 0;
    // Full screen where the window manager can stretch that over every monitor; otherwise an
    // ordinary window over the whole desktop, which such window managers leave where it is,
    // rather than full screen on one monitor, showing the others' pixels there.
    const int monitors = monitorCount();
    overlayFullScreen_ = monitors < 2 || windowManagerSupports("_NET_WM_FULLSCREEN_MONITORS");
    overlaySpans_ = overlayFullScreen_ && monitors > 1;
    if (overlaySpans_)
        spanAllMonitors(overlay_);
    underToolbar.waitUntilClear(earliest, QDeadlineTimer(ClearLimit));
    try {
        overlay_->freeze(desktopArea(), overlayFullScreen_);
    } catch (...) {
        giveToolbarBack();
        throw;
    }
    // Only now, after the overlay's map request, and as its transient: the window manager then
    // keeps the toolbar above the full-screen overlay, and puts the overlay up first.
    state_ = State::Frozen;
    toolbar_.winId();
    toolbar_.windowHandle()->setTransientParent(overlay_->windowHandle());
    toolbar_.setAttribute(Qt::WA_ShowWithoutActivating, true);
    showToolbar();
    emit frozen();
}

void CaptureSession::saved() {
    // While the overlay is up its preview stays: closing it would end the capture under the
    // overlay and let a second one start over it.
    if (state_ == State::Previewing)
        preview_->close();
}

bool CaptureSession::eventFilter(QObject* watched, QEvent* event) {
    if (state_ != State::Frozen || !overlay_ || !overlay_->isVisible())
        return QObject::eventFilter(watched, event);
    if (watched == overlay_->windowHandle() && event->type() == QEvent::Expose &&
        overlay_->windowHandle()->isExposed() && !overlayActivated_) {
        // The overlay is on the screen: over every monitor, and active, so that the window
        // manager's close (Alt+F4) and the keys go to it.
        overlayActivated_ = true;
        if (overlaySpans_)
            spanAllMonitors(overlay_);
        activate(overlay_, clock_.now());
        QTimer::singleShot(0, this, &CaptureSession::checkCover);
        QTimer::singleShot(ShowLimit, overlay_, [overlay = overlay_] { makeOpaque(overlay); });
    } else if (watched == overlay_ && overlayActivated_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // The window manager has placed the overlay: it covers the desktop, or is asked to.
        QTimer::singleShot(0, this, &CaptureSession::checkCover);
    } else if (watched == &toolbar_ && event->type() == QEvent::WindowActivate) {
        // A click on the toolbar activates it; the overlay takes the activation back.
        activate(overlay_, clock_.now());
    } else if (watched == overlay_ && event->type() == QEvent::WindowStateChange &&
               overlay_->isMinimized()) {
        // Some window managers minimise a window's transients' owner with it: the toolbar
        // minimised during a capture takes the overlay along. The overlay comes straight back.
        overlay_->setWindowState(overlayFullScreen_ ? Qt::WindowFullScreen : Qt::WindowNoState);
        activate(overlay_, clock_.now());
    }
    return QObject::eventFilter(watched, event);
}

void CaptureSession::checkCover() {
    if (state_ != State::Frozen || !overlay_ || !overlay_->isVisible())
        return;
    const QRect desktop = desktopArea();
    if (overlay_->geometry() == desktop || coverSteps_ >= 2 || placing_.isActive())
        return;
    if (coverSteps_++ == 0) {
        // Some window managers place a full-screen window on one monitor whatever it asks for,
        // but move it where they are told.
        moveResizeThroughWindowManager(overlay_, desktop);
    } else {
        // Others let only a window that is not full screen cover the whole desktop.
        overlay_->setWindowState(overlay_->windowState() & ~Qt::WindowFullScreen);
        overlay_->setGeometry(desktop);
    }
    // Each request is given time to be carried out before the next is made.
    placing_.start(PlacingTime);
}

void CaptureSession::overlayClosing(bool selected) {
    if (selected) {
        state_ = State::Previewing;
    } else {
        preview_->reset();
        state_ = State::Idle;
    }
    giveToolbarBack();
    if (!selected)
        emit ended();
}

void CaptureSession::previewClosing() {
    if (state_ != State::Previewing)
        return;
    state_ = State::Idle;
    emit ended();
}

void CaptureSession::showToolbar() {
    // A toolbar the user minimised comes back with the capture.
    if (toolbar_.isMinimized())
        toolbar_.setWindowState(toolbar_.windowState() & ~Qt::WindowMinimized);
    toolbar_.setVisible(true);
}

void CaptureSession::giveToolbarBack() {
    if (QWindow* window = toolbar_.windowHandle())
        window->setTransientParent(nullptr);
    clearTransientFor(&toolbar_);
    toolbar_.setAttribute(Qt::WA_ShowWithoutActivating, false);
    showToolbar();
    toolbar_.raise();
    activate(&toolbar_, clock_.now());
    // A busy window manager may lose that request as it takes the overlay down and leave no
    // window active: it is asked once more if none of the program's windows has become active.
    QTimer::singleShot(ReactivateTime, this, [this] {
        if (state_ != State::Frozen && toolbar_.isVisible() && !QApplication::activeWindow())
            activate(&toolbar_, clock_.now());
    });
}

} // namespace morvane
