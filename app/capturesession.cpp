#include "app/capturesession.h"

#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "platform/desktop.h"
#include "preview/tform2.h"

#include <QWidget>

namespace morvane {

namespace {
// Long enough for any window manager that answers at all; without one it costs nothing.
constexpr std::chrono::milliseconds WithdrawLimit(1000);
} // namespace

CaptureSession::CaptureSession(QWidget& toolbar, ScreenSource& source, FramePresenter* presenter)
    : toolbar_(toolbar), source_(source), presenter_(presenter) {}

CaptureSession::~CaptureSession() {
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
}

void CaptureSession::prepare() {
    makeWindows();
    // The native windows now, rather than during the first capture.
    preview_->winId();
    overlay_->winId();
    overlay_->Image1->winId();
    source_.prepare(primaryArea());
}

void CaptureSession::start() {
    if (state_ != State::Idle)
        return;
    const QMargins frame(toolbar_.geometry().left() - toolbar_.frameGeometry().left(),
                         toolbar_.geometry().top() - toolbar_.frameGeometry().top(),
                         toolbar_.frameGeometry().right() - toolbar_.geometry().right(),
                         toolbar_.frameGeometry().bottom() - toolbar_.geometry().bottom());
    toolbar_.setVisible(false);
    syncWindowSystem();
    // The wait counts from the hide; what is done meanwhile costs the user nothing.
    const QDeadlineTimer earliest(GrabDelay);
    makeWindows();
    preview_->reset();
    preview_->setFrameMarginsHint(frame);
    waitForScreen(&toolbar_, earliest, QDeadlineTimer(WithdrawLimit));
    try {
        overlay_->freeze(primaryArea());
    } catch (...) {
        showToolbar(true);
        throw;
    }
    // Only now, after the overlay's map request: the window manager then puts the overlay up
    // first and the toolbar above it, rather than the toolbar first while the screen waits.
    state_ = State::Frozen;
    showToolbar(false);
    emit frozen();
}

void CaptureSession::saved() {
    // While the overlay is up its preview stays: closing it would end the capture under the
    // overlay and let a second one start over it.
    if (state_ == State::Previewing)
        preview_->close();
}

void CaptureSession::overlayClosing(bool selected) {
    if (selected) {
        state_ = State::Previewing;
    } else {
        preview_->reset();
        state_ = State::Idle;
    }
    showToolbar(true);
    if (!selected)
        emit ended();
}

void CaptureSession::previewClosing() {
    if (state_ != State::Previewing)
        return;
    state_ = State::Idle;
    emit ended();
}

void CaptureSession::showToolbar(bool activate) {
    toolbar_.setVisible(true);
    if (activate) {
        toolbar_.raise();
        toolbar_.activateWindow();
    }
}

} // namespace morvane
