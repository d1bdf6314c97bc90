#include "capture/tform3.h"

#include "capture/frozenimage.h"
#include "capture/selection.h"
#include "platform/desktop.h"
#include "preview/tform2.h"
#include "widgets/guard.h"
#include "widgets/imagecontrol.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

namespace morvane {

TForm3::TForm3(TForm2& preview, ScreenSource& source, FramePresenter* presenter, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      Image1(new FrozenImage(presenter, this)), preview_(preview), source_(source) {
    // The frozen picture covers every pixel: nothing is erased underneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Form3"));
    setCursor(Qt::CrossCursor);
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);
    keepOffTaskbar(this);
}

void TForm3::freeze(const QRect& area, bool fullScreen) {
    StartPt = EndPt = QPoint();
    Selecting = false;
    selected_ = false;
    Image1->reset();
    area_ = area;
    setGeometry(area);
    // Full screen: window managers let such a window cover their panels, and put it above them.
    setWindowState(fullScreen ? Qt::WindowFullScreen : Qt::WindowNoState);
    grabbed_ = source_.grab(area);
    show();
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
    const Frame frame = std::exchange(grabbed_, Frame());
    if (frame.area() == area_) {
        Image1->setFrame(frame);
    } else if (!frame.isNull()) {
        // Part of the area is off the desktop: the picture is white there.
        Image1->resize(area_.size());
        QPainter painter(&Image1->canvas());
        painter.drawImage(frame.area().topLeft() - area_.topLeft(), frame.image());
    }
    emit grabbed();
}

void TForm3::closeEvent(QCloseEvent* event) {
    guarded([this] { FormClose(); });
    // Hidden here rather than closed: a close that Qt carries out, as after the window manager's
    // close box or Alt+F4, destroys the native window, which the next capture would then make
    // again.
    event->ignore();
    hide();
}

void TForm3::FormClose() {
    emit closing(selected_);
    Image1->reset();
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
    Selecting = false;
    const std::optional<Block> block = blockBetween(StartPt, EndPt);
    if (!block) {
        // A click, or a drag along one row or column, selects nothing: the capture goes on.
        return;
    }
    preview_.setWindowState(Qt::WindowNoState);
    preview_.Image1->resize(block->size);
    const QImage& frozen = Image1->canvas();
    QImage& target = preview_.Image1->canvas();
    copyBlock(frozen, target, block->origin, block->size);
    preview_.Image1->changed();
    preview_.setClientSize(preview_.Image1->pictureSize());
    preview_.show();
    selected_ = true;
    close();
}

} // namespace morvane
