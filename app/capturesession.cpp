#include "app/capturesession.h"

#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "core/errors.h"
#include "preview/tform2.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace morvane {

CaptureSession::CaptureSession(QWidget& toolbar, QPoint home, WindowSystem& windows,
                               std::unique_ptr<ScreenSource> source,
                               std::unique_ptr<FramePresenter> presenter)
    : toolbar_(toolbar), source_(std::move(source)), presenter_(std::move(presenter)),
      windowSystem_(windows), placement_(windows, &toolbar, home) {}

CaptureSession::~CaptureSession() {
    // Their last events must reach neither this half-destroyed session nor its placement.
    for (QWidget* window :
         {static_cast<QWidget*>(overlay_.get()), static_cast<QWidget*>(preview_.get())}) {
        if (!window)
            continue;
        window->disconnect(this);
        windowSystem_.unwatch(window);
    }
}

TForm2* CaptureSession::preview() const {
    return state_ == State::Idle ? nullptr : preview_.get();
}

void CaptureSession::makeWindows() {
    if (preview_ && overlay_)
        return;
    preview_ = std::make_unique<TForm2>();
    Form2 = preview_.get();
    connect(preview_.get(), &TForm2::closing, this, &CaptureSession::previewClosing);
    connect(preview_.get(), &TForm2::keyNotTaken, this,
            [this](QKeyEvent* event) { QCoreApplication::sendEvent(&toolbar_, event); });
    overlay_ = std::make_unique<TForm3>(presenter_.get());
    Form3 = overlay_.get();
    connect(overlay_.get(), &TForm3::closing, this, &CaptureSession::overlayClosing);
    connect(overlay_.get(), &TForm3::selected, preview_.get(), &TForm2::showBlock);
    connect(overlay_.get(), &TForm3::pictureShown, this,
            [this] { placement_.overlayPictureShown(); });
    placement_.adopt(overlay_.get(), preview_.get());
}

void CaptureSession::prepare() {
    makeWindows();
    // The native windows now, rather than during the first capture.
    preview_->winId();
    overlay_->Image1->winId();
    windowSystem_.prepare();
    source_->prepare(windowSystem_.desktop());
}

void CaptureSession::start() {
    if (state_ != State::Idle)
        return;
    makeWindows();
    preview_->reset();
    // The toolbar's frame is the best guess of the preview's before the window manager draws it.
    const QRect client = toolbar_.geometry();
    const QRect frame = toolbar_.frameGeometry();
    preview_->setFrameMarginsHint(QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                           frame.right() - client.right(),
                                           frame.bottom() - client.bottom()));
    placement_.clearForGrab(GrabDelay);
    const QRect desktop = placement_.desktop();
    Frame picture;
    try {
        picture = source_->grab(desktop);
        // Never a white overlay in place of the screen.
        if (picture.isNull())
            throw ScreenError("Cannot read the screen: no picture of it came");
    } catch (...) {
        placement_.giveToolbarBack();
        throw;
    }
    overlay_->freeze(std::move(picture), desktop);
    state_ = State::Frozen;
    placement_.showOverlay();
    emit frozen();
}

void CaptureSession::saved() {
    // While the overlay is up its preview stays: closing it would end the capture under the
    // overlay and let a second one start over it.
    if (state_ == State::Previewing)
        preview_->close();
}

void CaptureSession::cancel() {
    if (state_ == State::Frozen)
        Form3->close();
}

void CaptureSession::overlayClosing(bool selected) {
    if (selected) {
        state_ = State::Previewing;
    } else {
        preview_->reset();
        state_ = State::Idle;
    }
    placement_.giveToolbarBack();
    if (!selected)
        emit ended();
}

void CaptureSession::previewClosing() {
    if (state_ != State::Previewing)
        return;
    state_ = State::Idle;
    emit ended();
}

} // namespace morvane
