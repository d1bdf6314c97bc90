#pragma once

#include "platform/imagecontrol.h"

#include <QPoint>
#include <vector>

namespace morvane {

// The overlay's image control: the frozen picture with the selection outlines drawn over it.
// Outlines are drawn in not-xor mode, so drawing the same outline again takes it away. The
// picture itself is never drawn into; a repaint applies the outlines to the pixels it shows.
class FrozenImage : public ImageControl {
    Q_OBJECT
public:
    explicit FrozenImage(QWidget* parent = nullptr);

    // Flips the outline of the block between two corners; repaints only the outline's pixels.
    void toggleOutline(QPoint a, QPoint b);
    std::size_t outlineCount() const { return outlines_.size(); }

protected:
    void paintPicture(QPainter& painter, const QRect& area) override;

private:
    struct Outline {
        QPoint a, b;
        QRect bounds; // the outline's pixels all lie inside
    };
    std::vector<Outline> outlines_;
};

} // namespace morvane
