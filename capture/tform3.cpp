#include "capture/tform3.h"

#include "capture/frozenimage.h"
#include "capture/selection.h"
#include "platform/windows/ewmhhints.h"
#include "widgets/application.h"
#include "widgets/keptwindow.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

namespace morvane {

TForm3::TForm3(FramePresenter* presenter, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      Image1(new FrozenImage(presenter, this)) {
    // The frozen picture covers every pixel: nothing is erased underneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Form3"));
    setCursor(Qt::CrossCursor);
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);
    connect(Image1, &FrozenImage::pictureShown, this, &TForm3::pictureShown);
    keepOffTaskbar(this);
}

void TForm3::freeze(Frame frame, const QRect& area) {
    StartPt = EndPt = QPoint();
    Selecting = false;
    selected_ = false;
    area_ = area;
    Image1->reset();
    placeImage();
    if (frame.area() == area) {
        Image1->setFrame(std::move(frame));
    } else if (!frame.isNull()) {
        QPainter painter(&Image1->canvas());
        painter.drawImage(frame.area().topLeft() - area.topLeft(), frame.image());
    }
}

void TForm3::placeImage() {
    // Window managers put the overlay where they like: inside a border (xmonad, dwm), below a
    // bar (dwm), sometimes only after it is on the screen. Image1 stays at the desktop's corner,
    // wherever its window lies; X clips what falls outside, and a background picture the window
    // system paints starts at Image1's corner too.
    const QRect geometry(area_.topLeft() - origin_.origin(), area_.size());
    if (Image1->geometry() != geometry)
        Image1->setGeometry(geometry);
}

void TForm3::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeImage();
}

void TForm3::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeImage();
}

void TForm3::closeEvent(QCloseEvent* event) {
    guarded([this] { FormClose(); });
    hideRatherThanClose(*this, *event);
}

void TForm3::FormClose() {
    emit closing(selected_);
    Image1->reset();
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && mouseEvent(Image1, event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TForm3::event(QEvent* event) {
    // A press on the window manager's border around the overlay (xmonad's, dwm's) comes to the
    // window itself, outside Image1: it is the desktop's edge under the pointer all the same.
    if (mouseEvent(this, event))
        return true;
    return QWidget::event(event);
}

bool TForm3::mouseEvent(QWidget* on, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const QPoint at =
            Image1->mapFrom(on, static_cast<QMouseEvent*>(event)->position().toPoint());
        if (event->type() == QEvent::MouseMove)
            guarded([&] { Image1MouseMove(at); });
        else
            guarded([&] { Image1MouseDown(at); });
        return true;
    }
    case QEvent::MouseButtonRelease:
        guarded([&] { Image1MouseUp(); });
        return true;
    default:
        return false;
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
    emit selected(Image1->canvas(), block->origin, block->size);
    selected_ = true;
    close();
}

} // namespace morvane
