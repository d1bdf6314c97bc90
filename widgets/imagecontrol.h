#pragma once

#include "core/colours.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace morvane {

// An image control: shows its picture opaque and unscaled from its top-left corner, cut off at the
// control's edges; the background colour shows wherever the picture does not reach. The picture
// is either empty or one 32-bit image. The first drawing access to an empty picture creates it
// white at the control's current size; from then on it keeps its size.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    bool hasPicture() const { return hasPicture_; }
    // The picture; a null image while the picture is empty.
    const QImage& picture() const { return picture_; }
    // The picture's size, 0 x 0 while it is empty.
    QSize pictureSize() const { return hasPicture_ ? picture_.size() : QSize(0, 0); }

    // The drawing surface: the picture, created first when it is empty. Call changed() after
    // drawing so the control repaints once, when the event loop next runs.
    QImage& canvas();
    void changed();
    void changed(const QRegion& area);

    void setPicture(const QImage& picture);
    void clearPicture();

    void setBackground(const QColor& colour);
    QColor background() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints the part of the picture inside `area` (control coordinates, already within the
    // picture). Subclasses draw on top of the picture here.
    virtual void paintPicture(QPainter& painter, const QRect& area);

private:
    QImage picture_;
    bool hasPicture_ = false;
    QColor background_ = QColor::fromRgb(toQRgb(White));
};

} // namespace morvane
