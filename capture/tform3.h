#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QMouseEvent;

namespace morvane {

class FrozenImage;
class ScreenGrabber;
class TForm2;

// The overlay: the whole screen frozen into a borderless window on which the user drags the
// rectangle to capture. On release the block goes into the capture's preview window.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    // preview: the hidden preview window of this capture; grabber: where the screen comes from.
    TForm3(TForm2* preview, ScreenGrabber& grabber, QWidget* parent = nullptr);

    FrozenImage* Image1;
    QPoint StartPt;
    QPoint EndPt;
    bool Selecting = false;

    void DrawShape(QPoint first, QPoint second);

signals:
    // The screen is frozen and the overlay about to appear.
    void grabbed();
    // The overlay is closing, with a selection or without one.
    void closing();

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

    QPointer<TForm2> preview_;
    ScreenGrabber& grabber_;
    bool captured_ = false; // a selection has gone into the preview
};

} // namespace morvane
