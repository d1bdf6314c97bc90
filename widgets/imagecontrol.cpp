/*
 * Keeps one picture and paints it over a plain background. Changes to either only schedule a
 * repaint through update(); paintEvent then divides each exposed rectangle between the two and
 * leaves the picture's share to the virtual paintPicture.
 */
#include "widgets/imagecontrol.h"

#include <QPaintEvent>
#include <QPainter>

namespace morvane {

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted by paintEvent, so Qt need not erase anything first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage& ImageControl::canvas() {
    if (!hasPicture_) {
        picture_ = QImage(size(), QImage::Format_RGB32);
        picture_.fill(toQRgb(White));
        hasPicture_ = true;
        update();
    }
    return picture_;
}

void ImageControl::changed() {
    update();
}

void ImageControl::changed(const QRegion& area) {
    update(area);
}

void ImageControl::setPicture(const QImage& picture) {
    // Code drawing on canvas() thus meets the same pixel format whether the picture was set or
    // created there.
    picture_ = picture.format() == QImage::Format_RGB32
                   ? picture
                   : picture.convertToFormat(QImage::Format_RGB32);
    hasPicture_ = true;
    update();
}

void ImageControl::clearPicture() {
    picture_ = QImage();
    hasPicture_ = false;
    update();
}

void ImageControl::setBackground(const QColor& colour) {
    background_ = colour;
    update();
}

void ImageControl::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect pictureArea = hasPicture_ ? QRect(QPoint(0, 0), picture_.size()) : QRect();
    for (const QRect& rect : event->region()) {
        // With a 100 x 80 picture in a 150 x 80 control, the left 100 columns come from the
        // picture and the other 50 are filled. An empty picture makes the whole rectangle
        // background.
        const QRect inside = rect.intersected(pictureArea);
        if (!inside.isEmpty())
            paintPicture(painter, inside);
        const QRegion outside = QRegion(rect).subtracted(QRegion(inside));
        for (const QRect& part : outside)
            painter.fillRect(part, background_);
    }
}

void ImageControl::paintPicture(QPainter& painter, const QRect& area) {
    painter.drawImage(area.topLeft(), picture_, area);
}

} // namespace morvane
