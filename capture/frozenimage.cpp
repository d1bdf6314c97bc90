#include "capture/frozenimage.h"

#include "capture/outline.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

namespace morvane {

namespace {
QRect blockOf(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
}
} // namespace

FrozenImage::FrozenImage(FramePresenter* presenter, QWidget* parent)
    : ImageControl(parent), presenter_(presenter) {
    if (presenter_) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
}

void FrozenImage::setFrame(Frame frame) {
    frame_ = std::move(frame);
    shown_ = false;
    setPicture(frame_.image());
    // The window system then shows the picture the moment the window is mapped, rather than
    // after the toolkit has handled the exposure and painted it.
    if (presenter_)
        background_ = presenter_->setBackground(winId(), frame_.image(), frame_.memory());
}

void FrozenImage::reset() {
    if (background_) {
        presenter_->clearBackground(winId());
        background_ = false;
    }
    outlines_.clear();
    redraw_ = QRegion();
    clearPicture();
    frame_ = Frame();
    shown_ = false;
}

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
    const QRegion region = outlineRegion(a, b);
    redraw_ += region;
    changed(region);
}

QPaintEngine* FrozenImage::paintEngine() const {
    // Painting on the screen goes through the presenter, not through a paint engine.
    return presenter_ ? nullptr : ImageControl::paintEngine();
}

void FrozenImage::paintEvent(QPaintEvent* event) {
    // Qt paints the native picture as soon as it is mapped inside its still unmapped window,
    // where no pixel reaches the screen; the window's exposure brings the paint that counts.
    const QWindow* topLevel = window()->windowHandle();
    const bool exposed = topLevel && topLevel->isExposed();
    if (!presenter_) {
        ImageControl::paintEvent(event);
        announceShown(exposed);
        return;
    }
    if (!exposed)
        return;
    const QRect pictureArea = hasPicture() ? picture().rect() : QRect();
    const bool pictureIsFrame = hasPicture() && picture().constBits() == frame_.image().constBits();
    for (const QRect& rect : event->region()) {
        const QRect area = rect & pictureArea;
        if (!area.isEmpty()) {
            if (crossesOutline(area))
                presenter_->present(outlinedTile(area), nullptr, QRect(QPoint(0, 0), area.size()),
                                    winId(), area.topLeft());
            // where the window system has not painted it already as the background
            else if (!(background_ && pictureIsFrame) || redraw_.intersects(area))
                presenter_->present(picture(), pictureIsFrame ? frame_.memory() : nullptr, area,
                                    winId(), area.topLeft());
        }
        // Beyond the picture the background shows, as on any image control.
        for (const QRect& part : QRegion(rect).subtracted(QRegion(area))) {
            QImage fill(part.size(), QImage::Format_RGB32);
            fill.fill(background());
            presenter_->present(fill, nullptr, fill.rect(), winId(), part.topLeft());
        }
    }
    redraw_ -= event->region();
    announceShown(true);
}

void FrozenImage::announceShown(bool exposed) {
    if (shown_ || !exposed || !hasPicture())
        return;
    shown_ = true;
    emit pictureShown();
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
