#include "app/capturesession.h"

#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "preview/tform2.h"

#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace morvane {

namespace {
// Long enough for any window manager that answers at all, and for a compositor's fade.
constexpr std::chrono::milliseconds ClearLimit(1000);
// How long a window manager is given to place the full-screen overlay before it is asked again.
constexpr std::chrono::milliseconds PlacingTime(60);
} // namespace

CaptureSession::CaptureSession(QWidget& toolbar, ScreenSource& source, FramePresenter* presenter)
    : toolbar_(toolbar), source_(source), presenter_(presenter), keepAbove_(&toolbar) {
    toolbar_.installEventFilter(this);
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
    underToolbar.waitUntilClear(earliest, QDeadlineTimer(ClearLimit));
    // A compositor fades a window in as it appears, from black while it has nothing painted:
    // the screen would dim. Transparent until its first paint is on the screen, the overlay
    // fades in (if at all) as the very picture the screen already shows.
    if (compositorRuns())
        overlay_->setWindowOpacity(0.0);
    overlayActivated_ = false;
    coverSteps_ = 0;
    try {
        overlay_->freeze(desktopArea());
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
        spanAllMonitors(overlay_);
        activate(overlay_, clock_.now());
        QTimer::singleShot(PlacingTime, this, &CaptureSession::checkCover);
        // After this exposure's paint, which the toolkit does once this filter has returned.
        QTimer::singleShot(0, overlay_, [overlay = overlay_] { overlay->setWindowOpacity(1.0); });
    } else if (watched == &toolbar_ && event->type() == QEvent::WindowActivate) {
        // A click on the toolbar activates it; the overlay takes the activation back.
        activate(overlay_, clock_.now());
    } else if (watched == overlay_ && event->type() == QEvent::WindowStateChange &&
               overlay_->isMinimized()) {
        // Some window managers minimise a window's transients' owner with it: the toolbar
        // minimised during a capture takes the overlay along. The overlay comes straight back.
        overlay_->setWindowState(Qt::WindowFullScreen);
        activate(overlay_, clock_.now());
    }
    return QObject::eventFilter(watched, event);
}

void CaptureSession::checkCover() {
    if (state_ != State::Frozen || !overlay_ || !overlay_->isVisible())
        return;
    const QRect desktop = desktopArea();
    if (overlay_->geometry() == desktop || coverSteps_ >= 2)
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
    QTimer::singleShot(PlacingTime, this, &CaptureSession::checkCover);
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
}

} // namespace morvane
