#include "capture/frozenimage.h"

#include "capture/outline.h"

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

void FrozenImage::paintPicture(QPainter& painter, const QRect& area) {
    const bool touched = std::any_of(outlines_.begin(), outlines_.end(),
                                     [&](const Outline& o) { return o.bounds.intersects(area); });
    if (!touched) {
        ImageControl::paintPicture(painter, area);
        return;
    }
    QImage tile = picture().copy(area);
    for (const Outline& outline : outlines_)
        if (outline.bounds.intersects(area))
            flipOutline(tile, area.topLeft(), outline.a, outline.b);
    painter.drawImage(area.topLeft(), tile);
}

} // namespace morvane
