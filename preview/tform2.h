#pragma once

#include "platform/windows/destroywatch.h"

#include <QImage>
#include <QMargins>
#include <QWidget>

namespace morvane {

class ImageControl;

// TForm2, the preview window: shows a captured region at its natural size, titled "W x H". One
// window serves every capture: each starts it hidden, empty and laid out afresh (reset), and
// closing it empties its picture and hides it.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    ImageControl* Image1;

    // Back to the state of a new window: hidden, no picture, the laid-out sizes, titled "Form2",
    // to be centred on its next show.
    void reset();
    void setClientSize(const QSize& size);
    // The window manager's frame around a window, which the centring counts in but Qt learns of
    // only after the window is on the screen.
    void setFrameMarginsHint(const QMargins& margins) { frameMarginsHint_ = margins; }

    // Shows the block of `size` pixels of the frozen picture from `origin`: the image control
    // takes the block's size, the block is copied into its picture (made now, unless a picture
    // was made before: that one keeps its size), the window fits the picture and shows.
    void showBlock(const QImage& frozen, QPoint origin, QSize size);
    // Swaps pure black and pure white (and turns the grey 808080 black) over the image control's
    // area of the picture.
    void swapBlackAndWhite();
    // Writes the picture to `path` as JPEG, whole or not at all.
    void saveAsJpeg(const QString& path) const;

signals:
    // The window is closing; its picture is already empty.
    void closing();
    // M or S typed on the preview, for the toolbar: they act on this picture from here too.
    void keyNotTaken(QKeyEvent* event);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormClose();
    void destroyedFromOutside();
    // Ctrl+C (or Ctrl+Insert): the picture, as the swaps have left it, onto the clipboard.
    void copyPicture();

    QMargins frameMarginsHint_;
    bool shownBefore_ = false;
    DestroyWatch destroyWatch_{this, [this] { destroyedFromOutside(); }};
};

} // namespace morvane
