#include "app/capturesession.h"

#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "preview/tform2.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace morvane {

CaptureSession::CaptureSession(QWidget& toolbar, QPoint home, std::unique_ptr<ScreenSource> source,
                               std::unique_ptr<FramePresenter> presenter)
    : toolbar_(toolbar), source_(std::move(source)), presenter_(std::move(presenter)),
      placement_(windowSystem_, &toolbar, home) {}

CaptureSession::~CaptureSession() {
    // The newest first; their last events must reach neither this half-destroyed session nor
    // its placement.
    for (QWidget* window :
         {static_cast<QWidget*>(Form3.data()), static_cast<QWidget*>(Form2.data())}) {
        if (!window)
            continue;
        window->disconnect(this);
        windowSystem_.unwatch(window);
        delete window;
    }
}

TForm2* CaptureSession::preview() const {
    return state_ == State::Idle ? nullptr : Form2.data();
}

void CaptureSession::makeWindows() {
    if (Form2 && Form3)
        return;
    TForm2* preview = createForm(Form2);
    connect(preview, &TForm2::closing, this, &CaptureSession::previewClosing);
    connect(preview, &TForm2::keyNotTaken, this,
            [this](QKeyEvent* event) { QCoreApplication::sendEvent(&toolbar_, event); });
    TForm3* overlay = createForm(Form3, presenter_.get());
    connect(overlay, &TForm3::closing, this, &CaptureSession::overlayClosing);
    connect(overlay, &TForm3::selected, preview, &TForm2::showBlock);
    connect(overlay, &TForm3::pictureShown, this, [this] { placement_.overlayPictureShown(); });
    placement_.adopt(overlay, preview);
}

void CaptureSession::prepare() {
    makeWindows();
    // The native windows now, rather than during the first capture.
    Form2->winId();
    Form3->Image1->winId();
    windowSystem_.prepare();
    source_->prepare(windowSystem_.desktop());
}

void CaptureSession::start() {
    if (state_ != State::Idle)
        return;
    makeWindows();
    Form2->reset();
    // The toolbar's frame is the best guess of the preview's before the window manager draws it.
    const QRect client = toolbar_.geometry();
    const QRect frame = toolbar_.frameGeometry();
    Form2->setFrameMarginsHint(QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                        frame.right() - client.right(),
                                        frame.bottom() - client.bottom()));
    placement_.clearForGrab(GrabDelay);
    const QRect desktop = placement_.desktop();
    Frame picture;
    try {
        picture = source_->grab(desktop);
    } catch (...) {
        placement_.giveToolbarBack();
        throw;
    }
    Form3->freeze(std::move(picture), desktop);
    state_ = State::Frozen;
    placement_.showOverlay();
    emit frozen();
}

void CaptureSession::saved() {
    // While the overlay is up its preview stays: closing it would end the capture under the
    // overlay and let a second one start over it.
    if (state_ == State::Previewing)
        Form2->close();
}

void CaptureSession::overlayClosing(bool selected) {
    if (selected) {
        state_ = State::Previewing;
    } else {
        Form2->reset();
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
