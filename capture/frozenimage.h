#pragma once

#include "platform/screen/screensource.h"
#include "widgets/imagecontrol.h"

#include <QPoint>
#include <QRegion>
#include <vector>

namespace morvane {

// The overlay's image control: the frozen picture with the selection outlines drawn over it.
// Outlines are drawn in not-xor mode, so drawing the same outline again takes it away. The
// picture itself is never drawn into; a repaint applies the outlines to the pixels it shows.
class FrozenImage : public ImageControl {
    Q_OBJECT
public:
    // With a presenter the control puts its pixels on the screen through it, in a native window of
    // its own, instead of through the toolkit's backing store: a full-screen picture then reaches
    // the screen with one copy inside the X server.
    explicit FrozenImage(FramePresenter* presenter, QWidget* parent = nullptr);

    // Shows the frame as the picture; the frame's memory is held until the picture is cleared.
    void setFrame(Frame frame);
    // Empties the picture, lets go of the frame and forgets the outlines.
    void reset();

    // Flips the outline of the block between two corners; repaints only the outline's pixels.
    void toggleOutline(QPoint a, QPoint b);

    QPaintEngine* paintEngine() const override;

signals:
    // The picture has been painted into the exposed window for the first time since it was set.
    void pictureShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintPicture(QPainter& painter, const QRect& area) override;

private:
    struct Outline {
        QPoint a, b;
        QRect bounds; // the outline's pixels all lie inside
    };
    void announceShown(bool exposed);
    bool crossesOutline(const QRect& area) const;
    // The picture's pixels inside `area`, with the outlines that cross it applied.
    QImage outlinedTile(const QRect& area) const;

    std::vector<Outline> outlines_;
    FramePresenter* presenter_;
    Frame frame_;
    bool shown_ = false;      // pictureShown has been emitted for this picture
    bool background_ = false; // the window system paints the frame as the window's background
    // Where outlines changed since the last paint. The window system paints the background only
    // where the window is exposed, so an erased outline is put back from the frame here.
    QRegion redraw_;
};

} // namespace morvane
