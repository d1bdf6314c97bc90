#include "capture/tform3.h"

#include "capture/frozenimage.h"
#include "capture/selection.h"
#include "widgets/guard.h"
#include "platform/screengrabber.h"
#include "platform/desktop.h"
#include "preview/tform2.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>

namespace morvane {

namespace {
// The window manager needs a moment to take the toolbar off the screen before the grab.
constexpr unsigned long GrabDelayMs = 50;
} // namespace

TForm3::TForm3(TForm2* preview, ScreenGrabber& grabber, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), Image1(new FrozenImage(this)),
      preview_(preview), grabber_(grabber) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The frozen picture covers every pixel: nothing is erased underneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Form3"));
    setCursor(Qt::CrossCursor);
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    // Shown maximized rather than at the screen's geometry: window managers then keep it in the
    // normal layer, below the stay-on-top toolbar, instead of treating it as full screen.
    setWindowState(Qt::WindowMaximized);
    keepOffTaskbar(this);
}

void TForm3::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Image1->setGeometry(rect());
}

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

void TForm3::FormShow() {
    // Qt sends the show event before the window is mapped, so the overlay is not yet on the
    // screen; the toolbar was hidden by the capture command, and the server must have taken it
    // off before the wait.
    syncWindowSystem();
    QThread::msleep(GrabDelayMs);
    Image1->clearPicture();
    const QImage screen = grabber_.grab(Image1->size());
    if (!screen.isNull()) {
        if (screen.size() == Image1->size()) {
            Image1->setPicture(screen);
            if (grabber_.canPresent())
                Image1->presentThrough(grabber_);
        } else {
            QPainter painter(&Image1->canvas());
            painter.drawImage(0, 0, screen);
        }
    }
    emit grabbed();
}

void TForm3::closeEvent(QCloseEvent* event) {
    guarded([this] { FormClose(); });
    event->accept();
}

void TForm3::FormClose() {
    emit closing();
    // Closed without a selection: the capture is cancelled, and its hidden preview goes too, so
    // that the next capture can begin.
    if (!captured_ && preview_)
        preview_->close();
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
    if (watched != Image1)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        guarded([&] { Image1MouseDown(at); });
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        guarded([&] { Image1MouseMove(at); });
        return true;
    }
    case QEvent::MouseButtonRelease:
        guarded([&] { Image1MouseUp(); });
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void TForm3::Image1MouseDown(QPoint at) {
    Selecting = true;
    StartPt = at;
    EndPt = StartPt;
}

void TForm3::Image1MouseMove(QPoint at) {
    if (!Selecting)
        return;
    DrawShape(StartPt, EndPt);
    EndPt = at;
    DrawShape(StartPt, EndPt);
}

void TForm3::DrawShape(QPoint first, QPoint second) {
    Image1->toggleOutline(first, second);
}

void TForm3::Image1MouseUp() {
    const std::optional<Extraction> extraction = extractionFor(StartPt, EndPt);
    if (!extraction) {
        // A click, or a drag along one row or column, selects nothing: the capture goes on.
        Selecting = false;
        return;
    }
    if (!preview_) {
        Selecting = false;
        captured_ = true;
        close();
        return;
    }
    preview_->setWindowState(Qt::WindowNoState);
    preview_->Image1->resize(extraction->size);
    const QImage& frozen = Image1->canvas();
    QImage& target = preview_->Image1->canvas();
    copyBlock(frozen, target, extraction->origin, extraction->size);
    preview_->Image1->changed();
    Selecting = false;
    preview_->setClientSize(preview_->Image1->pictureSize());
    preview_->show();
    captured_ = true;
    close();
}

} // namespace morvane
