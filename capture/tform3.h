#pragma once

#include "platform/screensource.h"

#include <QPoint>
#include <QWidget>

namespace morvane {

class FrozenImage;
class TForm2;

// TForm3, the overlay: the screen frozen into a borderless window on which the user drags the
// rectangle to capture. On release the block goes into the capture's preview window. One overlay
// serves every capture: closing it hides it and lets go of the frozen picture.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    // preview: the preview window the selection goes into; source: where the screen comes from;
    // presenter: how the frozen picture reaches the screen, null for the toolkit's own painting.
    TForm3(TForm2& preview, ScreenSource& source, FramePresenter* presenter = nullptr,
           QWidget* parent = nullptr);

    FrozenImage* Image1;
    QPoint StartPt;
    QPoint EndPt;
    bool Selecting = false;

    void DrawShape(QPoint first, QPoint second);

    // Freezes `area` of the desktop and shows the overlay over it, from a fresh start: no
    // selection, no outline; full screen, or an ordinary window over the area. Throws
    // ScreenError when the screen cannot be read; the overlay then stays hidden.
    void freeze(const QRect& area, bool fullScreen = true);

signals:
    // The screen is frozen and the overlay about to appear.
    void grabbed();
    // The overlay is closing: after a selection, whose block is in the preview, or without one.
    void closing(bool selected);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Image1MouseDown(QPoint at);
    void Image1MouseUp();
    void Image1MouseMove(QPoint at);
    void FormShow();
    void FormClose();

    TForm2& preview_;
    ScreenSource& source_;
    Frame grabbed_;         // the frame the next show puts in the picture
    QRect area_;            // the desktop rectangle the overlay shows
    bool selected_ = false; // a selection has gone into the preview
};

} // namespace morvane
