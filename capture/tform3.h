#pragma once

#include "platform/screen/screensource.h"
#include "platform/windows/clientorigin.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace morvane {

class FrozenImage;

// TForm3, the overlay: the screen frozen into a borderless window on which the user drags the
// rectangle to capture. On release it reports the block; it never reaches into another window.
// One overlay serves every capture: closing it hides it and lets go of the frozen picture.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    // presenter: how the frozen picture reaches the screen, null for the toolkit's own painting.
    explicit TForm3(FramePresenter* presenter = nullptr, QWidget* parent = nullptr);

    FrozenImage* Image1;
    QPoint StartPt;
    QPoint EndPt;
    bool Selecting = false;

    void DrawShape(QPoint first, QPoint second);

    // Takes `frame` as the frozen picture of `area` of the desktop and starts afresh: no
    // selection, no outline. Where the frame does not cover the area (part of it lies off the
    // desktop, or the screen could not be read) the picture is white there. Showing the window
    // is the caller's. Each pixel of the picture shows at its own place on the screen, wherever
    // the window manager puts the window: Image1 lies at the area's corner, and points on it are
    // points of the picture.
    void freeze(Frame frame, const QRect& area);

signals:
    // A block was selected: the `size` pixels of the frozen picture from `origin`. The overlay
    // closes right after.
    void selected(const QImage& frozen, QPoint origin, QSize size);
    // The overlay is closing: after a selection, or without one.
    void closing(bool selected);
    // The frozen picture has reached the screen.
    void pictureShown();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Image1MouseDown(QPoint at);
    void Image1MouseUp();
    void Image1MouseMove(QPoint at);
    void FormClose();
    void placeImage();
    // The mouse on the window, or on Image1: reaches the selection in the picture's points.
    bool mouseEvent(QWidget* on, QEvent* event);

    QRect area_;            // the part of the desktop the picture holds
    bool selected_ = false; // a block has been selected
    ClientOriginWatch origin_{this, [this] { placeImage(); }};
};

} // namespace morvane
