#include "capture/frozenimage.h"

#include "capture/outline.h"
#include "platform/screengrabber.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace morvane {

namespace {
QRect blockOf(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
}
} // namespace

FrozenImage::FrozenImage(QWidget* parent) : ImageControl(parent) {}

void FrozenImage::toggleOutline(QPoint a, QPoint b) {
    const QRect bounds = blockOf(a, b);
    if (bounds.isEmpty())
        return;
    // Flips commute, so an outline drawn twice cancels wherever its first drawing is in the list.
    const auto same = std::find_if(outlines_.rbegin(), outlines_.rend(),
                                   [&](const Outline& o) { return o.bounds == bounds; });
    if (same != outlines_.rend())
        outlines_.erase(std::next(same).base());
    else
        outlines_.push_back({a, b, bounds});
    changed(outlineRegion(a, b));
}

void FrozenImage::presentThrough(ScreenGrabber& grabber) {
    presenter_ = &grabber;
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
}

QPaintEngine* FrozenImage::paintEngine() const {
    // Painting on the screen goes through the grabber, not through a paint engine.
    return presenter_ ? nullptr : ImageControl::paintEngine();
}

void FrozenImage::paintEvent(QPaintEvent* event) {
    if (!presenter_) {
        ImageControl::paintEvent(event);
        return;
    }
    // The picture covers the whole control here (presentation is only turned on for a full
    // frozen screen), so every damaged pixel is a picture pixel.
    for (const QRect& rect : event->region()) {
        const QRect area = rect & picture().rect();
        if (area.isEmpty())
            continue;
        if (crossesOutline(area))
            presenter_->present(outlinedTile(area), QRect(QPoint(0, 0), area.size()), winId(),
                                area.topLeft());
        else
            presenter_->present(picture(), area, winId(), area.topLeft());
    }
}

bool FrozenImage::crossesOutline(const QRect& area) const {
    return std::any_of(outlines_.begin(), outlines_.end(),
                       [&](const Outline& o) { return o.bounds.intersects(area); });
}

QImage FrozenImage::outlinedTile(const QRect& area) const {
    QImage tile = picture().copy(area);
    for (const Outline& outline : outlines_)
        if (outline.bounds.intersects(area))
            flipOutline(tile, area.topLeft(), outline.a, outline.b);
    return tile;
}

void FrozenImage::paintPicture(QPainter& painter, const QRect& area) {
    if (!crossesOutline(area)) {
        ImageControl::paintPicture(painter, area);
        return;
    }
    painter.drawImage(area.topLeft(), outlinedTile(area));
}

} // namespace morvane
